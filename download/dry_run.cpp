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
    for (std::size_t index = 0; index < downloadList.size(); ++index) {
        if (IsCancelled(cancelFlag)) return ResultCancelled;
        const DownloadEntry entry = downloadList[index];
        // A file the job would name as not fetched is told so.
        const WCHAR* refused = downloadList.RefusedReason(index);
        notifyTarget.fileReports.Tell(
            refused ? UncopiedNotFetched : WouldDo(options, entry.localPath),
            refused ? ResultDownloadFailed : ResultOk, entry.remotePath, entry.localPath,
            FileSizeOf(entry.remoteFindData), refused ? WString(refused) : WString());
        progressSum += 100;
        PostProgress(notifyTarget, progressSum / count);
    }
    return ResultOk;
}
