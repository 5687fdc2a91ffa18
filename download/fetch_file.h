// Fetching one file of the download list into its staged file: the first
// attempt, and after a dropped connection one reconnect and one retry; a
// big file in ranges, each over a connection of its own.
#ifndef FTPMAN_DOWNLOAD_FETCH_FILE_H
#define FTPMAN_DOWNLOAD_FETCH_FILE_H

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "collect/download_list.h"
#include "filesystem/connection_pool.h"
#include "filesystem/file_system_ftp.h"
#include "platform/internet.h"
#include "platform/lock.h"
#include "platform/staging.h"

// Where one file's fetch, or one range of it, stands. Only AdvanceFetch moves
// a file's on, AdvanceRange a range's, and SettleRanges a file's from its ranges.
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
    Unranged,         // a range the server would not give as asked: the file comes whole instead
    // Decided before any fetch, never fetched:
    NotPlaceable,     // the local system cannot hold a name of its local path (the cause)
    KeptUnfetched,    // a file stands there and the host answers no to every question already
};

// The server's hash a copy matched.
struct Verification {
    std::string algorithm;  // "SHA-256", ...; empty: checked by its size alone
    std::string hash;       // lower-case hex
    bool empty() const { return algorithm.empty(); }
    void clear() {
        algorithm.clear();
        hash.clear();
    }
};

struct FetchOutcome {
    FetchState state = FetchState::Waiting;
    // ResultOk or ResultFileTimeFailed once Fetched; the failure's code once
    // Failed, RetryFailed or ReconnectFailed.
    ResultCode code = ResultOk;
    WString cause;          // the reason for a failure in words
    ClientFailure failure;  // what the client said when the first attempt failed
    // The file's last-write time (UTC) as the server gave it beside the
    // fetch that got it, asked where the listing's was coarser than a
    // second; zero when none came: the listing's time is stamped then.
    FILETIME exactTime{};
    // The server's hash the copy was found to have; empty where it was
    // checked by its size alone.
    Verification verifiedBy;
    // A copy of it already differed from the server's hash: a second one
    // that does fails the file.
    bool mismatchedOnce = false;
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

// When a file is fetched in ranges. Tests lower the sizes.
struct FetchTuning {
    // A file at least this large is fetched in ranges where the server can
    // restart a transfer anywhere and there are connections to share it.
    std::uint64_t rangedFrom = 64u << 20;
    // No range is smaller, but the one that ends the file.
    std::uint64_t smallestRange = 16u << 20;
};

// One range of a file fetched in ranges, each over a connection of its
// own, into the file's one staged file.
struct FetchRange {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    bool last = false;        // it ends the file
    std::uint64_t got = 0;    // its bytes in the staged file so far, from `offset` on
    bool holdsRetry = false;  // it took the file's one retry
    bool running = false;     // a connection has it
    FetchOutcome outcome;     // Fetched once whole; never stamped: its exactTime is the file's
};

// A file's version while it comes in ranges: the size and the time the
// server told before the first range, held against what it tells before
// each later range, resume or retry and once all are in. Any thread.
class FileVersion {
public:
    // Whether `facts` agree with the version and with the listed size; the
    // first facts told become the version. Once one disagreed, never again.
    bool Agrees(const platform::RemoteFileFacts& facts, std::uint64_t listedSize);
    // The time the version holds; zero where the server told none.
    FILETIME Time();

private:
    platform::Lock lock_;
    bool known_ = false;
    bool changed_ = false;
    platform::RemoteFileFacts facts_;
};

// What the ranges of one file share.
struct RangesOfFile {
    std::atomic<bool> retryTaken{false};  // the file's one retry, for the first reset
    FileVersion version;
};

// The ranges of a file of `size` bytes for `connections` connections: two
// for each, so that a fast one takes more, none below the smallest range.
// One range (or none) means the file is not worth splitting.
std::vector<FetchRange> PlanRanges(std::uint64_t size, unsigned connections,
                                   const FetchTuning& tuning);

// Moves the fetch of one range on as far as it goes over `route`, as
// AdvanceFetch does a file's: from Waiting the first attempt, from
// ResetPending (then or before) a reconnect and the range resumed. A reset
// takes the file's one retry (shared by its ranges): a second one in any
// range fails the file as a second reset fails a file fetched whole. Each
// transfer is preceded by SIZE and MDTM, held against the file's version: a
// file that changed, or a range that comes back short, is Unranged. A
// connection found dropped before the transfer was asked for (the server
// hung up after the last range) is logged in again at no cost to the retry.
// The staged file is never emptied here: other ranges write into it.
// std::bad_alloc when memory ran out.
void AdvanceRange(const FetchRoute& route, const DownloadEntry& entry, platform::StagedFile& file,
                  FetchRange* range, RangesOfFile* shared);

// Once every range is in: whether the server still tells the file's
// version, asked once more (a dropped connection logged in again first).
// False when it does not, or cannot be asked; `outcome` then says
// ReconnectFailed or Cancelled where the connection is gone, else Waiting.
bool VersionConfirmed(const FetchRoute& route, const DownloadEntry& entry, FileVersion& version,
                      FetchOutcome* outcome);

// Whether a range failed, or will not come as asked: the file's fate is
// then known before the other ranges have come.
bool RangeFailed(const std::vector<FetchRange>& ranges);

// The file's outcome from its ranges, once none runs and each has come or
// the file's fate is known: Fetched and stamped when every range is whole,
// the file holds the listed size, its version was `confirmed` once all
// were in, and no range is one sent from the start instead (stamped with
// the version's exact time, as a file fetched whole would be); the first
// failure in the order of the ranges otherwise, the part emptied. A range
// the server would not give as asked, or a version not confirmed, leaves
// the file to be fetched whole, emptied: Waiting, or ResetPending once the
// file's retry was taken. May throw std::bad_alloc.
void SettleRanges(const DownloadEntry& entry, platform::StagedFile& file,
                  const std::vector<FetchRange>& ranges, RangesOfFile& shared, bool confirmed,
                  FetchOutcome* outcome);

// Once a file in ranges is Fetched: the copy held against the server's
// hash of the whole file, as a file fetched whole is. Where they differ, or
// the server cannot be asked, the file is emptied and fetched whole
// (Waiting, or ResetPending once `retryTaken`); where the job requires a
// hash and none is had, it fails. May throw std::bad_alloc.
void VerifyRanged(const FetchRoute& route, const DownloadEntry& entry, platform::StagedFile& file,
                  bool retryTaken, FetchOutcome* outcome);

// Sets the last-write time of `file` to the record's: ResultOk or
// ResultFileTimeFailed.
ResultCode SetLocalFileTime(platform::StagedFile& file, const WIN32_FIND_DATAW& findRecord);

#endif
