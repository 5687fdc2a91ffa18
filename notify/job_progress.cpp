#include "notify/job_progress.h"

#include "platform/clock.h"
#include "platform/window.h"

JobProgressReport::JobProgressReport(HWND window, UINT message, bool asked)
    : window_(window), message_(message), asked_(asked) {}

void JobProgressReport::BeginPhase(std::uint32_t phase) noexcept {
    phase_ = phase;
    if (!asked_) return;
    platform::LockHolder hold(reporting_);
    ReportLocked();
}

void JobProgressReport::FolderListed() noexcept {
    ++foldersListed_;
    ReportIfDue();
}

void JobProgressReport::FileTaken(std::uint64_t listedBytes) noexcept {
    // Listed before any of its bytes can arrive: done never passes listed.
    bytesListed_ += listedBytes;
    ++filesFound_;
    ReportIfDue();
}

void JobProgressReport::FileDone() noexcept {
    const std::uint32_t done = ++filesDone_;
    // The last file's counts reach the host before the notification of its
    // turn, so that a host showing the bytes ends at what came.
    if (asked_ && phase_ == PhaseFetching && done == filesFound_) {
        platform::LockHolder hold(reporting_);
        ReportLocked();
        return;
    }
    ReportIfDue();
}

void JobProgressReport::BytesArrived(std::uint64_t bytes) noexcept {
    bytesDone_ += bytes;
    ReportIfDue();
}

void JobProgressReport::FetchingEnded() noexcept {
    if (!asked_) return;
    platform::LockHolder hold(reporting_);
    ReportLocked();
    // Set under the same lock as the last report, so a thread that gets the lock later sends
    // nothing.
    ended_ = true;
}

void JobProgressReport::ReportIfDue() noexcept {
    if (!asked_) return;
    const std::uint64_t now = platform::MonotonicMilliseconds();
    // With the last report at 1000, a call at 1099 returns here and one at 1100 goes on.
    if (now - lastReport_.load() < kReportEveryMilliseconds) return;
    // Skipping loses nothing: the count is already in its atomic for a later report.
    if (!reporting_.TryEnter()) return;
    if (now - lastReport_.load() >= kReportEveryMilliseconds) ReportLocked();
    reporting_.Leave();
}

void JobProgressReport::ReportLocked() noexcept {
    if (ended_) return;
    JobProgress progress{};
    progress.phase = phase_.load();
    progress.foldersListed = foldersListed_.load();
    progress.filesDone = filesDone_.load();
    progress.filesFound = filesFound_.load();
    // Done before listed: every byte done belongs to a file already listed.
    progress.bytesDone = bytesDone_.load();
    progress.bytesListed = bytesListed_.load();
    lastReport_ = platform::MonotonicMilliseconds();
    platform::ReportProgress(window_, message_, progress);
}
