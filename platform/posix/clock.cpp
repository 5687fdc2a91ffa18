#include "platform/clock.h"

#include <sys/time.h>
#include <time.h>

namespace platform {
namespace {

constexpr std::uint64_t kTicksPerSecond = 10000000;  // FILETIME counts 100 ns
constexpr std::int64_t kUnixEpochSeconds = 11644473600;  // 1601-01-01 to 1970-01-01

// Seconds east of UTC in force now.
std::int64_t UtcOffsetNow() {
    time_t now = time(nullptr);
    struct tm local;
    if (localtime_r(&now, &local) == nullptr) return 0;
    return local.tm_gmtoff;
}

bool Shift(const FILETIME& from, std::int64_t seconds, FILETIME* to) {
    std::uint64_t ticks = FileTimeToU64(from);
    std::int64_t delta = seconds * std::int64_t(kTicksPerSecond);
    if (delta < 0 && ticks < std::uint64_t(-delta)) return false;
    if (delta > 0 && ticks > UINT64_MAX - std::uint64_t(delta)) return false;
    *to = U64ToFileTime(ticks + std::uint64_t(delta));
    return true;
}

// Days since 1970-01-01 to a civil date (proleptic Gregorian).
void CivilFromDays(std::int64_t days, std::int64_t* year, unsigned* month, unsigned* day) {
    days += 719468;
    std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    unsigned dayOfEra = unsigned(days - era * 146097);
    unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    unsigned mp = (5 * dayOfYear + 2) / 153;
    *day = dayOfYear - (153 * mp + 2) / 5 + 1;
    *month = mp < 10 ? mp + 3 : mp - 9;
    *year = std::int64_t(yearOfEra) + era * 400 + (*month <= 2);
}

}  // namespace

bool LocalFileTimeToFileTime(const FILETIME& local, FILETIME* utc) {
    return Shift(local, -UtcOffsetNow(), utc);
}

bool FileTimeToLocalFileTime(const FILETIME& utc, FILETIME* local) {
    return Shift(utc, UtcOffsetNow(), local);
}

bool FileTimeToSystemTime(const FILETIME& time, SYSTEMTIME* calendar) {
    std::uint64_t ticks = FileTimeToU64(time);
    if (ticks > 0x7FFFFFFFFFFFFFFFull) return false;
    std::int64_t seconds = std::int64_t(ticks / kTicksPerSecond) - kUnixEpochSeconds;
    std::int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    std::int64_t secondOfDay = seconds - days * 86400;
    std::int64_t year;
    unsigned month, day;
    CivilFromDays(days, &year, &month, &day);
    if (year < 1601 || year > 30827) return false;
    calendar->wYear = WORD(year);
    calendar->wMonth = WORD(month);
    calendar->wDay = WORD(day);
    calendar->wDayOfWeek = WORD(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
    calendar->wHour = WORD(secondOfDay / 3600);
    calendar->wMinute = WORD(secondOfDay / 60 % 60);
    calendar->wSecond = WORD(secondOfDay % 60);
    calendar->wMilliseconds = WORD(ticks / 10000 % 1000);
    return true;
}

void GetLocalTime(SYSTEMTIME* now) {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    time_t seconds = tv.tv_sec;
    struct tm local;
    if (localtime_r(&seconds, &local) == nullptr) return;
    now->wYear = WORD(local.tm_year + 1900);
    now->wMonth = WORD(local.tm_mon + 1);
    now->wDayOfWeek = WORD(local.tm_wday);
    now->wDay = WORD(local.tm_mday);
    now->wHour = WORD(local.tm_hour);
    now->wMinute = WORD(local.tm_min);
    now->wSecond = WORD(local.tm_sec);
    now->wMilliseconds = WORD(tv.tv_usec / 1000);
}

}  // namespace platform
