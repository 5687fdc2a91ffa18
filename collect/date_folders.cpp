/*
 * Derives a date picture from the locale's short format and formats today's date or a file's local
 * date with it, so both kinds of folder follow the same order; a failing platform call yields an
 * empty string.
 */
#include "collect/date_folders.h"

#include "platform/clock.h"
#include "platform/locale.h"

bool GetDateFolderPattern(WString& picture, bool dayWanted) {
    picture.clear();
    WString format;
    if (!platform::GetShortDateFormat(&format)) return false;

    // The first of the three letters tells the locale's order.
    const WString::size_type first = format.find_first_of(WS("yMd"));
    if (first == WString::npos) return false;
    switch (format[first]) {
        case 'M': picture = WS("MMddyyyy"); break;
        case 'd': picture = WS("ddMMyyyy"); break;
        default: picture = WS("yyyyMMdd"); break;
    }
    // Leaves just month and year, so "MMddyyyy" becomes "MMyyyy".
    if (!dayWanted) std::erase(picture, WCHAR('d'));
    return true;
}

namespace {

WString FormatDateFolder(const SYSTEMTIME& date, const WString& picture) {
    WString text;
    if (!platform::FormatDate(date, picture, &text)) return WString();
    return text;
}

}  // namespace

WString FormatTodayFolder(const WString& picture) {
    SYSTEMTIME today{};
    platform::GetLocalTime(&today);
    return FormatDateFolder(today, picture);
}

WString FormatFileDateFolder(const WString& picture, const FILETIME& lastWrite) {
    FILETIME local;
    SYSTEMTIME date{};
    // Shifted to local time before the date is split off: 23:30 UTC falls in the next day's folder
    // two hours east.
    if (!platform::FileTimeToLocalFileTime(lastWrite, &local)) return WString();
    if (!platform::FileTimeToSystemTime(local, &date)) return WString();
    return FormatDateFolder(date, picture);
}
