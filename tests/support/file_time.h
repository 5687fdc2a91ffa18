// Unix seconds as FILETIME ticks (100 ns since 1 January 1601 UTC) and back,
// worked out here rather than by the library, so that tests can check its
// own arithmetic. Header only: the Windows test hosts use it too. The names
// differ from the library's calendar constants on purpose, so that a test
// may see both.
#ifndef FTPMAN_TESTS_SUPPORT_FILE_TIME_H
#define FTPMAN_TESTS_SUPPORT_FILE_TIME_H

#include <cstdint>

#include "platform/types.h"

constexpr std::uint64_t kFileTimeTicksPerSecond = 10000000;
// 1970-01-01 00:00 UTC: 369 years after 1601, 89 of them leap years.
constexpr std::uint64_t kUnixEpochTicks = 11644473600ull * kFileTimeTicksPerSecond;

constexpr std::uint64_t TicksFromUnix(long long seconds) {
    return kUnixEpochTicks + std::uint64_t(seconds) * kFileTimeTicksPerSecond;
}

inline FILETIME FileTimeFromUnix(long long seconds) {
    return U64ToFileTime(TicksFromUnix(seconds));
}

// Whole seconds, rounded down.
constexpr long long UnixFromTicks(std::uint64_t ticks) {
    return static_cast<long long>(ticks / kFileTimeTicksPerSecond) -
           static_cast<long long>(kUnixEpochTicks / kFileTimeTicksPerSecond);
}

#endif
