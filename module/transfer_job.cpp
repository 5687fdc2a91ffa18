#include "module/transfer_job.h"

#include <memory>
#include <new>
#include <optional>

#include "collect/find_file_base.h"
#include "collect/selection.h"
#include "download/download_files.h"
#include "filesystem/connection_pool.h"
#include "filesystem/listing_ahead.h"
#include "module/ftp_man.h"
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

// Connect, collect, download: each stage ends the job early on a cancellation
// or an error. `reason` receives why an error came, when more is known than
// its code.
ResultCode RunStages(CFtpMan& manager, WString* reason) {
    CFileSystemFtp& fileSystem = manager.fileSystem;
    fileSystem.UseSettings(manager.settings.connect);
    ResultCode r = fileSystem.Connect(manager.host);
    if (manager.cancelFlag != 0) return ResultCancelled;
    if (r == ResultConnectFailed) *reason = DescribeClientFailure(fileSystem.ConnectFailure());
    if (r == ResultConnectTimeout)
        *reason = DescribeConnectStall(fileSystem.ConnectFailure(),
                                       fileSystem.ConnectWaitMilliseconds());
    if (r != ResultOk) return r;

    const NotifyTarget& target = manager.notifyTarget;
    PostNotification(target.window, target.message, NotifyConnected, target.percent);

    // The extra connections log in as the walk finds work for them.
    // Declared before the stages that use it, the pool closes them when the
    // job ends, however it ends.
    std::unique_ptr<ConnectionPool> pool;
    if (unsigned connections = ConnectionCount(manager.options); connections > 1)
        pool = std::make_unique<ConnectionPool>(manager.host, connections - 1, &manager.cancelFlag,
                                                fileSystem.ConnectWaitMilliseconds(),
                                                manager.settings.connect);
    // With a pool, the files found first are fetched while the walk lists
    // on; they are placed only after it, in list order.
    const DownloadList& list = manager.collector.downloadList;
    FilesAhead ahead(manager.host, CleanUpLocalPath(manager.destinationFolder), list,
                     &manager.cancelFlag, fileSystem, pool.get(), manager.fetchTuning);

    {
        // With extra connections the walk reads listings fetched ahead.
        std::optional<ListingAhead> listingAhead;
        const FolderPatterns folders(manager.settings.startFolder, manager.settings.filter);
        if (pool)
            listingAhead.emplace(fileSystem, *pool, kMaxWalkDepth, &manager.cancelFlag, &folders);
        IFileSystem& walked = listingAhead ? static_cast<IFileSystem&>(*listingAhead) : fileSystem;
        manager.collector.pathFilter = &manager.settings.filter;
        FilesTold told(manager.collector, &ahead);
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
    if (r != ResultOk) return r;

    DownloadReport report;
    r = DownloadFiles(manager.options, list, &manager.cancelFlag, fileSystem,
                      manager.notifyTarget, &report, ahead);
    platform::ReportFilesCopied(target.window, target.message, report.copied,
                                std::uint32_t(list.size()));
    manager.tally.Downloaded(list, report, r);
    if (manager.cancelFlag != 0) return ResultCancelled;
    *reason = std::move(report.failureReason);
    return r;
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

    if (code == NotifyFailed && !reason.empty()) platform::ShowFailureReason(window, message, reason);
    PostNotification(window, message, code, percent);

    if (released) {
        manager.jobThread = JobIdle;
        delete &manager;
    }
}
