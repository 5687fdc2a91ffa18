// The calendar arithmetic under the file times of every build.
#include <gtest/gtest.h>

#include "platform/portable/calendar.h"

namespace {

using namespace platform;

// The other months' lengths are checked day by day below, against the day
// counts.
TEST(Calendar, LeapYears) {
    // Century years are the ones a plain divide-by-four rule gets wrong: 1700, 1900 and 2100
    // divide by 100 but not by 400 and have 28 days in February, while 1600 and 2000 divide by 400
    // and have 29.
    struct Case {
        int year;
        bool leap;
    } cases[] = {{1600, true}, {1700, false}, {1900, false}, {2000, true},
                 {2023, false}, {2024, true}, {2100, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(IsLeapYear(c.year), c.leap) << c.year;
        EXPECT_EQ(DaysInMonth(c.year, 2), c.leap ? 29 : 28) << c.year;
    }
}

TEST(Calendar, ValidDatesAreRealDaysOfTheFileTimeYears) {
    // The limits sit on both sides of the accepted years: 1600-12-31 is refused and 1601-01-01
    // taken, 30827-12-31 taken and 30828-01-01 refused. Zero and 13 are refused as months, so a
    // caller may pass unchecked numbers.
    struct Case {
        int year, month, day;
        bool valid;
    } cases[] = {
        {1601, 1, 1, true},     {1600, 12, 31, false}, {30827, 12, 31, true},
        {30828, 1, 1, false},   {2024, 2, 29, true},   {2023, 2, 29, false},
        {2024, 4, 31, false},   {2024, 4, 0, false},   {2024, 0, 1, false},
        {2024, 13, 1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsValidDate(c.year, c.month, c.day), c.valid)
            << c.year << "-" << c.month << "-" << c.day;
}

TEST(Calendar, DayCountsAndDatesAgreeDayByDay) {
    EXPECT_EQ(DaysFromCivil(1970, 1, 1), 0);
    // The constant is the positive distance from 1601 to 1970, hence the minus: 1601-01-01 is day
    // -134774, and 134774 * 86400 is 11644473600 seconds.
    EXPECT_EQ(DaysFromCivil(1601, 1, 1) * kSecondsPerDay, -kUnixEpochSeconds);
    // Thirty years of 365 days and 7 leap days make 10957, and January and February of 2000 add 31
    // + 29, which gives 11017.
    EXPECT_EQ(DaysFromCivil(2000, 3, 1), 11017);
    // Every day from 1500 to 2500 follows the one before it, both ways.
    std::int64_t year = 1500;
    unsigned month = 1, day = 1;
    for (std::int64_t days = DaysFromCivil(1500, 1, 1); year < 2500; ++days) {
        std::int64_t gotYear;
        unsigned gotMonth, gotDay;
        CivilFromDays(days, &gotYear, &gotMonth, &gotDay);
        // These are assertions so that the first wrong day ends the walk; otherwise one slip would
        // be reported again for the days after it.
        ASSERT_EQ(gotYear, year) << days;
        ASSERT_EQ(gotMonth, month) << days;
        ASSERT_EQ(gotDay, day) << days;
        ASSERT_EQ(DaysFromCivil(year, month, day), days);
        // The expected date is stepped by hand, with nothing but the month length taken from the
        // library. After 28 February 1900 the day becomes 29, past 28, so it turns to 1 March;
        // after 31 December the month reaches 13 and wraps into the next year.
        if (++day > unsigned(DaysInMonth(int(year), int(month)))) {
            day = 1;
            if (++month > 12) month = 1, ++year;
        }
    }
}

TEST(Calendar, UnixTimesAndTicks) {
    EXPECT_EQ(TicksFromUnixTime(0, 0), 116444736000000000ull);
    EXPECT_EQ(TicksFromUnixTime(-kUnixEpochSeconds, 0), 0u);
    // Ticks are unsigned, so a time before 1601 has to come out as 0 and not wrap round to a huge
    // value.
    EXPECT_EQ(TicksFromUnixTime(-kUnixEpochSeconds - 1, 0), 0u) << "before 1601";
    // This is 2024-02-29 12:34:56 UTC. A tick is 100 ns, so 123456789 ns becomes 1234567 ticks and
    // the last 89 ns are cut off, not rounded.
    const std::uint64_t ticks = TicksFromUnixTime(1709210096, 123456789);
    EXPECT_EQ(ticks, (1709210096ull + 11644473600ull) * 10000000ull + 1234567);
    std::int64_t seconds;
    long nanoseconds;
    UnixTimeFromTicks(ticks, &seconds, &nanoseconds);
    EXPECT_EQ(seconds, 1709210096);
    EXPECT_EQ(nanoseconds, 123456700) << "FILETIME keeps 100 ns";
    UnixTimeFromTicks(0, &seconds, &nanoseconds);
    EXPECT_EQ(seconds, -kUnixEpochSeconds);
    EXPECT_EQ(nanoseconds, 0);
}

// The first tick of a day.
std::uint64_t TicksOfDay(int year, unsigned month, unsigned day) {
    return TicksFromUnixTime(DaysFromCivil(year, month, day) * kSecondsPerDay, 0);
}

TEST(Calendar, SystemTimesOfTicks) {
    // SYSTEMTIME puts the day of the week, Sunday being 0, between month and day: {2024, 2, 4, 29}
    // is Thursday the 29th. The last tick before 30828 must read 999 milliseconds, since rounding
    // up would carry it into the refused year.
    struct Case {
        std::uint64_t ticks;
        bool held;
        SYSTEMTIME calendar;
    } cases[] = {
        {0, true, {1601, 1, 1, 1, 0, 0, 0, 0}},  // a Monday
        {TicksFromUnixTime(1709210096, 789000000), true, {2024, 2, 4, 29, 12, 34, 56, 789}},
        {TicksFromUnixTime(-1, 0), true, {1969, 12, 3, 31, 23, 59, 59, 0}},
        {TicksOfDay(30828, 1, 1) - 1, true, {30827, 12, 5, 31, 23, 59, 59, 999}},
        {TicksOfDay(30828, 1, 1), false, {}},
        {0x8000000000000000ull, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ticks);
        SYSTEMTIME got{};
        ASSERT_EQ(SystemTimeFromTicks(c.ticks, &got), c.held);
        if (!c.held) continue;
        EXPECT_EQ(got.wYear, c.calendar.wYear);
        EXPECT_EQ(got.wMonth, c.calendar.wMonth);
        EXPECT_EQ(got.wDayOfWeek, c.calendar.wDayOfWeek);
        EXPECT_EQ(got.wDay, c.calendar.wDay);
        EXPECT_EQ(got.wHour, c.calendar.wHour);
        EXPECT_EQ(got.wMinute, c.calendar.wMinute);
        EXPECT_EQ(got.wSecond, c.calendar.wSecond);
        EXPECT_EQ(got.wMilliseconds, c.calendar.wMilliseconds);
    }
}

// Ticks of a UTC date and time.
std::uint64_t At(int year, unsigned month, unsigned day, int hour, int minute) {
    return TicksFromUnixTime(DaysFromCivil(year, month, day) * kSecondsPerDay + hour * 3600 +
                                 minute * 60,
                             0);
}

// A listing time that came without a year and was given now's year: more than
// a day ahead of now, it is a year earlier; a year earlier still ahead, it
// stays.
TEST(Calendar, AListingTimeMoreThanADayAheadIsAYearEarlier) {
    // The one-day allowance also applies to the year-earlier time: 31 December 2026 23:50 is 20
    // minutes ahead of its now and is taken, while 1 March 2027 would still be over a year ahead
    // of January 2026, so the 2028 time stays.
    struct Case {
        const char* what;
        std::uint64_t listed, now, taken;
    } cases[] = {
        {"Dec 08 00:34 listed on 5 January", At(2026, 12, 8, 0, 34), At(2026, 1, 5, 9, 0),
         At(2025, 12, 8, 0, 34)},
        {"Dec 31 23:50 listed a minute after New Year", At(2026, 12, 31, 23, 50),
         At(2026, 1, 1, 0, 1), At(2025, 12, 31, 23, 50)},
        {"a local New Year ahead of UTC's", At(2027, 12, 31, 23, 50), At(2026, 12, 31, 23, 30),
         At(2026, 12, 31, 23, 50)},
        {"less than a day ahead: a clock a little fast", At(2026, 1, 6, 8, 0),
         At(2026, 1, 5, 9, 0), At(2026, 1, 6, 8, 0)},
        {"today", At(2026, 1, 5, 8, 0), At(2026, 1, 5, 9, 0), At(2026, 1, 5, 8, 0)},
        {"a year earlier still ahead", At(2028, 3, 1, 0, 0), At(2026, 1, 5, 9, 0),
         At(2028, 3, 1, 0, 0)},
        {"February 29th has no year earlier", At(2028, 2, 29, 10, 0), At(2028, 1, 5, 9, 0),
         At(2028, 2, 29, 10, 0)},
        {"the day before now's leap day", At(2028, 2, 28, 10, 0), At(2028, 1, 5, 9, 0),
         At(2027, 2, 28, 10, 0)},
    };
    for (const Case& c : cases) EXPECT_EQ(ListingTimeNotAhead(c.listed, c.now), c.taken) << c.what;
}

}  // namespace
