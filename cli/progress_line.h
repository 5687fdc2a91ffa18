// The progress bar's one line, made from what the job told so far and
// fitted to the terminal's width: pure, so that it can be tested as text.
#ifndef FTPMAN_CLI_PROGRESS_LINE_H
#define FTPMAN_CLI_PROGRESS_LINE_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>

#include "ftpman/ftpman.h"

namespace cli {

struct BarView {
    long percent = 0;          // 0..100
    std::string stage;         // "connecting", "listing", "fetching", "done", ...
    std::optional<JobProgress> counts;  // once the job told its files and bytes
    std::optional<double> bytesPerSecond;  // over the last few seconds, once known
    bool ended = false;  // the job ended, cancelled or not: no rate, no time left
};

// "[#####.....]  50%  fetching  3 of 6 files  1.5 of 3.0 MiB  1.0 MiB/s  2s left",
// at most `width` columns: a line too long loses the rate first, then the
// bar narrows, then the time left, the files and the bytes go, and at last
// the line is cut.
std::string BarLine(const BarView& view, std::size_t width);

// "512 B", "1.5 KiB", "12.0 MiB", "340 GiB".
std::string HumanBytes(std::uint64_t bytes);
// "45s", "3m12s", "2h05m".
std::string HumanDuration(std::uint64_t seconds);

// The one percentage a run shows, from what the job told: of the bytes
// listed while fetching once the job counts them (JobByteProgress), else of
// the files (the notifications'). It never goes back; a job that finished
// shows 100.
class PercentMeasure {
public:
    void Notified(WPARAM code, LPARAM percent);
    void Counted(const JobProgress& counts);
    long Percent() const { return percent_; }

private:
    void Raise(long percent) { percent_ = std::max(percent_, std::clamp(percent, 0L, 100L)); }

    bool counted_ = false;  // the job counts its bytes: the notifications' files do not count
    long percent_ = 0;
};

// The rate of bytes done over the last few seconds.
class RateMeter {
public:
    static constexpr std::uint64_t kSpanMilliseconds = 5000;
    static constexpr std::uint64_t kLeastMilliseconds = 500;  // less tells no rate

    // `bytes` done at `milliseconds` on a clock that only goes forward.
    void Add(std::uint64_t milliseconds, std::uint64_t bytes);
    std::optional<double> BytesPerSecond() const;

private:
    std::deque<std::pair<std::uint64_t, std::uint64_t>> samples_;  // oldest first
};

}  // namespace cli

#endif
