// A job's progress in files and bytes, for a host that asked for it
// (JobByteProgress). Each count is kept where it changes, on whichever of the
// job's threads sees it, in an atomic; the host's window hears of them at
// most ten times a second, and at once when a phase begins, when the last
// file's turn has passed and when the fetching ends.
#ifndef FTPMAN_NOTIFY_JOB_PROGRESS_H
#define FTPMAN_NOTIFY_JOB_PROGRESS_H

#include <atomic>
#include <cstdint>

#include "platform/lock.h"
#include "platform/staging.h"
#include "platform/types.h"

class JobProgressReport final : public platform::ArrivalListener {
public:
    static constexpr std::uint64_t kReportEveryMilliseconds = 100;

    // Reports to `window` only when `asked`; counts either way.
    JobProgressReport(HWND window, UINT message, bool asked);
    JobProgressReport(const JobProgressReport&) = delete;
    JobProgressReport& operator=(const JobProgressReport&) = delete;

    bool Asked() const { return asked_; }

    // The job thread: a phase begins (Phase*), reported at once.
    void BeginPhase(std::uint32_t phase) noexcept;
    // The walk: a folder's listing was read; a file joined the download
    // list, listed at `listedBytes`.
    void FolderListed() noexcept;
    void FileTaken(std::uint64_t listedBytes) noexcept;
    // The download loop: a file's turn has passed, told before its
    // notification; the last file's is reported at once.
    void FileDone() noexcept;
    // Any connection: bytes came into a staged file.
    void BytesArrived(std::uint64_t bytes) noexcept override;
    // The job thread: the fetching ended; reported at once, and nothing after.
    void FetchingEnded() noexcept;

private:
    // Reports when the last report is old enough and no other is being made:
    // the threads that fetch never wait here.
    void ReportIfDue() noexcept;
    // Reports what the counts are now; under reporting_.
    void ReportLocked() noexcept;

    const HWND window_;
    const UINT message_;
    const bool asked_;
    std::atomic<std::uint32_t> phase_{0};
    std::atomic<std::uint32_t> foldersListed_{0};
    std::atomic<std::uint32_t> filesFound_{0};
    std::atomic<std::uint32_t> filesDone_{0};
    std::atomic<std::uint64_t> bytesDone_{0};
    std::atomic<std::uint64_t> bytesListed_{0};
    std::atomic<std::uint64_t> lastReport_{0};  // platform::MonotonicMilliseconds
    // Held while a report is made, so that reports go out one at a time and
    // in the order their counts were read: they never go back.
    platform::Lock reporting_;
    bool ended_ = false;  // under reporting_
};

#endif
