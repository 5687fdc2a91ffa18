// Local time and the conversions between UTC and local file times. The offset
// applied is the one in force at the moment of the call (daylight saving time
// included), not the one in force on the converted date.
#ifndef FTPMAN_PLATFORM_CLOCK_H
#define FTPMAN_PLATFORM_CLOCK_H

#include "platform/types.h"

namespace platform {

bool LocalFileTimeToFileTime(const FILETIME& local, FILETIME* utc);
bool FileTimeToLocalFileTime(const FILETIME& utc, FILETIME* local);
// The same with the offset in force on the converted date: what a clock
// on local time showed then.
bool FileTimeToLocalFileTimeOnItsDate(const FILETIME& utc, FILETIME* local);
bool FileTimeToSystemTime(const FILETIME& time, SYSTEMTIME* calendar);
void GetLocalTime(SYSTEMTIME* now);
// The time now, UTC.
FILETIME UtcNow();
// Milliseconds on a clock that only goes forward, from an arbitrary start.
std::uint64_t MonotonicMilliseconds();

}  // namespace platform

#endif
