// Calendar arithmetic for file times, written once for every build: a
// FILETIME counts 100 ns ticks since 1601-01-01 UTC, and dates are
// proleptic Gregorian.
#ifndef FTPMAN_PLATFORM_PORTABLE_CALENDAR_H
#define FTPMAN_PLATFORM_PORTABLE_CALENDAR_H

#include <cstdint>

#include "platform/types.h"

namespace platform {

constexpr std::uint64_t kTicksPerSecond = 10000000;
constexpr std::int64_t kSecondsPerDay = 86400;
// Seconds from 1601-01-01 to the Unix epoch, 1970-01-01.
constexpr std::int64_t kUnixEpochSeconds = 11644473600;
// The years a SYSTEMTIME can hold.
constexpr int kFirstYear = 1601;
constexpr int kLastYear = 30827;

bool IsLeapYear(int year);

// 28 to 31 for a `month` from 1 to 12.
int DaysInMonth(int year, int month);

// Whether the day exists and its year lies from kFirstYear to kLastYear.
bool IsValidDate(int year, int month, int day);

// The days from 1970-01-01 to a date (negative before it), and the date of
// such a count.
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day);
void CivilFromDays(std::int64_t days, std::int64_t* year, unsigned* month, unsigned* day);

// The ticks of a Unix time (seconds and nanoseconds since 1970-01-01 UTC);
// 0 for a time before 1601.
std::uint64_t TicksFromUnixTime(std::int64_t seconds, long nanoseconds);

// The Unix time of `ticks`: whole seconds, and the nanoseconds beyond them.
void UnixTimeFromTicks(std::uint64_t ticks, std::int64_t* seconds, long* nanoseconds);

// The calendar fields of `ticks`, the day of the week included; false when
// its year lies beyond what a SYSTEMTIME holds.
bool SystemTimeFromTicks(std::uint64_t ticks, SYSTEMTIME* calendar);

// A listing time that came without a year, to which a client gave the year
// of now (the Windows internet client does): when that puts it more than a
// day ahead of `now`, it is a year earlier, as `ls` shows a time only for
// the last six months; unless the year before lacks its day, or puts it
// ahead still. Ticks in and out; the day spares a clock in another zone.
std::uint64_t ListingTimeNotAhead(std::uint64_t listed, std::uint64_t now);

}  // namespace platform

#endif
