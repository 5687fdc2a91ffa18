// Fetching the download list: each file staged, stamped with its remote
// time, then placed at its local path.
#ifndef FTPMAN_DOWNLOAD_DOWNLOAD_FILES_H
#define FTPMAN_DOWNLOAD_DOWNLOAD_FILES_H

#include <cstdint>

#include "collect/download_list.h"
#include "collect/found_files.h"
#include "collect/ledger.h"
#include "download/fetch_ahead.h"
#include "filesystem/connection_pool.h"
#include "filesystem/file_system_ftp.h"
#include "notify/job_progress.h"
#include "notify/notify_target.h"
#include "notify/uncopied_files.h"
#include "platform/staging.h"

// What the loop tells the job beside its result.
struct DownloadReport {
    std::uint32_t copied = 0;  // files that now stand at their local paths
    WString failureReason;     // why the result is an error; empty when it is none
    // Every file that took its turn and was not copied; named when the job
    // keeps its tally (OptionKeepTally). The files after them never took theirs.
    UncopiedFiles uncopied;
};

// What becomes of a file once placed: recorded in the ledger, when the job
// has one, then, with removeSource, deleted on the server.
struct AfterPlacing {
    Ledger* ledger = nullptr;
    bool removeSource = false;
};

// The files of one job fetched ahead of the loop, and where they are staged.
// Made before the walk, so that with a pool the files found first are
// fetched while the walk lists on; nothing is placed before the loop runs.
// Discards what it holds when it goes.
class FilesAhead final : public FoundFiles {
public:
    // `destination`: the folder the walk places the local paths in. With
    // `progress`, the bytes fetched and the files done are counted there.
    // `answers`: whom to ask whether an existing file is kept before its fetch.
    FilesAhead(const WString& host, const WString& destination, const DownloadList& list,
               const CancelFlag* cancelFlag, CFileSystemFtp& fileSystem, ConnectionPool* pool,
               const FetchTuning& tuning = FetchTuning(), JobProgressReport* progress = nullptr,
               const AnswersAhead& answers = AnswersAhead());

    // The walk added a file to the list: with a pool it is fetched ahead as
    // far as the window reaches. std::bad_alloc when memory ran out.
    void FileFound() override;

    // A cancelled job leaves the parts it staged for the next job (the
    // platform's parts folder, platform/staging.h); any other end drops them.
    ~FilesAhead();

    FetchAhead& Ahead() { return ahead_; }
    JobProgressReport* Progress() const { return progress_; }
    // The job was cancelled: what is staged now stays as parts.
    void KeepParts() { staging_.KeepParts(); }

private:
    const CancelFlag* const cancelFlag_;
    const bool duringTheWalk_;
    JobProgressReport* const progress_;
    platform::StagingArea staging_;
    FetchAhead ahead_;  // after the staging: its files go first
};

// The host's window, when it takes the question ahead and a replacement
// would be asked about under `options`.
AnswersAhead AnswersAheadFor(const NotifyTarget& notifyTarget, const DownloadOptions& options);

// Fetches and places every entry in order; `destination` is the folder the
// walk placed the local paths in. The result is the last entry's (ResultOk,
// ResultFileTimeFailed or ResultDownloadFailed; ResultOk for an empty list),
// ResultCancelled, or the code of a reconnect that failed. Every file that
// could not be fetched is reported to the host's window. With a `pool`, its
// connections fetch the files after the one being placed; what the host
// sees does not change.
ResultCode DownloadFiles(const WString& host, const DownloadOptions& options,
                         const WString& destination, const DownloadList& downloadList,
                         const CancelFlag* cancelFlag, CFileSystemFtp& fileSystem,
                         NotifyTarget& notifyTarget, DownloadReport* report,
                         ConnectionPool* pool = nullptr, const FetchTuning& tuning = FetchTuning());

// The same with the files `ahead` holds, fetched ahead while the walk made
// `downloadList`, each file placed then handled as `after` says: a removal
// refused, or a ledger that cannot be written, is told to the target's file
// events and changes nothing else.
ResultCode DownloadFiles(const DownloadOptions& options, const DownloadList& downloadList,
                         const CancelFlag* cancelFlag, CFileSystemFtp& fileSystem,
                         NotifyTarget& notifyTarget, DownloadReport* report, FilesAhead& ahead,
                         const AfterPlacing& after = AfterPlacing());

#endif
