#include "download/download_files.h"

#include <new>

#include "collect/find_record.h"
#include "platform/files.h"
#include "platform/internet.h"
#include "platform/placement.h"
#include "platform/temp_folder.h"
#include "platform/window.h"

namespace {

constexpr WCHAR kTempPrefix[] = WS("~QVR_");
constexpr WCHAR kKeptUnasked[] =
    WS("the file already there was kept: nobody could be asked whether to replace it");

// The folder that holds the loop's temporary files: private to this user,
// made for one call and removed, with anything left in it, when it returns.
class PrivateTempFolder {
public:
    PrivateTempFolder()
        : made_(platform::CreatePrivateFolder(platform::GetTempFolder(), &path_)) {}
    ~PrivateTempFolder() {
        if (!made_) return;
        try {
            platform::RemovePrivateFolder(path_);
        } catch (const std::bad_alloc&) {
            // Out of memory for its name: the empty folder stays behind.
        }
    }
    PrivateTempFolder(const PrivateTempFolder&) = delete;
    PrivateTempFolder& operator=(const PrivateTempFolder&) = delete;

    // The temporary path for a remote file name; empty when there is no folder.
    WString PathFor(const WIN32_FIND_DATAW& record) const {
        if (!made_) return WString();
        return path_ + kTempPrefix + FileNameOf(record);
    }

private:
    WString path_;
    bool made_;
};

bool IsCancelled(const CancelFlag* cancelFlag) {
    return cancelFlag != nullptr && cancelFlag->load() != 0;
}

// Fetches `remotePath` through the file system into `tempPath` and stamps it.
// `fetchError` receives the client's error when the fetch itself failed.
ResultCode GetFile(CFileSystemFtp& fileSystem, const WString& remotePath, const WString& tempPath,
                   const WIN32_FIND_DATAW& remoteFindData, DWORD* fetchError) {
    if (!fileSystem.FetchFile(remotePath, tempPath, fetchError)) return ResultDownloadFailed;
    return SetLocalFileTime(tempPath, remoteFindData);
}

}  // namespace

ResultCode DownloadFiles(const WString& host, const DownloadOptions& options,
                         const DownloadList& downloadList, const CancelFlag* cancelFlag,
                         CFileSystemFtp& fileSystem, NotifyTarget& notifyTarget) {
    const PrivateTempFolder tempFolder;
    const std::int32_t count = std::int32_t(downloadList.size());
    const bool noConfirmation = options.overwriteMode == OverwriteAlways;
    std::int32_t progressSum = 0;
    ResultCode runningResult = ResultOk;

    for (const DownloadEntry& entry : downloadList) {
        if (IsCancelled(cancelFlag)) return ResultCancelled;

        const WString tempPath = tempFolder.PathFor(entry.remoteFindData);
        DWORD fetchError = 0;
        ResultCode code = tempPath.empty()
                              ? ResultDownloadFailed
                              : GetFile(fileSystem, entry.remotePath, tempPath,
                                        entry.remoteFindData, &fetchError);
        runningResult = code;

        if (IsCancelled(cancelFlag)) {
            platform::RemoveFile(tempPath);
            return ResultCancelled;
        }

        // The peer dropped the connection: one reconnect, one more attempt.
        if (code != ResultOk && fetchError == ERROR_INTERNET_CONNECTION_RESET) {
            ResultCode reconnected = fileSystem.Connect(host);
            if (reconnected != ResultOk) {
                platform::RemoveFile(tempPath);
                return reconnected;
            }
            // A cancel that came while reconnecting is seen before the retry.
            if (IsCancelled(cancelFlag)) {
                platform::RemoveFile(tempPath);
                return ResultCancelled;
            }
            code = RetryGetFile(fileSystem, entry.remotePath, tempPath, entry.remoteFindData);
            if (code != ResultOk) {
                platform::RemoveFile(tempPath);
                return code;
            }
            runningResult = ResultOk;
        }

        // A failed fetch may have left part of a file: it never replaces one.
        if (code != ResultDownloadFailed &&
            platform::PlaceFile(notifyTarget.window, notifyTarget.message, tempPath,
                                entry.localPath, noConfirmation) ==
                platform::PlaceOutcome::KeptUnasked)
            platform::ReportFileNotFetched(notifyTarget.window, notifyTarget.message,
                                           entry.remotePath, entry.localPath, kKeptUnasked);
        platform::RemoveFile(tempPath);

        progressSum += 100;
        PostProgress(notifyTarget, progressSum / count);
    }
    return runningResult;
}

ResultCode RetryGetFile(CFileSystemFtp& fileSystem, const WString& remotePath,
                        const WString& tempPath, const WIN32_FIND_DATAW& remoteFindData) {
    DWORD ignored = 0;
    return GetFile(fileSystem, remotePath, tempPath, remoteFindData, &ignored);
}

ResultCode SetLocalFileTime(const WString& path, const WIN32_FIND_DATAW& findRecord) {
    return platform::SetLastWriteTime(path, findRecord.ftLastWriteTime) ? ResultOk
                                                                        : ResultFileTimeFailed;
}
