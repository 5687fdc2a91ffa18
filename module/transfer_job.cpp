#include "module/transfer_job.h"

#include <new>

#include "download/download_files.h"
#include "module/ftp_man.h"
#include "platform/window.h"

namespace {

// The remote root a job walks.
const WCHAR kRemoteRoot[] = WS("/");

// Connect, collect, download: each stage ends the job early on a cancellation
// or an error.
ResultCode RunStages(CFtpMan& manager) {
    ResultCode r = manager.fileSystem.Connect(manager.host);
    if (manager.cancelFlag != 0) return ResultCancelled;
    if (r != ResultOk) return r;

    PostNotification(manager.notifyTarget.window, manager.notifyTarget.message, NotifyConnected,
                     manager.notifyTarget.percent);

    r = manager.collector.CollectFiles(kRemoteRoot, manager.destinationFolder, manager.options,
                                       manager.fileSystem, &manager.cancelFlag);
    if (manager.cancelFlag != 0) return ResultCancelled;
    if (DWORD listingError = manager.fileSystem.FirstListingError(); listingError != 0)
        return InternetResultBase - ResultCode(listingError);
    if (const WString& reason = manager.collector.StopReason(); !reason.empty()) {
        platform::ShowFailureReason(manager.notifyTarget.window, manager.notifyTarget.message,
                                    reason);
    }
    if (r != ResultOk) return r;

    r = DownloadFiles(manager.host, manager.options, manager.collector.downloadList,
                      &manager.cancelFlag, manager.fileSystem, manager.notifyTarget);
    if (manager.cancelFlag != 0) return ResultCancelled;
    return r;
}

}  // namespace

std::int32_t JobThreadProc(void* manager) {
    RunJob(*static_cast<CFtpMan*>(manager));
    return 0;
}

void RunJob(CFtpMan& manager) {
    NotifyTarget& target = manager.notifyTarget;
    target.percent = 0;
    PostNotification(target.window, target.message, NotifyStarted, 0);

    ResultCode r;
    try {
        r = RunStages(manager);
    } catch (const std::bad_alloc&) {
        r = ResultOutOfMemory;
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
    bool released = !manager.jobThread.compare_exchange_strong(running, JobIdle);

    PostNotification(window, message, code, percent);

    if (released) {
        manager.jobThread = JobIdle;
        delete &manager;
    }
}
