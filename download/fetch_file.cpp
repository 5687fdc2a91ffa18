#include "download/fetch_file.h"

#include <string>

#include "platform/internet.h"
#include "platform/strings.h"

namespace {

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

}  // namespace

void FetchWithOneRetry(CFileSystemFtp& connection, const WString& host, const DownloadEntry& entry,
                       platform::StagedFile& file, const CancelFlag* cancelFlag,
                       FetchOutcome* outcome) {
    if (!outcome->resetPending) {
        outcome->code = GetFile(connection, entry, file, /*resume=*/false, &outcome->failure,
                                &outcome->cause);
        outcome->resetPending = outcome->code != ResultOk &&
                                outcome->failure.error == ERROR_INTERNET_CONNECTION_RESET;
        if (!outcome->resetPending) return;
    }
    // The peer dropped the connection: one reconnect, one more attempt.
    outcome->reconnectCode = ResultOk;
    if (IsCancelled(cancelFlag)) {
        outcome->cancelled = true;
        return;
    }
    ResultCode reconnected = connection.Connect(host);
    if (reconnected != ResultOk) {
        outcome->reconnectCode = reconnected;
        return;
    }
    // A cancel that came while reconnecting is seen before the retry.
    if (IsCancelled(cancelFlag)) {
        outcome->cancelled = true;
        return;
    }
    outcome->resetPending = false;
    outcome->retried = true;
    outcome->code = RetryGetFile(connection, entry, file, &outcome->cause);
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
