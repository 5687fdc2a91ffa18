// Unix seconds as FILETIME ticks (100 ns since 1 January 1601 UTC) and back,
// worked out here rather than by the library, so that tests can check its
// own arithmetic. Header only: the Windows test hosts use it too.
#ifndef FTPMAN_TESTS_SUPPORT_FILE_TIME_H
#define FTPMAN_TESTS_SUPPORT_FILE_TIME_H

#include <cstdint>

#include "platform/types.h"

constexpr std::uint64_t kTicksPerSecond = 10000000;
// From 1601 to 1970: 369 years, 89 of them leap years.
constexpr long long kUnixEpochSeconds = 11644473600;
constexpr std::uint64_t kUnixEpochTicks = std::uint64_t(kUnixEpochSeconds) * kTicksPerSecond;

constexpr std::uint64_t TicksFromUnix(long long seconds) {
    return std::uint64_t(seconds + kUnixEpochSeconds) * kTicksPerSecond;
}

inline FILETIME FileTimeFromUnix(long long seconds) {
    return U64ToFileTime(TicksFromUnix(seconds));
}

// Whole seconds, rounded down.
constexpr long long UnixFromTicks(std::uint64_t ticks) {
    return static_cast<long long>(ticks / kTicksPerSecond) - kUnixEpochSeconds;
}

#endif
