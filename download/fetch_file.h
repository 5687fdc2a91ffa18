// Fetching one file of the download list into its staged file: the first
// attempt, and after a dropped connection one reconnect and one retry.
#ifndef FTPMAN_DOWNLOAD_FETCH_FILE_H
#define FTPMAN_DOWNLOAD_FETCH_FILE_H

#include "collect/download_list.h"
#include "filesystem/connection_pool.h"
#include "filesystem/file_system_ftp.h"
#include "platform/staging.h"

// Where one file's fetch stands. Only AdvanceFetch moves it on.
enum class FetchState {
    Waiting,          // not fetched yet
    Fetched,          // whole, stamped as far as it could be: the one state that is placed
    Failed,           // refused, short, unwritable: told to the host, the loop goes on
    NoSpace,          // fetched ahead of its turn, it found the disk full: fetched again at its turn
    ResetPending,     // the connection dropped: a reconnect and the file's one retry are due
    RetryFailed,      // the retry after a reconnect failed: the loop ends with `code`
    ReconnectFailed,  // logging in again failed: the loop ends with `code`
    Cancelled,        // a cancel came before the reconnect or the retry
    OutOfMemory,      // the job ends as memory exhaustion does
};

struct FetchOutcome {
    FetchState state = FetchState::Waiting;
    // ResultOk or ResultFileTimeFailed once Fetched; the failure's code once
    // Failed, RetryFailed or ReconnectFailed.
    ResultCode code = ResultOk;
    WString cause;          // the reason for a failure in words
    ClientFailure failure;  // what the client said when the first attempt failed
};

// How a fetch reaches the server.
struct FetchRoute {
    CFileSystemFtp& connection;
    const WString& host;
    const CancelFlag* cancelFlag;
    // The job's own connection yields to its reconnect the places the
    // pool's connections hold at the server; null for a pool's connection.
    ConnectionPool* yieldingPool = nullptr;
    // Whether every file before this one is placed or dropped: a disk found
    // full then is a failure, not a reason to try again later.
    bool atItsTurn = true;
};

// Moves the fetch of `entry` into `file` on as far as it goes over `route`:
// from Waiting the first attempt; from ResetPending (then or before) a
// reconnect and the retry; from NoSpace at its turn one attempt afresh.
// Settled states stay as they are. std::bad_alloc when memory ran out.
void AdvanceFetch(const FetchRoute& route, const DownloadEntry& entry, platform::StagedFile& file,
                  FetchOutcome* outcome);

// Whether the loop's own connection has more to do for it at its turn.
bool NeedsItsTurn(FetchState state);

// Sets the last-write time of `file` to the record's: ResultOk or
// ResultFileTimeFailed.
ResultCode SetLocalFileTime(platform::StagedFile& file, const WIN32_FIND_DATAW& findRecord);

#endif
