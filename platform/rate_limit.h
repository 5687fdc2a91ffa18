// A bound on the bytes a second that a job's transfers take, shared by all
// its connections: each connection tells what it received and waits as long
// as the bound asks before it receives more.
#ifndef FTPMAN_PLATFORM_RATE_LIMIT_H
#define FTPMAN_PLATFORM_RATE_LIMIT_H

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "platform/lock.h"

namespace platform {

class RateLimit {
public:
    explicit RateLimit(std::uint32_t bytesPerSecond) noexcept : bytesPerSecond_(bytesPerSecond) {}
    RateLimit(const RateLimit&) = delete;
    RateLimit& operator=(const RateLimit&) = delete;

    // The most a connection should receive at once: about a tenth of a
    // second's worth, so that connections take turns smoothly.
    std::size_t Chunk(std::size_t most) const noexcept;
    // Counts `bytes` as received now; the milliseconds the caller is to wait
    // before it receives more, so that the job's bytes since its first
    // never run ahead of the bound.
    std::uint32_t Spend(std::size_t bytes) noexcept;

private:
    using Clock = std::chrono::steady_clock;
    const std::uint32_t bytesPerSecond_;
    Lock lock_;
    Clock::time_point due_;  // when the bytes counted so far are due at the bound
};

}  // namespace platform

#endif
