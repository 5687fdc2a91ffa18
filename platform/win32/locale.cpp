#include "platform/locale.h"

namespace platform {
namespace {

// The locale's standard format, never one the user customised.
constexpr LCTYPE kShortDate = LOCALE_NOUSEROVERRIDE | LOCALE_SSHORTDATE;

}  // namespace

bool GetShortDateFormat(WString* format) {
    format->clear();
    int length = GetLocaleInfoW(LOCALE_USER_DEFAULT, kShortDate, nullptr, 0);
    if (length == 0) return false;
    WString buffer(length, WCHAR(0));
    if (GetLocaleInfoW(LOCALE_USER_DEFAULT, kShortDate, buffer.data(), length) == 0) return false;
    format->assign(buffer.c_str());  // up to its NUL
    return true;
}

bool FormatDate(const SYSTEMTIME& date, const WString& picture, WString* text) {
    text->clear();
    // The length is asked with the picture itself, not the locale's format.
    int length = GetDateFormatW(LOCALE_USER_DEFAULT, 0, &date, picture.c_str(), nullptr, 0);
    if (length == 0) return false;
    WString buffer(length, WCHAR(0));
    if (GetDateFormatW(LOCALE_USER_DEFAULT, 0, &date, picture.c_str(), buffer.data(), length) == 0)
        return false;
    text->assign(buffer.c_str());
    return true;
}

}  // namespace platform
