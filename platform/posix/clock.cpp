/*
 * Converts between UTC, local time and calendar fields, and reads the system clocks. Both plain
 * FILETIME conversions go through Shift with the offset in force now, negated on the way to UTC,
 * so they undo each other while that offset stands, even for a date in the other season. The
 * conversion on its date asks for the offset at the very instant being converted.
 */
#include "platform/clock.h"

#include <sys/time.h>
#include <time.h>

#include "platform/portable/calendar.h"

namespace platform {
namespace {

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
    // The bounds come first because the sum below is unsigned: a negative delta wraps, and adding
    // it subtracts modulo 2^64. From 5 ticks, a delta of -3 gives 2, while -8 returns false and
    // leaves `*to` alone.
    if (delta < 0 && ticks < std::uint64_t(-delta)) return false;
    if (delta > 0 && ticks > UINT64_MAX - std::uint64_t(delta)) return false;
    *to = U64ToFileTime(ticks + std::uint64_t(delta));
    return true;
}

}  // namespace

bool LocalFileTimeToFileTime(const FILETIME& local, FILETIME* utc) {
    return Shift(local, -UtcOffsetNow(), utc);
}

bool FileTimeToLocalFileTime(const FILETIME& utc, FILETIME* local) {
    return Shift(utc, UtcOffsetNow(), local);
}

bool FileTimeToLocalFileTimeOnItsDate(const FILETIME& utc, FILETIME* local) {
    std::int64_t unixSeconds;
    long nanoseconds;
    UnixTimeFromTicks(FileTimeToU64(utc), &unixSeconds, &nanoseconds);
    const time_t seconds = time_t(unixSeconds);
    struct tm then;
    if (localtime_r(&seconds, &then) == nullptr) return false;
    return Shift(utc, then.tm_gmtoff, local);
}

bool FileTimeToSystemTime(const FILETIME& time, SYSTEMTIME* calendar) {
    return SystemTimeFromTicks(FileTimeToU64(time), calendar);
}
void GetLocalTime(SYSTEMTIME* now) {
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    time_t seconds = tv.tv_sec;
    struct tm local;
    if (localtime_r(&seconds, &local) == nullptr) return;
    // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 become 2024 and 1.
    now->wYear = WORD(local.tm_year + 1900);
    now->wMonth = WORD(local.tm_mon + 1);
    now->wDayOfWeek = WORD(local.tm_wday);
    now->wDay = WORD(local.tm_mday);
    now->wHour = WORD(local.tm_hour);
    now->wMinute = WORD(local.tm_min);
    now->wSecond = WORD(local.tm_sec);
    now->wMilliseconds = WORD(tv.tv_usec / 1000);
}

std::uint64_t MonotonicMilliseconds() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The start of this count is unspecified, so only differences between two readings mean
    // anything.
    return std::uint64_t(now.tv_sec) * 1000 + std::uint64_t(now.tv_nsec / 1000000);
}

FILETIME UtcNow() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return U64ToFileTime(TicksFromUnixTime(now.tv_sec, now.tv_nsec));
}

}  // namespace platform
