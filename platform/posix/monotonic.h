// Deadlines on the monotonic clock, which a change of the wall clock neither
// brings nearer nor pushes away.
#ifndef FTPMAN_PLATFORM_POSIX_MONOTONIC_H
#define FTPMAN_PLATFORM_POSIX_MONOTONIC_H

#include <time.h>

#include <cstdint>

namespace platform {

inline struct timespec MonotonicDeadline(std::uint32_t milliseconds) {
    struct timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += milliseconds / 1000;
    deadline.tv_nsec += long(milliseconds % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    return deadline;
}

}  // namespace platform

#endif
