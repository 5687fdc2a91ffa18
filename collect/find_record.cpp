/*
 * Bounds the search for the terminator, so an unterminated name gives all MAX_PATH units.
 */
#include "collect/find_record.h"

#include <algorithm>

WString FileNameOf(const WIN32_FIND_DATAW& record) {
    const WCHAR* name = record.cFileName;
    return WString(name, std::find(name, name + MAX_PATH, WCHAR(0)));
}
