#include "cli/progress.h"

#include <unistd.h>

#include <cstdio>

#include "cli/outcome.h"

namespace cli {
namespace {

constexpr int kBarWidth = 30;
// Wide enough for the bar, its percentage and the longest stage.
constexpr int kLineWidth = kBarWidth + 24;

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
    if (style_ == Style::Lines) {
        std::printf("%s\n", NotificationLine(code, percent).c_str());
        std::fflush(stdout);
    } else if (style_ == Style::Bar) {
        stage_ = StageOf(code);
        percent_ = percent < 0 ? 0 : percent > 100 ? 100 : long(percent);
        DrawBar();
        if (IsFinalNotification(code)) {
            std::fputc('\n', stderr);
            barShown_ = false;
            stage_ = "";
        }
    }
}

void Progress::Say(const std::string& text) {
    ClearBar();
    std::fflush(stdout);
    std::fprintf(stderr, "ftpman: %s\n", text.c_str());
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
    std::fprintf(stderr, "\r%*s\r", kLineWidth, "");
    barShown_ = false;
}

void Progress::Closing(ResultCode result, const std::string& cause,
                       std::optional<FileTally> tally, bool anyFileLost) {
    ClearBar();
    if (style_ == Style::Quiet && ExitStatusFor(result, anyFileLost) == ExitOk) return;
    std::printf("%s\n", ClosingLine(result, cause, tally).c_str());
    std::fflush(stdout);
}

void Progress::DrawBar() {
    int filled = int(percent_ * kBarWidth / 100);
    std::string bar(filled, '#');
    bar.append(kBarWidth - filled, '.');
    std::fprintf(stderr, "\r[%s] %3ld%%  %-12s", bar.c_str(), percent_, stage_);
    std::fflush(stderr);
    barShown_ = true;
}

}  // namespace cli
