#include "download/download_files.h"

#include <string>

#include "collect/find_record.h"
#include "platform/internet.h"
#include "platform/placement.h"
#include "platform/strings.h"
#include "platform/window.h"

namespace {

constexpr WCHAR kKeptUnasked[] =
    WS("the file already there was kept: nobody could be asked whether to replace it");

bool IsCancelled(const CancelFlag* cancelFlag) {
    return cancelFlag != nullptr && cancelFlag->load() != 0;
}

WString Number(std::uint64_t value) { return platform::WideFromUtf8(std::to_string(value)); }

// Fetches the entry's file through the file system into `file` and stamps
// it; with `resume` only what follows the part `file` holds, where the server
// can restart there. A transfer that ended before the listed size is a failed
// fetch; more than listed is fine, the file may have grown. `failure`
// receives what the client said when the fetch itself failed, `cause` the
// reason in words.
ResultCode GetFile(CFileSystemFtp& fileSystem, const DownloadEntry& entry,
                   platform::StagedFile& file, bool resume, ClientFailure* failure,
                   WString* cause) {
    std::uint64_t startedAt = 0;
    bool got = resume ? fileSystem.ResumeFile(entry.remotePath, file, &startedAt, failure)
                      : fileSystem.FetchFile(entry.remotePath, file, failure);
    if (!got) {
        *cause = file.WriteFailure();
        if (cause->empty()) *cause = DescribeClientFailure(*failure);
        return ResultDownloadFailed;
    }
    const std::uint64_t listed = FileSizeOf(entry.remoteFindData);
    std::uint64_t fetched = 0;
    if (!file.Size(&fetched)) {
        *cause = WS("the size of the fetched file cannot be told");
        return ResultDownloadFailed;
    }
    if (fetched < listed) {
        *cause = WS("the transfer ended after ") + Number(fetched) + WS(" of ") + Number(listed) +
                 WS(" bytes");
        return ResultDownloadFailed;
    }
    ResultCode stamped = SetLocalFileTime(file, entry.remoteFindData);
    if (stamped != ResultOk) *cause = WS("its last-write time could not be set");
    return stamped;
}

// What one call of the loop keeps: the staging of its files, and what it
// tells the host and the job.
class Loop {
public:
    Loop(const DownloadOptions& options, const WString& destination, CFileSystemFtp& fileSystem,
         NotifyTarget& notifyTarget, DownloadReport& report)
        : staging_(destination),
          fileSystem_(fileSystem),
          notifyTarget_(notifyTarget),
          report_(report),
          noConfirmation_(options.overwriteMode == OverwriteAlways) {}

    // Stages and fetches the entry into `file`.
    ResultCode Fetch(const DownloadEntry& entry, platform::StagedFile* file,
                     ClientFailure* failure, WString* cause) {
        if (!staging_.Stage(entry.localPath, FileNameOf(entry.remoteFindData), file, cause))
            return ResultDownloadFailed;
        return GetFile(fileSystem_, entry, *file, /*resume=*/false, failure, cause);
    }

    // The entry's code becomes the running result, and its reason the job's.
    void Record(const DownloadEntry& entry, ResultCode code, const WString& cause) {
        runningResult_ = code;
        report_.failureReason = code == ResultOk ? WString() : entry.remotePath + WS(": ") + cause;
    }

    // A reconnect failed with `code`: the loop ends with it.
    ResultCode ReconnectFailed(const DownloadEntry& entry, const WString& cause, ResultCode code) {
        NotFetched(entry, cause);
        report_.failureReason = WS("connecting again after the server dropped the connection failed");
        if (code == ResultConnectFailed)
            report_.failureReason += WS(": ") + DescribeClientFailure(fileSystem_.ConnectFailure());
        return code;
    }

    void NotFetched(const DownloadEntry& entry, const WString& cause) {
        platform::ReportFileNotFetched(notifyTarget_.window, notifyTarget_.message,
                                       entry.remotePath, entry.localPath, cause);
    }

    void Place(platform::StagedFile& file, const DownloadEntry& entry) {
        switch (platform::PlaceFile(notifyTarget_.window, notifyTarget_.message, file,
                                    entry.localPath, noConfirmation_)) {
        case platform::PlaceOutcome::Placed:
            ++report_.copied;
            break;
        case platform::PlaceOutcome::NotPlaced:
            break;
        case platform::PlaceOutcome::KeptUnasked:
            NotFetched(entry, kKeptUnasked);
            break;
        }
    }

    ResultCode Result() const { return runningResult_; }

private:
    platform::StagingArea staging_;
    CFileSystemFtp& fileSystem_;
    NotifyTarget& notifyTarget_;
    DownloadReport& report_;
    const bool noConfirmation_;
    ResultCode runningResult_ = ResultOk;
};

}  // namespace

ResultCode DownloadFiles(const WString& host, const DownloadOptions& options,
                         const WString& destination, const DownloadList& downloadList,
                         const CancelFlag* cancelFlag, CFileSystemFtp& fileSystem,
                         NotifyTarget& notifyTarget, DownloadReport* report) {
    DownloadReport ignored;
    if (report == nullptr) report = &ignored;
    *report = DownloadReport();
    Loop loop(options, destination, fileSystem, notifyTarget, *report);
    const std::int32_t count = std::int32_t(downloadList.size());
    std::int32_t progressSum = 0;

    for (const DownloadEntry& entry : downloadList) {
        if (IsCancelled(cancelFlag)) return ResultCancelled;

        platform::StagedFile file;
        ClientFailure failure;
        WString cause;
        ResultCode code = loop.Fetch(entry, &file, &failure, &cause);
        loop.Record(entry, code, cause);

        // A staged file that is not placed goes with `file`.
        if (IsCancelled(cancelFlag)) return ResultCancelled;

        // The peer dropped the connection: one reconnect, one more attempt.
        if (code != ResultOk && failure.error == ERROR_INTERNET_CONNECTION_RESET) {
            ResultCode reconnected = fileSystem.Connect(host);
            if (reconnected != ResultOk) return loop.ReconnectFailed(entry, cause, reconnected);
            // A cancel that came while reconnecting is seen before the retry.
            if (IsCancelled(cancelFlag)) return ResultCancelled;
            code = RetryGetFile(fileSystem, entry, file, &cause);
            loop.Record(entry, code, cause);
            if (code != ResultOk) {
                loop.NotFetched(entry, cause);
                return code;
            }
        }

        // A failed fetch may have left part of a file: it never replaces one.
        if (code == ResultDownloadFailed)
            loop.NotFetched(entry, cause);
        else
            loop.Place(file, entry);

        progressSum += 100;
        PostProgress(notifyTarget, progressSum / count);
    }
    return loop.Result();
}

ResultCode RetryGetFile(CFileSystemFtp& fileSystem, const DownloadEntry& entry,
                        platform::StagedFile& file, WString* cause) {
    std::uint64_t part = 0;
    // An empty part saves nothing; one longer than listed, or a file the
    // server now describes otherwise, is not a part of this file.
    const bool resume = file.IsOpen() && file.Size(&part) && part > 0 &&
                        part <= FileSizeOf(entry.remoteFindData) &&
                        fileSystem.CheckRemoteFile(entry.remotePath, entry.remoteFindData) !=
                            platform::RemoteFileState::Changed;
    if (!resume && (!file.IsOpen() || !file.Truncate())) {
        *cause = WS("the staged file cannot be emptied for a second attempt");
        return ResultDownloadFailed;
    }
    ClientFailure failure;
    return GetFile(fileSystem, entry, file, resume, &failure, cause);
}

ResultCode SetLocalFileTime(platform::StagedFile& file, const WIN32_FIND_DATAW& findRecord) {
    return file.SetLastWriteTime(findRecord.ftLastWriteTime) ? ResultOk : ResultFileTimeFailed;
}
