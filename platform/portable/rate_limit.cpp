#include "platform/rate_limit.h"

#include <algorithm>

namespace platform {

std::size_t RateLimit::Chunk(std::size_t most) const noexcept {
    return std::clamp<std::size_t>(bytesPerSecond_ / 10, 1024, most);
}

std::uint32_t RateLimit::Spend(std::size_t bytes) noexcept {
    const Clock::time_point now = Clock::now();
    LockHolder hold(lock_);
    // Idle time earns no burst: the bound holds from the time bytes come again.
    if (due_ < now) due_ = now;
    due_ += std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(double(bytes) / double(bytesPerSecond_)));
    const auto ahead = std::chrono::ceil<std::chrono::milliseconds>(due_ - now);
    return std::uint32_t(ahead.count());
}

}  // namespace platform
