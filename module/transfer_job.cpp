#include "module/transfer_job.h"

#include <memory>
#include <new>
#include <optional>

#include "collect/find_file_base.h"
#include "collect/selection.h"
#include "download/download_files.h"
#include "download/dry_run.h"
#include "download/empty_folders.h"
#include "filesystem/connection_pool.h"
#include "filesystem/listing_ahead.h"
#include "module/ftp_man.h"
#include "notify/job_progress.h"
#include "platform/clock.h"
#include "platform/condition.h"
#include "platform/files.h"
#include "platform/window.h"

namespace {

// Tells the collector's files to `files` while it lives, however the walk ends.
class FilesTold {
public:
    FilesTold(CCorrectFile& collector, FoundFiles* files) : collector_(collector) {
        collector_.foundFiles = files;
    }
    ~FilesTold() { collector_.foundFiles = nullptr; }
    FilesTold(const FilesTold&) = delete;
    FilesTold& operator=(const FilesTold&) = delete;

private:
    CCorrectFile& collector_;
};

// What the walk finds, told to the files fetched ahead (when they run) and
// counted for the job's progress; a file is counted first, so that its bytes
// never arrive before it is listed.
class WalkTold final : public FoundFiles {
public:
    WalkTold(FoundFiles* ahead, JobProgressReport& progress, const DownloadList& list,
             const FileReports& reports)
        : ahead_(ahead), progress_(progress), list_(list), reports_(reports) {}

    void FileFound() override {
        // A file refused is never fetched: none of its bytes are to come.
        const std::size_t last = list_.size() - 1;
        progress_.FileTaken(list_.Refused(last) ? 0 : list_.ListedSize(last));
        if (ahead_) ahead_->FileFound();
    }
    void FolderListed() override { progress_.FolderListed(); }
    void FolderRefused(const WString& remote, const WString& local,
                       const WString& reason) override {
        reports_.Tell(FolderNotListed, ResultOk, remote.empty() ? WString(WS("/")) : remote,
                      local, 0, reason);
    }

private:
    FoundFiles* ahead_;
    JobProgressReport& progress_;
    const DownloadList& list_;
    const FileReports& reports_;
};

// The files the walk passes over, told to the host's file events.
class PassedOverTold final : public PassedOver {
public:
    explicit PassedOverTold(const FileEvents& events) : events_(events) {}
    void Tell(std::uint32_t kind, const WString& remotePath, std::uint64_t bytes) override {
        events_.Tell(kind, remotePath, bytes);
    }

private:
    const FileEvents& events_;
};

// The ledger and the settling, seen by the collector while it lives.
class KeepingTold {
public:
    KeepingTold(CCorrectFile& collector, const Ledger* ledger, Settling* settling,
                PassedOver* passedOver)
        : collector_(collector) {
        collector_.ledger = ledger;
        collector_.settling = settling;
        collector_.passedOver = passedOver;
    }
    ~KeepingTold() {
        collector_.ledger = nullptr;
        collector_.settling = nullptr;
        collector_.passedOver = nullptr;
    }
    KeepingTold(const KeepingTold&) = delete;
    KeepingTold& operator=(const KeepingTold&) = delete;

private:
    CCorrectFile& collector_;
};

// Waits `seconds`, or less once the job is cancelled; false then.
bool WaitUnlessCancelled(std::uint32_t seconds, const CancelFlag* cancelFlag) {
    platform::Lock lock;
    platform::Condition nobodyWakes;
    const std::uint64_t end = platform::MonotonicMilliseconds() + std::uint64_t(seconds) * 1000;
    platform::LockHolder hold(lock);
    while (!IsCancelled(cancelFlag)) {
        const std::uint64_t now = platform::MonotonicMilliseconds();
        if (now >= end) return true;
        // Short steps: Cancel sets the flag and wakes nobody.
        nobodyWakes.Wait(lock, std::uint32_t(end - now < 100 ? end - now : 100));
    }
    return false;
}

// Lets Cancel close the pool's connections while it lives.
class PoolReached {
public:
    PoolReached(CFtpMan& manager, ConnectionPool* pool) : manager_(manager) {
        manager_.ReachPool(pool);
    }
    ~PoolReached() { manager_.ReachPool(nullptr); }
    PoolReached(const PoolReached&) = delete;
    PoolReached& operator=(const PoolReached&) = delete;

private:
    CFtpMan& manager_;
};

// Walks the tree into the collector's download list, telling `found` of each
// file as it joins. `reason` receives why an error came.
ResultCode Walk(CFtpMan& manager, ConnectionPool* pool, FoundFiles* found, WString* reason) {
    CFileSystemFtp& fileSystem = manager.fileSystem;
    ResultCode r;
    {
        // With extra connections the walk reads listings fetched ahead.
        std::optional<ListingAhead> listingAhead;
        const FolderPatterns folders(manager.settings.startFolder, manager.settings.filter);
        if (pool)
            listingAhead.emplace(fileSystem, *pool, kMaxWalkDepth, &manager.cancelFlag, &folders);
        IFileSystem& walked = listingAhead ? static_cast<IFileSystem&>(*listingAhead) : fileSystem;
        manager.collector.pathFilter = &manager.settings.filter;
        FilesTold told(manager.collector, found);
        r = manager.collector.CollectFiles(manager.settings.startFolder, manager.destinationFolder,
                                           manager.options, walked, &manager.cancelFlag);
    }
    if (manager.cancelFlag != 0) return ResultCancelled;
    if (DWORD listingError = fileSystem.FirstListingError(); listingError != 0) {
        *reason = WS("The folder ") + fileSystem.FirstListingFolder() +
                  WS(" could not be listed: ") +
                  DescribeClientFailure({listingError, fileSystem.FirstListingReply()});
        return InternetResultBase - ResultCode(listingError);
    }
    if (const WString& stop = manager.collector.StopReason(); !stop.empty()) *reason = stop;
    return r;
}

// The files the download loop never came to, told to the host as the tally
// counts them.
void TellNotReached(const DownloadList& list, std::size_t from, ResultCode code,
                    const FileReports& reports) {
    if (!reports.On()) return;
    const WString reason = kNotReachedReason;
    for (std::size_t index = from; index < list.size(); ++index) {
        const DownloadEntry entry = list[index];
        reports.Tell(UncopiedNotReached, code, entry.remotePath, entry.localPath,
                     FileSizeOf(entry.remoteFindData), reason);
    }
}

// Fetches and places the download list.
ResultCode Download(CFtpMan& manager, FilesAhead& ahead, JobProgressReport& progress,
                    const AfterPlacing& after, WString* reason) {
    const NotifyTarget& target = manager.notifyTarget;
    const DownloadList& list = manager.collector.downloadList;
    DownloadReport report;
    progress.BeginPhase(PhaseFetching);
    ResultCode r = DownloadFiles(manager.options, list, &manager.cancelFlag, manager.fileSystem,
                                 manager.notifyTarget, &report, ahead, after);
    progress.FetchingEnded();
    MakeEmptyFolders(manager.collector.emptyFolders, CleanUpLocalPath(manager.destinationFolder),
                     target, &manager.cancelFlag);
    platform::ReportFilesCopied(target.window, target.message, report.copied,
                                std::uint32_t(list.size()));
    TellNotReached(list, report.copied + report.uncopied.Total(), r, target.fileReports);
    manager.tally.Downloaded(list, report, r);
    if (manager.cancelFlag != 0) return ResultCancelled;
    *reason = std::move(report.failureReason);
    return r;
}

// Connect, collect, then download or, in a dry run, only tell what would be
// fetched: each stage ends the job early on a cancellation or an error.
// `reason` receives why an error came, when more is known than its code.
ResultCode RunStages(CFtpMan& manager, WString* reason) {
    const NotifyTarget& target = manager.notifyTarget;
    // Before the pool and the files ahead: their connections count into it
    // until they are gone.
    JobProgressReport progress(target.window, target.message,
                               (manager.settings.flags & JobByteProgress) != 0);
    progress.BeginPhase(PhaseConnecting);
    // Read before anything is listed: a ledger that cannot be read or
    // written fails the job, so that no file is fetched twice unknowingly.
    Ledger ledger;
    const bool dryRunJob = (manager.settings.flags & JobDryRun) != 0;
    if (!manager.settings.ledgerFile.empty()) {
        if (std::uint32_t error =
                ledger.Open(manager.settings.ledgerFile, manager.host, !dryRunJob)) {
            *reason = WS("the ledger ") + manager.settings.ledgerFile +
                      WS(" cannot be read or written: ") + platform::SystemErrorText(error);
            return ResultDestinationNotWritable;
        }
    }
    CFileSystemFtp& fileSystem = manager.fileSystem;
    fileSystem.UseSettings(manager.settings.connect);
    fileSystem.ListPastRefusals((manager.settings.flags & JobListPastRefusedFolders) != 0,
                                manager.settings.startFolder);
    ResultCode r = fileSystem.Connect(manager.host);
    if (manager.cancelFlag != 0) return ResultCancelled;
    if (r == ResultConnectFailed) *reason = DescribeClientFailure(fileSystem.ConnectFailure());
    if (r == ResultConnectTimeout)
        *reason = DescribeConnectStall(fileSystem.ConnectFailure(),
                                       fileSystem.ConnectWaitMilliseconds());
    if (r != ResultOk) return r;

    PostNotification(target.window, target.message, NotifyConnected, target.percent);
    progress.BeginPhase(PhaseListing);

    // The extra connections log in as the walk finds work for them.
    // Declared before the stages that use it, the pool closes them when the
    // job ends, however it ends.
    std::unique_ptr<ConnectionPool> pool;
    if (unsigned connections = ConnectionCount(manager.options); connections > 1)
        pool = std::make_unique<ConnectionPool>(manager.host, connections - 1, &manager.cancelFlag,
                                                fileSystem.ConnectWaitMilliseconds(),
                                                manager.settings.connect);
    // After the pool, so that Cancel reaches it until it goes.
    PoolReached reached(manager, pool.get());
    const DownloadList& list = manager.collector.downloadList;
    const bool dryRun = (manager.settings.flags & JobDryRun) != 0;
    Settling settling;
    PassedOverTold passedOver(target.fileEvents);
    KeepingTold keeping(manager.collector, &ledger, &settling, &passedOver);
    if (manager.settings.settleSeconds != 0) {
        // The first of the two listings: it only notes the files still young.
        settling.ticks = std::uint64_t(manager.settings.settleSeconds) * 10000000;
        settling.probing = true;
        r = Walk(manager, pool.get(), nullptr, reason);
        settling.probing = false;
        if (r != ResultOk) return r;
        if (settling.unsettled.size() != 0 &&
            !WaitUnlessCancelled(manager.settings.settleSeconds, &manager.cancelFlag))
            return ResultCancelled;
    }
    if (dryRun) {
        // Nothing is fetched ahead, and nothing staged.
        WalkTold walkTold(nullptr, progress, list, target.fileReports);
        r = Walk(manager, pool.get(), &walkTold, reason);
        if (r != ResultOk) return r;
        r = DryRunFiles(manager.options, list, &manager.cancelFlag, manager.notifyTarget,
                        (manager.settings.flags & JobRemoveSource) != 0);
        manager.tally.DryRan(list, r);
        return r;
    }

    // With a pool, the files found first are fetched while the walk lists
    // on; they are placed only after it, in list order.
    FilesAhead ahead(manager.host, CleanUpLocalPath(manager.destinationFolder), list,
                     &manager.cancelFlag, fileSystem, pool.get(), manager.fetchTuning, &progress,
                     AnswersAheadFor(manager.notifyTarget, manager.options));
    WalkTold walkTold(&ahead, progress, list, target.fileReports);
    r = Walk(manager, pool.get(), &walkTold, reason);
    if (r != ResultOk) return r;
    // Only after a walk that ended well: every listing read whole.
    const AfterPlacing after{&ledger, (manager.settings.flags & JobRemoveSource) != 0};
    return Download(manager, ahead, progress, after, reason);
}

}  // namespace

std::int32_t JobThreadProc(void* manager) {
    RunJob(*static_cast<CFtpMan*>(manager));
    return 0;
}

bool IsJobThreadOf(const CFtpMan& manager) {
    return manager.jobThreadId == platform::CurrentThreadId();
}

void RunJob(CFtpMan& manager) {
    manager.jobThreadId = platform::CurrentThreadId();
    NotifyTarget& target = manager.notifyTarget;
    target.percent = 0;
    PostNotification(target.window, target.message, NotifyStarted, 0);

    ResultCode r;
    WString reason;
    try {
        r = RunStages(manager, &reason);
        manager.tally.Ended(r, reason);
    } catch (const std::bad_alloc&) {
        r = ResultOutOfMemory;
        reason.clear();
        manager.tally.Ended(r, WString());
    }

    // Closed before the final notification, on every path.
    manager.fileSystem.Disconnect();
    // Nothing reaches the host's trace after it, not even from a connect
    // thread that outlived its watchdog.
    if (manager.settings.connect.trace) manager.settings.connect.trace->Close();

    UINT code;
    if (r == ResultOk) {
        target.percent = 100;
        code = NotifyFinished;
    } else if (r == ResultCancelled) {
        code = NotifyCancelled;
    } else {
        code = NotifyFailed;
    }
    target.result = r;

    HWND window = target.window;
    UINT message = target.message;
    std::int32_t percent = target.percent;
    // The last touch of the manager, unless the host has released it while
    // the job ran: then the manager is the job's to free.
    std::int32_t running = JobRunning;
    manager.jobThreadId = 0;
    bool released = !manager.jobThread.compare_exchange_strong(running, JobIdle);

    // Before the host hears of the end: it may end the process at once.
    platform::EndThreadResources();
    if (code == NotifyFailed && !reason.empty()) platform::ShowFailureReason(window, message, reason);
    PostNotification(window, message, code, percent);

    if (released) {
        manager.jobThread = JobIdle;
        delete &manager;
    }
}
