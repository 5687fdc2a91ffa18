#include "download/listed_time.h"

#include <cstdint>

namespace {

constexpr std::int64_t kSecond = 10000000;  // FILETIME units
constexpr std::int64_t kQuarterHour = 900 * kSecond;
constexpr std::int64_t kWidestZone = 14 * 3600 * kSecond;

std::int64_t Span(TimePrecision precision) {
    return (precision == TimePrecision::Day ? 86400 : 60) * kSecond;
}

// `value` to the nearest multiple of `step`.
std::int64_t Nearest(std::int64_t value, std::int64_t step) {
    const std::int64_t half = step / 2;
    return (value >= 0 ? (value + half) / step : -((-value + half) / step)) * step;
}

}  // namespace

FILETIME RefinedListedTime(FILETIME listed, TimePrecision precision, FILETIME exact) {
    if (precision == TimePrecision::Second || FileTimeToU64(exact) == 0) return listed;
    const std::int64_t from = std::int64_t(FileTimeToU64(listed));
    const std::int64_t given = std::int64_t(FileTimeToU64(exact));
    std::int64_t zone = 0;
    if (precision == TimePrecision::Minute) {
        zone = Nearest(from - given, kQuarterHour);
        if (zone > kWidestZone || zone < -kWidestZone) return listed;
    }
    const std::int64_t moved = given + zone;
    // Outside what the listing shows: the file changed between the two, or
    // the server's clocks disagree. The listing's time holds.
    if (moved < from || moved >= from + Span(precision)) return listed;
    return U64ToFileTime(std::uint64_t(moved));
}
