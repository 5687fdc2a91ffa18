/*
 * Turns a job's notifications and counts into a bar that is redrawn in place on stderr, or into
 * plain lines on stdout. Both inputs feed one percentage measure, and the stage text decides
 * whether a bar is due. Text that has to appear while the bar stands first clears it, then draws
 * it again below. The state is changed without a lock, so calls must not overlap.
 */
#include "cli/progress.h"

#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "cli/outcome.h"

namespace cli {
namespace {

// When the terminal does not say.
constexpr std::size_t kDefaultColumns = 80;

// The columns the bar may fill: one short of the terminal's width, so that
// no terminal wraps the line when the last column is written.
std::size_t BarColumns() {
    // Asked anew at each draw, so a resized terminal is followed. A reported width of 0 takes the
    // default, which also keeps the subtraction below from wrapping round.
    winsize size{};
    const std::size_t columns = ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0
                                    ? size.ws_col
                                    : kDefaultColumns;
    return columns - 1;
}

// Monotonic because RateMeter subtracts these unsigned times: a clock set back would give a huge
// span. 2 s and 345678901 ns give 2345.
std::uint64_t NowMilliseconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::uint64_t(now.tv_sec) * 1000 + std::uint64_t(now.tv_nsec / 1000000);
}

const char* PhaseName(std::uint32_t phase) {
    switch (phase) {
    case PhaseConnecting: return "connecting";
    case PhaseListing: return "listing";
    case PhaseFetching: return "fetching";
    default: return "";
    }
}

// An unknown code gives "", which also keeps Say, Line and Trace from drawing the bar again.
const char* StageOf(WPARAM code) {
    switch (code) {
    case NotifyStarted: return "connecting";
    case NotifyConnected: return "listing";
    case NotifyProgress: return "downloading";
    case NotifyFinished: return "done";
    case NotifyCancelled: return "cancelled";
    case NotifyFailed: return "failed";
    default: return "";
    }
}

}  // namespace

std::string NotificationLine(WPARAM code, LPARAM percent) {
    std::string at = std::to_string(percent) + "%";
    switch (code) {
    case NotifyStarted: return "started";
    case NotifyConnected: return "connected";
    case NotifyProgress: return "progress " + at;
    case NotifyFinished: return "finished";
    case NotifyCancelled: return "cancelled at " + at;
    case NotifyFailed: return "failed at " + at;
    default: return "notification " + std::to_string(code) + " " + std::to_string(percent);
    }
}

Progress::Style Progress::StyleFor(bool quiet) {
    if (quiet) return Style::Quiet;
    return isatty(STDERR_FILENO) ? Style::Bar : Style::Lines;
}

void Progress::Notification(WPARAM code, LPARAM percent) {
    // Measured first, so that the line or bar below shows the new percentage. Once counts have
    // come, a notification of 33 after a measured 60 still prints 60%.
    measure_.Notified(code, percent);
    ended_ = IsFinalNotification(code);
    if (style_ == Style::Lines) {
        std::printf("%s\n", NotificationLine(code, measure_.Percent()).c_str());
        std::fflush(stdout);
    } else if (style_ == Style::Bar) {
        // With the job's counts, their phase names the stage until the end.
        if (!counts_ || IsFinalNotification(code)) stage_ = StageOf(code);
        DrawBar();
        if (IsFinalNotification(code)) {
            std::fputc('\n', stderr);
            // The last bar stays on the screen above the new line, so ClearBar must not wipe it;
            // the empty stage keeps later messages from drawing another.
            barShown_ = false;
            stage_ = "";
        }
    }
}

void Progress::Counts(const JobProgress& counts) {
    // Fed before the style is checked, since the plain lines print this percentage too.
    measure_.Counted(counts);
    if (style_ != Style::Bar) return;
    counts_ = counts;
    rate_.Add(NowMilliseconds(), counts.bytesDone);
    stage_ = PhaseName(counts.phase);
    DrawBar();
}

void Progress::Say(const std::string& text) {
    ClearBar();
    // Lines still buffered for stdout go out first, to keep their order when both streams end in
    // the same place.
    std::fflush(stdout);
    std::fprintf(stderr, "ftpman: %s\n", text.c_str());
    if (style_ == Style::Bar && *stage_) DrawBar();
}

void Progress::Line(const std::string& text) {
    ClearBar();
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
    if (style_ == Style::Bar && *stage_) DrawBar();
}

void Progress::Trace(const std::string& line) {
    ClearBar();
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", line.c_str());
    if (style_ == Style::Bar && *stage_) DrawBar();
}

void Progress::ClearBar() {
    if (!barShown_) return;
    std::fprintf(stderr, "\r%*s\r", int(shownWidth_), "");
    barShown_ = false;
    shownWidth_ = 0;
}

void Progress::Closing(ResultCode result, const std::string& cause,
                       std::optional<FileTally> tally, bool anyFileLost) {
    ClearBar();
    // A result of ResultOk with a lost file still counts as failed here, so it is told even in the
    // quiet style.
    if (style_ == Style::Quiet && ExitStatusFor(result, anyFileLost) == ExitOk) return;
    std::printf("%s\n", ClosingLine(result, cause, tally).c_str());
    std::fflush(stdout);
}

void Progress::DrawBar() {
    BarView view;
    view.percent = measure_.Percent();
    view.stage = stage_;
    view.counts = counts_;
    view.bytesPerSecond = rate_.BytesPerSecond();
    view.ended = ended_;
    const std::size_t columns = BarColumns();
    const std::string line = BarLine(view, columns);
    // Spaces over what is left of a longer line before.
    const std::size_t covered = std::min(std::max(shownWidth_, line.size()), columns);
    // After a line of 60 columns, one of 50 is followed by 10 spaces. BarLine never exceeds the
    // columns, so the difference cannot go below zero.
    std::fprintf(stderr, "\r%s%*s", line.c_str(), int(covered - line.size()), "");
    std::fflush(stderr);
    barShown_ = true;
    shownWidth_ = covered;
}

}  // namespace cli
