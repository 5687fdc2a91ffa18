// Reading a listed record.
#ifndef FTPMAN_COLLECT_FIND_RECORD_H
#define FTPMAN_COLLECT_FIND_RECORD_H

#include <algorithm>

#include "platform/types.h"

// The record's name up to its terminator, never past the end of its array.
inline WString FileNameOf(const WIN32_FIND_DATAW& record) {
    const WCHAR* name = record.cFileName;
    return WString(name, std::find(name, name + MAX_PATH, WCHAR(0)));
}

#endif
