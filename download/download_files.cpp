#include "download/download_files.h"

#include "download/fetch_ahead.h"
#include "platform/files.h"
#include "platform/placement.h"
#include "platform/strings.h"
#include "platform/window.h"

namespace {

constexpr WCHAR kKeptUnasked[] =
    WS("the file already there was kept: nobody could be asked whether to replace it");
constexpr WCHAR kKeptDeclined[] =
    WS("the file already there was kept: the answer to the question was no");

// What one call of the loop keeps: the staging of its files, and what it
// tells the host and the job.
class Loop {
public:
    Loop(const DownloadOptions& options, CFileSystemFtp& fileSystem, NotifyTarget& notifyTarget,
         DownloadReport& report, const AfterPlacing& after)
        : fileSystem_(fileSystem),
          notifyTarget_(notifyTarget),
          report_(report),
          after_(after),
          noConfirmation_(options.overwriteMode == OverwriteAlways) {}

    // The entry's code becomes the running result, and its reason the job's.
    void Record(const DownloadEntry& entry, ResultCode code, const WString& cause) {
        // Replaces the earlier outcome instead of adding to it: when file 1 fails and file 2
        // succeeds, the result is ResultOk and the reason is empty again. The failure of file 1
        // then shows only in the tally and the reports.
        runningResult_ = code;
        report_.failureReason = code == ResultOk ? WString() : entry.remotePath + WS(": ") + cause;
    }

    // A reconnect failed with `code`: the loop ends with it.
    ResultCode ReconnectFailed(const DownloadEntry& entry, const WString& cause, ResultCode code) {
        // The entry keeps its own cause in the tally, while the job's reason, already set by
        // Record, is replaced below by one about the connection.
        NotFetched(entry, code, cause);
        report_.failureReason = WS("connecting again after the server dropped the connection failed");
        // Other codes did not come from a failed connect, so the client's failure would not
        // explain them.
        if (code == ResultConnectFailed)
            report_.failureReason += WS(": ") + DescribeClientFailure(fileSystem_.ConnectFailure());
        return code;
    }

    void NotFetched(const DownloadEntry& entry, ResultCode code, const WString& cause) {
        platform::ReportFileNotFetched(notifyTarget_.window, notifyTarget_.message,
                                       entry.remotePath, entry.localPath, cause);
        Uncopied(UncopiedNotFetched, entry, code, cause);
    }

    // Nothing was fetched: the local system cannot hold a name on its path.
    void NotPlaceable(const DownloadEntry& entry, const WString& cause) {
        platform::ShowCopyError(notifyTarget_.window, notifyTarget_.message, entry.localPath, cause);
        Uncopied(UncopiedNotPlaced, entry, ResultPlaceFailed, cause);
    }

    // Nothing was fetched: the host answers no to every question already.
    void KeptUnfetched(const DownloadEntry& entry, ResultCode code) {
        Uncopied(UncopiedKept, entry, code, kKeptDeclined);
    }

    // `code` is the entry's: a declined replacement leaves it as it was.
    // `verifiedBy`: the server's hash the copy matched; empty where its size
    // alone was checked.
    void Place(platform::StagedFile& file, const DownloadEntry& entry, ResultCode code,
               const Verification& verifiedBy) {
        WString failure;
        switch (platform::PlaceFile(notifyTarget_.window, notifyTarget_.message, file,
                                    entry.localPath, noConfirmation_, &failure)) {
        case platform::PlaceOutcome::Placed:
            ++report_.copied;
            Tell(FileCopied, entry, code, WString(),
                 verifiedBy.empty() ? WString(WS("size-only"))
                                    : platform::WideFromUtf8(verifiedBy.algorithm));
            if (Recorded(entry, verifiedBy) && after_.removeSource) RemoveSource(entry);
            break;
        case platform::PlaceOutcome::Declined:
            Uncopied(UncopiedKept, entry, code, kKeptDeclined);
            break;
        case platform::PlaceOutcome::Failed:
            Uncopied(UncopiedNotPlaced, entry, ResultPlaceFailed, failure);
            break;
        case platform::PlaceOutcome::KeptUnasked:
            platform::ReportFileNotFetched(notifyTarget_.window, notifyTarget_.message,
                                           entry.remotePath, entry.localPath, kKeptUnasked);
            Uncopied(UncopiedKept, entry, code, kKeptUnasked);
            break;
        }
    }

    ResultCode Result() const { return runningResult_; }

private:
    // Whether the placed file stands in the ledger now (or there is none).
    bool Recorded(const DownloadEntry& entry, const Verification& verifiedBy) {
        if (after_.ledger == nullptr || !after_.ledger->On()) return true;
        const std::uint64_t size = FileSizeOf(entry.remoteFindData);
        const std::uint32_t error = after_.ledger->Placed(
            entry.remotePath, size, FileTimeToU64(entry.remoteFindData.ftLastWriteTime),
            entry.localPath, platform::WideFromUtf8(verifiedBy.algorithm),
            platform::WideFromUtf8(verifiedBy.hash));
        if (error == 0) return true;
        notifyTarget_.fileEvents.Tell(
            FileEventLedgerFailed, entry.remotePath, size,
            WS("the ledger could not be written, so the file stays on the server: ") +
                platform::SystemErrorText(error));
        return false;
    }

    // Deletes the placed file on the server once the server confirms the
    // size of the copy placed; any doubt leaves it there, told.
    void RemoveSource(const DownloadEntry& entry) {
        const std::uint64_t listed = FileSizeOf(entry.remoteFindData);
        const FileEvents& events = notifyTarget_.fileEvents;
        std::uint64_t placed = 0;
        if (!platform::GetFileSize(entry.localPath, &placed)) {
            events.Tell(FileEventRemoveRefused, entry.remotePath, listed,
                        WS("the copy placed could not be measured, so the file stays on the server"));
            return;
        }
        platform::RemoteFileFacts facts;
        ClientFailure failure;
        if (!fileSystem_.QueryFile(entry.remotePath, &facts, &failure)) {
            events.Tell(FileEventRemoveRefused, entry.remotePath, listed,
                        WS("its size could not be asked, so it stays on the server: ") +
                            DescribeClientFailure(failure));
            return;
        }
        if (!facts.sized || facts.size != placed) {
            events.Tell(FileEventRemoveRefused, entry.remotePath, listed,
                        facts.sized ? WS("the server's size of it is not the size of the copy "
                                         "placed, so it stays on the server")
                                    : WS("the server does not tell its size (SIZE), so it "
                                         "stays on the server"));
            return;
        }
        if (!fileSystem_.DeleteFile(entry.remotePath, &failure)) {
            events.Tell(FileEventRemoveRefused, entry.remotePath, listed,
                        WS("the server did not delete it: ") + DescribeClientFailure(failure));
            return;
        }
        if (after_.ledger != nullptr && after_.ledger->On())
            after_.ledger->Removed(entry.remotePath, listed,
                                   FileTimeToU64(entry.remoteFindData.ftLastWriteTime),
                                   entry.localPath);
        events.Tell(FileEventRemoved, entry.remotePath, listed);
    }

    // The tally and the host's file report hear of every file from here
    // alone, so that they agree file for file.
    void Uncopied(std::uint32_t kind, const DownloadEntry& entry, ResultCode code,
                  const WString& reason) {
        report_.uncopied.Add(kind, code, entry.remotePath, entry.localPath, reason);
        Tell(kind, entry, code, reason);
    }

    void Tell(std::uint32_t outcome, const DownloadEntry& entry, ResultCode code,
              const WString& reason, const WString& verified = WString()) const {
        notifyTarget_.fileReports.Tell(outcome, code, entry.remotePath, entry.localPath,
                                       FileSizeOf(entry.remoteFindData), reason, verified);
    }

    CFileSystemFtp& fileSystem_;
    NotifyTarget& notifyTarget_;
    DownloadReport& report_;
    const AfterPlacing& after_;
    const bool noConfirmation_;
    ResultCode runningResult_ = ResultOk;
};

}  // namespace

FilesAhead::FilesAhead(const WString& host, const WString& destination, const DownloadList& list,
                       const CancelFlag* cancelFlag, CFileSystemFtp& fileSystem,
                       ConnectionPool* pool, const FetchTuning& tuning,
                       JobProgressReport* progress, const AnswersAhead& answers)
    : cancelFlag_(cancelFlag),
      duringTheWalk_(pool != nullptr),
      progress_(progress),
      staging_(destination),
      ahead_(pool, host, list, staging_, fileSystem, cancelFlag, tuning, answers) {
    if (progress_ != nullptr && progress_->Asked()) staging_.CountArrivals(progress_);
}

FilesAhead::~FilesAhead() {
    if (IsCancelled(cancelFlag_)) staging_.KeepParts();
}

void FilesAhead::FileFound() {
    // One connection lists: its files wait for the loop.
    if (duringTheWalk_) ahead_.Fill();
}

AnswersAhead AnswersAheadFor(const NotifyTarget& notifyTarget, const DownloadOptions& options) {
    return AnswersAhead{notifyTarget.window, notifyTarget.message,
                        notifyTarget.answersAhead && options.overwriteMode != OverwriteAlways};
}

ResultCode DownloadFiles(const WString& host, const DownloadOptions& options,
                         const WString& destination, const DownloadList& downloadList,
                         const CancelFlag* cancelFlag, CFileSystemFtp& fileSystem,
                         NotifyTarget& notifyTarget, DownloadReport* report, ConnectionPool* pool,
                         const FetchTuning& tuning) {
    FilesAhead ahead(host, destination, downloadList, cancelFlag, fileSystem, pool, tuning,
                     nullptr, AnswersAheadFor(notifyTarget, options));
    return DownloadFiles(options, downloadList, cancelFlag, fileSystem, notifyTarget, report,
                         ahead);
}

ResultCode DownloadFiles(const DownloadOptions& options, const DownloadList& downloadList,
                         const CancelFlag* cancelFlag, CFileSystemFtp& fileSystem,
                         NotifyTarget& notifyTarget, DownloadReport* report, FilesAhead& files,
                         const AfterPlacing& after) {
    DownloadReport ignored;
    if (report == nullptr) report = &ignored;
    *report = DownloadReport();
    report->uncopied.SetNaming((options.optionFlags & OptionKeepTally) != 0);
    Loop loop(options, fileSystem, notifyTarget, *report, after);
    FetchAhead& ahead = files.Ahead();
    const std::int32_t count = std::int32_t(downloadList.size());
    std::int32_t progressSum = 0;

    for (std::size_t index = 0; index < downloadList.size(); ++index) {
        if (IsCancelled(cancelFlag)) {
            files.KeepParts();
            return ResultCancelled;
        }

        // A staged file that is not placed goes with `file`.
        DownloadEntry entry;
        platform::StagedFile file;
        FetchOutcome outcome;
        ahead.Take(index, &entry, &file, &outcome);
        if (outcome.state == FetchState::Cancelled || IsCancelled(cancelFlag)) {
            files.KeepParts();  // before `file` goes
            return ResultCancelled;
        }
        loop.Record(entry, outcome.code, outcome.cause);
        switch (outcome.state) {
        case FetchState::Fetched:
            loop.Place(file, entry, outcome.code, outcome.verifiedBy);
            break;
        case FetchState::NotPlaceable:
            loop.NotPlaceable(entry, outcome.cause);
            break;
        case FetchState::KeptUnfetched:
            loop.KeptUnfetched(entry, outcome.code);
            break;
        case FetchState::Failed:
            // A failed fetch may have left part of a file: it never replaces one.
            loop.NotFetched(entry, outcome.code, outcome.cause);
            break;
        case FetchState::RetryFailed:
            // After a reconnect, a failed retry ends the loop.
            loop.NotFetched(entry, outcome.code, outcome.cause);
            return outcome.code;
        case FetchState::ReconnectFailed:
            return loop.ReconnectFailed(entry, outcome.cause, outcome.code);
        default:
            // Take settles every entry or throws; nothing else reaches here.
            loop.NotFetched(entry, ResultDownloadFailed, outcome.cause);
            return ResultDownloadFailed;
        }

        if (JobProgressReport* progress = files.Progress()) progress->FileDone();
        progressSum += 100;
        PostProgress(notifyTarget, progressSum / count);
    }
    return loop.Result();
}
