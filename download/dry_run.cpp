#include "download/dry_run.h"

#include "platform/files.h"

namespace {

// What the job would do with a file bound for `localPath`: it looks, and
// touches nothing.
std::uint32_t WouldDo(const DownloadOptions& options, const WString& localPath) {
    FILETIME lastWrite;
    if (!platform::GetLastWriteTime(localPath, &lastWrite)) return FileWouldFetch;
    return options.overwriteMode == OverwriteAlways ? FileWouldReplace : FileWouldAsk;
}

}  // namespace

ResultCode DryRunFiles(const DownloadOptions& options, const DownloadList& downloadList,
                       const CancelFlag* cancelFlag, NotifyTarget& notifyTarget) {
    const std::int32_t count = std::int32_t(downloadList.size());
    std::int32_t progressSum = 0;
    for (const DownloadEntry entry : downloadList) {
        if (IsCancelled(cancelFlag)) return ResultCancelled;
        // A name the local system cannot hold is told as the job would tell it.
        const bool placeable = entry.localNameProblem.empty();
        notifyTarget.fileReports.Tell(
            placeable ? WouldDo(options, entry.localPath) : UncopiedNotPlaced, ResultOk,
            entry.remotePath, entry.localPath, FileSizeOf(entry.remoteFindData),
            entry.localNameProblem);
        progressSum += 100;
        PostProgress(notifyTarget, progressSum / count);
    }
    return ResultOk;
}
