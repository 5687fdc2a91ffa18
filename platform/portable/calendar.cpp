/*
 * Converts between file-time ticks, Unix seconds and calendar dates with integer arithmetic alone.
 * DaysFromCivil and CivilFromDays are inverses, and two functions build on them:
 * SystemTimeFromTicks splits ticks into a day count and a second of the day, and
 * ListingTimeNotAhead takes a date apart, lowers its year and puts it together again. Ticks are
 * unsigned and start in 1601, while Unix seconds are negative before 1970, so both round day
 * counts down, not toward zero.
 */
#include "platform/portable/calendar.h"

namespace platform {

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

bool IsValidDate(int year, int month, int day) {
    // The month is checked before DaysInMonth uses it as an index.
    if (year < kFirstYear || year > kLastYear || month < 1 || month > 12) return false;
    return day >= 1 && day <= DaysInMonth(year, month);
}

// Both directions count in eras of 400 years (146097 days), which repeat
// exactly, from a year that begins on 1 March so that a leap day ends it.
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    year -= month <= 2;
    std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    unsigned yearOfEra = unsigned(year - era * 400);
    // From March on, five months make 153 days, and January and February count as months 10 and 11
    // of the year before: 1970-01-01 gives day 306 of 1969 and a final result of 0.
    unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + std::int64_t(dayOfEra) - 719468;
}

void CivilFromDays(std::int64_t days, std::int64_t* year, unsigned* month, unsigned* day) {
    days += 719468;
    std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    unsigned dayOfEra = unsigned(days - era * 146097);
    // Taking the leap days out before dividing keeps 29 February, the last day of a long year,
    // from falling into the next one.
    unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    unsigned mp = (5 * dayOfYear + 2) / 153;
    *day = dayOfYear - (153 * mp + 2) / 5 + 1;
    *month = mp < 10 ? mp + 3 : mp - 9;
    *year = std::int64_t(yearOfEra) + era * 400 + (*month <= 2);
}

std::uint64_t TicksFromUnixTime(std::int64_t seconds, long nanoseconds) {
    std::int64_t ticks =
        (seconds + kUnixEpochSeconds) * std::int64_t(kTicksPerSecond) + nanoseconds / 100;
    // A negative count would wrap to a huge unsigned time.
    return ticks < 0 ? 0 : std::uint64_t(ticks);
}

void UnixTimeFromTicks(std::uint64_t ticks, std::int64_t* seconds, long* nanoseconds) {
    *seconds = std::int64_t(ticks / kTicksPerSecond) - kUnixEpochSeconds;
    *nanoseconds = long(ticks % kTicksPerSecond) * 100;
}

bool SystemTimeFromTicks(std::uint64_t ticks, SYSTEMTIME* calendar) {
    if (ticks > 0x7FFFFFFFFFFFFFFFull) return false;
    std::int64_t seconds = std::int64_t(ticks / kTicksPerSecond) - kUnixEpochSeconds;
    // Rounds down: second -1 is second 86399 of day -1.
    std::int64_t days =
        seconds >= 0 ? seconds / kSecondsPerDay : (seconds - kSecondsPerDay + 1) / kSecondsPerDay;
    std::int64_t secondOfDay = seconds - days * kSecondsPerDay;
    std::int64_t year;
    unsigned month, day;
    CivilFromDays(days, &year, &month, &day);
    // The largest tick count let through above lies in 30828, so the year still needs this test.
    if (year < kFirstYear || year > kLastYear) return false;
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

std::uint64_t ListingTimeNotAhead(std::uint64_t listed, std::uint64_t now) {
    constexpr std::uint64_t kDay = std::uint64_t(kSecondsPerDay) * kTicksPerSecond;
    // With `now` at 2024-01-10, a listed 2024-12-20 goes on and becomes 2023-12-20.
    if (listed <= now + kDay) return listed;
    std::int64_t seconds;
    long nanoseconds;
    UnixTimeFromTicks(listed, &seconds, &nanoseconds);
    const std::int64_t days = seconds / kSecondsPerDay - (seconds % kSecondsPerDay < 0);
    std::int64_t year;
    unsigned month, day;
    CivilFromDays(days, &year, &month, &day);
    if (year - 1 < kFirstYear || !IsValidDate(int(year - 1), int(month), int(day))) return listed;
    const std::int64_t earlier = DaysFromCivil(year - 1, month, day) * kSecondsPerDay +
                                 (seconds - days * kSecondsPerDay);
    const std::uint64_t taken = TicksFromUnixTime(earlier, nanoseconds);
    return taken <= now + kDay ? taken : listed;
}

}  // namespace platform
