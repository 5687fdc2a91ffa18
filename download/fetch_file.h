// Fetching one file of the download list into its staged file: the first
// attempt, and after a dropped connection one reconnect and one retry.
#ifndef FTPMAN_DOWNLOAD_FETCH_FILE_H
#define FTPMAN_DOWNLOAD_FETCH_FILE_H

#include "collect/download_list.h"
#include "filesystem/file_system_ftp.h"
#include "platform/staging.h"

// Where one file's fetch stands, and how it ended.
struct FetchOutcome {
    ResultCode code = ResultOk;  // ResultOk, ResultFileTimeFailed or ResultDownloadFailed
    WString cause;               // the reason for a failure in words
    ClientFailure failure;       // what the client said when the first attempt failed
    // The first attempt met a dropped connection and no retry has run yet.
    bool resetPending = false;
    // The reconnect before the retry failed with this code: the job ends with it.
    ResultCode reconnectCode = ResultOk;
    bool retried = false;    // `code` is the retry's, after a reconnect
    bool cancelled = false;  // a cancel came before the retry
};

// Takes the fetch of `entry` into `file` as far as it goes over
// `connection`: the first attempt unless a reset is pending; after a reset
// (then or before), a reconnect to `host` and the retry. A cancel seen
// before the reconnect or the retry stops it.
void FetchWithOneRetry(CFileSystemFtp& connection, const WString& host, const DownloadEntry& entry,
                       platform::StagedFile& file, const CancelFlag* cancelFlag,
                       FetchOutcome* outcome);

// Fetches one file a second time after a reconnect: after the part the
// first attempt left in `file` where that part still belongs to the file on
// the server and the server can restart there, else from the start of
// `file` emptied. ResultOk, ResultFileTimeFailed or ResultDownloadFailed,
// with the reason for a failure in `*cause`.
ResultCode RetryGetFile(CFileSystemFtp& fileSystem, const DownloadEntry& entry,
                        platform::StagedFile& file, WString* cause);

// Sets the last-write time of `file` to the record's: ResultOk or
// ResultFileTimeFailed.
ResultCode SetLocalFileTime(platform::StagedFile& file, const WIN32_FIND_DATAW& findRecord);

#endif
