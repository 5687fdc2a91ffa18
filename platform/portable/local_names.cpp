/*
 * Tests a name against one rule after another and returns the first problem as a sentence, or an
 * empty string when the name passes. The rules common to both systems come first, and the Posix
 * rule set returns before the Windows ones. The empty name has to be refused at the top, because a
 * later check reads the last character.
 */
#include "platform/portable/local_names.h"

namespace platform {
namespace {

constexpr WCHAR kWindowsForbidden[] = WS("<>:\"/\\|?*");

WCHAR Upper(WCHAR c) { return c >= 'a' && c <= 'z' ? WCHAR(c - 'a' + 'A') : c; }

// CON, PRN, AUX, NUL, COM1-9 and LPT1-9 name devices, whatever follows the
// first dot, and with spaces before it.
bool IsDeviceName(const WString& name) {
    // Without a dot, find gives npos and the whole name is the stem. "nul .txt" is cut to "nul ",
    // then "nul", and compared as "NUL".
    WString stem = name.substr(0, name.find(WCHAR('.')));
    while (!stem.empty() && stem.back() == WCHAR(' ')) stem.pop_back();
    for (WCHAR& c : stem) c = Upper(c);
    for (const WCHAR* device : {WS("CON"), WS("PRN"), WS("AUX"), WS("NUL")})
        if (stem == device) return true;
    // The length is tested first, so stem[3] exists; "COM0" and "COM10" are not device names here.
    return stem.size() == 4 && (stem.compare(0, 3, WS("COM")) == 0 ||
                                stem.compare(0, 3, WS("LPT")) == 0) &&
           stem[3] >= '1' && stem[3] <= '9';
}

}  // namespace

WString LocalNameProblem(const WString& name, NameRules rules) {
    if (name.empty()) return WS("an empty name cannot stand in a local folder");
    if (name == WS(".") || name == WS(".."))
        return WS("the name \"") + name + WS("\" stands for a folder itself on this system");
    if (name.find(WCHAR('/')) != WString::npos)
        return WS("a name holding \"/\" cannot stand in a local folder");
    if (name.find(WCHAR(0)) != WString::npos)
        return WS("a name holding a NUL character cannot stand in a local folder");
    if (rules == NameRules::Posix) return WString();

    const WString::size_type forbidden = name.find_first_of(kWindowsForbidden);
    if (forbidden != WString::npos)
        return WS("a name holding \"") + name.substr(forbidden, 1) +
               WS("\" cannot stand in a Windows folder");
    for (WCHAR c : name)
        if (c < 32) return WS("a name holding a control character cannot stand in a Windows folder");
    if (name.back() == WCHAR('.') || name.back() == WCHAR(' '))
        return WS("a name that ends in a dot or a space cannot stand in a Windows folder");
    if (IsDeviceName(name))
        return WS("\"") + name + WS("\" names a device on Windows, not a file");
    return WString();
}

}  // namespace platform
