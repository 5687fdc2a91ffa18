#include "module/ftp_man.h"

#include <new>

#include "download/destination_checks.h"
#include "filesystem/connection_pool.h"
#include "module/transfer_job.h"
#include "platform/shell.h"
#include "platform/window.h"

CFtpMan::CFtpMan() noexcept
    : CFtpMan(kCancelWaitMilliseconds, CFileSystemFtp::kConnectWaitMilliseconds) {}

CFtpMan::CFtpMan(std::uint32_t cancelWaitMilliseconds,
                 std::uint32_t connectWaitMilliseconds) noexcept
    : fileSystem(connectWaitMilliseconds), cancelWaitMilliseconds_(cancelWaitMilliseconds) {}

CFtpMan::~CFtpMan() {
    if (jobThread != JobIdle && !Cancel()) {
        // Only a destruction that cannot hand the manager over to its job
        // gets here: it must outwait the job, which still uses the members.
        while (jobThread == JobRunning) jobHandle_.Wait(cancelWaitMilliseconds_);
    }
}

void* CFtpMan::DeletingDestructor(unsigned int flags) {
    // On the job's own thread the job still uses the manager and cannot be
    // waited for: the manager is handed over to it, as Release does.
    if ((flags & 1) || IsJobThreadOf(*this)) {
        Release();
    } else {
        this->~CFtpMan();
    }
    return this;
}

void CFtpMan::Release() {
    if (jobThread != JobIdle && !Cancel()) {
        // The job outlived Cancel: it frees the manager when it ends.
        std::int32_t running = JobRunning;
        if (jobThread.compare_exchange_strong(running, JobReleased)) return;
    }
    delete this;
}

bool CFtpMan::OpenFtpFolder(const WCHAR* openHost) {
    try {
        if (openHost == nullptr || WString(openHost).find(WCHAR('"')) != WString::npos) {
            notifyTarget.result = ResultInvalidArgument;
            return false;
        }
        // Quoted, so that the whole address is one argument of the browser.
        WString parameters = WS("\"ftp://") + WString(openHost) + WS("/\"");
        if (platform::OpenFileBrowser(parameters)) {
            notifyTarget.result = ResultOk;
            return true;
        }
        notifyTarget.result = ResultShellOpenFailed;
        return false;
    } catch (const std::bad_alloc&) {
        notifyTarget.result = ResultOutOfMemory;
        return false;
    }
}

ResultCode CFtpMan::StartDownload(HWND window, const DownloadOptions* requestOptions,
                                  const WCHAR* requestHost, const WCHAR* requestDestination,
                                  UINT message) {
    return StartDownloadWith(window, requestOptions, requestHost, requestDestination, message,
                             nullptr);
}

ResultCode CFtpMan::StartDownloadWith(HWND window, const DownloadOptions* requestOptions,
                                      const WCHAR* requestHost, const WCHAR* requestDestination,
                                      UINT message, const JobSettings* requestSettings) {
    ResultCode result;
    try {
        result = CheckAndStart(window, requestOptions, requestHost, requestDestination, message,
                               requestSettings);
    } catch (const std::bad_alloc&) {
        result = ResultOutOfMemory;
    }
    // A started job may already have stored a later result of its own.
    if (result != ResultOk) notifyTarget.result = result;
    return result;
}

ResultCode CFtpMan::CheckAndStart(HWND window, const DownloadOptions* requestOptions,
                                  const WCHAR* requestHost, const WCHAR* requestDestination,
                                  UINT message, const JobSettings* requestSettings) {
    if (requestOptions == nullptr || requestHost == nullptr || requestDestination == nullptr)
        return ResultInvalidArgument;
    if (requestOptions->folderMode > FolderByDay || requestOptions->overwriteMode > OverwriteIfNewer)
        return ResultInvalidArgument;
    JobRequestSettings newSettings;
    if (!CopyJobSettings(requestSettings, &newSettings)) return ResultInvalidArgument;
    if (jobThread != JobIdle) return ResultBusy;
    if (ResultCode refused = CheckDestination(window, *requestOptions, requestDestination, message,
                                              (newSettings.flags & JobDryRun) != 0))
        return refused;

    // Copied before anything changes, so running out of memory leaves the
    // previous request as it was.
    WString newHost(requestHost);
    WString newDestination(requestDestination);
    options = *requestOptions;
    host.swap(newHost);
    destinationFolder.swap(newDestination);
    settings = std::move(newSettings);
    notifyTarget.window = window;
    notifyTarget.message = message;
    notifyTarget.fileReports = FileReports(settings.fileReport, settings.context);
    notifyTarget.fileEvents = FileEvents(settings.fileEvent, settings.context);
    notifyTarget.answersAhead = (settings.flags & JobAnswersAhead) != 0;
    notifyTarget.result = ResultOk;
    cancelFlag = 0;
    tally.Start((options.optionFlags & OptionKeepTally) != 0);

    // Marked as running before the job can run, and so before it can end.
    // Once it runs the manager may already be the job's (a handler on its
    // thread released it): nothing here touches the manager any more.
    jobHandle_.Reset();
    jobThread = JobRunning;
    bool started;
    try {
        started = jobHandle_.Start(JobThreadProc, this);
    } catch (const std::bad_alloc&) {
        jobThread = JobIdle;
        tally.Start(false);
        throw;
    }
    if (!started) {
        jobThread = JobIdle;
        tally.Start(false);  // no job ran: there is nothing to tell
        return ResultThreadStartFailed;
    }
    return ResultOk;
}

ResultCode CFtpMan::CheckDestination(HWND window, const DownloadOptions& requestOptions,
                                     const WCHAR* destinationFolder, UINT message, bool dryRun) {
    WString reason;
    ResultCode refused = ResultOk;
    if (!CheckDestinationVolume(destinationFolder, &reason))
        refused = ResultDestinationUnavailable;
    // A dry run writes nothing, not even the destination's folders.
    else if (!dryRun && !PrepareDestinationFolder(destinationFolder, &reason))
        refused = ResultDestinationNotWritable;
    if (refused == ResultOk) return ResultOk;
    tally.Start((requestOptions.optionFlags & OptionKeepTally) != 0);
    tally.Ended(refused, reason);
    if (!reason.empty()) platform::ShowFailureReason(window, message, reason);
    return refused;
}

bool CFtpMan::Cancel() {
    cancelFlag = 1;
    if (jobThread == JobIdle) return false;
    if (IsJobThreadOf(*this)) return false;
    // Every connection of the job is closed at once: a call blocked on one
    // (a transfer, a listing, a login) fails now, and the job sees the flag.
    {
        platform::LockHolder hold(poolLock_);
        if (pool_ != nullptr) pool_->Close();
    }
    fileSystem.Disconnect();
    if (jobHandle_.Wait(cancelWaitMilliseconds_) == platform::WaitResult::TimedOut) return false;
    jobThread = JobIdle;
    return true;
}

void CFtpMan::ReachPool(ConnectionPool* pool) {
    platform::LockHolder hold(poolLock_);
    pool_ = pool;
}

ResultCode CFtpMan::GetLastResult() { return notifyTarget.result; }

// The job writes its tally before it clears the running mark.
ResultCode CFtpMan::GetJobTally(JobTally* out) {
    if (out == nullptr) return ResultInvalidArgument;
    if (jobThread != JobIdle) {
        KeptTally::Empty(out);
        return ResultBusy;
    }
    return tally.Read(out);
}

ResultCode CFtpMan::GetUncopiedFile(std::uint32_t index, UncopiedFile* file) {
    if (file == nullptr) return ResultInvalidArgument;
    if (jobThread != JobIdle) {
        KeptTally::Empty(file);
        return ResultBusy;
    }
    return tally.ReadFile(index, file);
}
