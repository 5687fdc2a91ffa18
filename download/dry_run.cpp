#include "download/dry_run.h"

#include "platform/files.h"

namespace {

// What the job would do with a file bound for `localPath`: it looks, and
// touches nothing.
std::uint32_t WouldDo(const DownloadOptions& options, const WString& localPath) {
    FILETIME lastWrite;
    // Only the lookup's success matters, not the time: any failure counts as no file there.
    if (!platform::GetLastWriteTime(localPath, &lastWrite)) return FileWouldFetch;
    return options.overwriteMode == OverwriteAlways ? FileWouldReplace : FileWouldAsk;
}

}  // namespace

ResultCode DryRunFiles(const DownloadOptions& options, const DownloadList& downloadList,
                       const CancelFlag* cancelFlag, NotifyTarget& notifyTarget,
                       bool removesSource) {
    const std::int32_t count = std::int32_t(downloadList.size());
    std::int32_t progressSum = 0;
    for (std::size_t index = 0; index < downloadList.size(); ++index) {
        if (IsCancelled(cancelFlag)) return ResultCancelled;
        const DownloadEntry entry = downloadList[index];
        // A file the job names without fetching it is told as the job would tell it.
        const Refusal& refusal = entry.refusal;
        const bool notFetched = refusal.kind == Refusal::Kind::NotFetched;
        notifyTarget.fileReports.Tell(
            !refusal.Refused() ? WouldDo(options, entry.localPath)
            : notFetched       ? UncopiedNotFetched
                               : UncopiedNotPlaced,
            notFetched ? ResultDownloadFailed : ResultOk, entry.remotePath, entry.localPath,
            FileSizeOf(entry.remoteFindData), refusal.reason);
        if (removesSource && !refusal.Refused())
            notifyTarget.fileEvents.Tell(FileEventWouldRemove, entry.remotePath,
                                         FileSizeOf(entry.remoteFindData));
        progressSum += 100;
        PostProgress(notifyTarget, progressSum / count);
    }
    return ResultOk;
}
