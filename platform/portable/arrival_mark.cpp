// The count of a staged file's bytes, the same on every build.
#include <algorithm>

#include "platform/staging.h"

namespace platform {

std::uint64_t ArrivalMark::Wrote(std::uint64_t bytes) {
    const std::uint64_t held = held_.fetch_add(bytes) + bytes;
    const std::uint64_t target = std::min(held, expected_);
    std::uint64_t counted = counted_.load();
    while (counted < target)
        if (counted_.compare_exchange_weak(counted, target)) return target - counted;
    return 0;
}

}  // namespace platform
