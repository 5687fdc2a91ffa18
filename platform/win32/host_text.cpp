/*
 * Splits a host text into name and port: brackets are tried first, then a single colon, and any
 * other text is taken whole as the name.
 */
#include "platform/win32/host_text.h"

namespace platform {
namespace {

bool ParsePort(const WString& digits, INTERNET_PORT* port) {
    // Five digits at most keep the value at 99999 or less, so it cannot overflow before the range
    // check.
    if (digits.empty() || digits.size() > 5) return false;
    unsigned value = 0;
    for (WCHAR c : digits) {
        if (c < L'0' || c > L'9') return false;
        value = value * 10 + unsigned(c - L'0');
    }
    if (value == 0 || value > 65535) return false;
    *port = INTERNET_PORT(value);
    return true;
}

}  // namespace

bool SplitHostText(const WString& text, WString* name, INTERNET_PORT* port) {
    *port = INTERNET_DEFAULT_FTP_PORT;
    WString host = text;
    if (!text.empty() && text.front() == L'[') {
        WString::size_type close = text.find(L']');
        if (close == WString::npos) return false;
        host = text.substr(1, close - 1);
        const WString rest = text.substr(close + 1);
        if (!rest.empty() && (rest.front() != L':' || !ParsePort(rest.substr(1), port)))
            return false;
    } else if (WString::size_type colon = text.find(L':');
               colon != WString::npos && text.find(L':', colon + 1) == WString::npos) {
        // "host:2121" gives "host" and 2121; "::1" has a second colon, skips this branch and keeps
        // the default port.
        host = text.substr(0, colon);
        if (!ParsePort(text.substr(colon + 1), port)) return false;
    }
    if (host.empty()) return false;
    *name = host;
    return true;
}

}  // namespace platform
