/*
 * Thin forwards to the system's time calls; the leading :: selects the system's function, as a
 * bare GetLocalTime inside the namespace would call itself.
 */
#include "platform/clock.h"

namespace platform {

bool LocalFileTimeToFileTime(const FILETIME& local, FILETIME* utc) {
    return ::LocalFileTimeToFileTime(&local, utc) != FALSE;
}

bool FileTimeToLocalFileTime(const FILETIME& utc, FILETIME* local) {
    return ::FileTimeToLocalFileTime(&utc, local) != FALSE;
}

// Going through calendar fields applies the daylight rule of the date itself;
// FileTimeToLocalFileTime uses today's offset, an hour off for a July time converted in January.
bool FileTimeToLocalFileTimeOnItsDate(const FILETIME& utc, FILETIME* local) {
    SYSTEMTIME universal, there;
    return ::FileTimeToSystemTime(&utc, &universal) != FALSE &&
           ::SystemTimeToTzSpecificLocalTime(nullptr, &universal, &there) != FALSE &&
           ::SystemTimeToFileTime(&there, local) != FALSE;
}

bool FileTimeToSystemTime(const FILETIME& time, SYSTEMTIME* calendar) {
    return ::FileTimeToSystemTime(&time, calendar) != FALSE;
}

void GetLocalTime(SYSTEMTIME* now) { ::GetLocalTime(now); }

FILETIME UtcNow() {
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    return now;
}

std::uint64_t MonotonicMilliseconds() { return ::GetTickCount64(); }

}  // namespace platform
