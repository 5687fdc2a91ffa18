#include "download/fetch_file.h"

#include <algorithm>
#include <string>

#include "download/listed_time.h"
#include "platform/internet.h"
#include "platform/strings.h"

namespace {

WString Number(std::uint64_t value) { return platform::WideFromUtf8(std::to_string(value)); }

// What one transfer into the staged file gave. Only a range comes out
// Unranged: the server would not give it as asked.
// Mismatch: the copy is not what the server's hash says.
enum class Got { Whole, Failed, NoSpace, Reset, Broken, Unranged, Mismatch };

WString Wide(const std::string& text) { return platform::WideFromUtf8(text); }

// Whether a whole copy passes the job's check against the server's hash:
// `*verifiedBy` names the algorithm and the hash where it was held against one. Where the
// server offers none or refused this file, the size alone stands, unless
// the job requires a hash.
Got Verified(const DownloadEntry& entry, platform::VerifyMode mode,
             const platform::FileHash& hash, WString* cause, Verification* verifiedBy) {
    verifiedBy->clear();
    if (mode == platform::VerifyMode::Off) return Got::Whole;
    if (!hash.server.empty()) {
        if (hash.copy.empty()) {
            *cause = WS("the copy's ") + Wide(hash.algorithm) + WS(" cannot be computed");
            return Got::Failed;
        }
        if (hash.server == hash.copy) {
            *verifiedBy = Verification{hash.algorithm, hash.server};
            return Got::Whole;
        }
        *cause = WS("the server's ") + Wide(hash.algorithm) + WS(" of ") + entry.remotePath +
                 WS(" is ") + Wide(hash.server) + WS(", the copy's is ") + Wide(hash.copy);
        return Got::Mismatch;
    }
    if (mode == platform::VerifyMode::Auto) return Got::Whole;
    *cause = hash.algorithm.empty()
                 ? WString(WS("it cannot be verified: the server offers no hash of a file"))
                 : WS("it cannot be verified: the server gave no ") + Wide(hash.algorithm) +
                       WS(" of it: ") + Wide(hash.refusal);
    return Got::Failed;
}

// The words for a transfer that ended at byte `at` of a file listed at `listed`.
WString EndedAfter(std::uint64_t at, std::uint64_t listed) {
    return WS("the transfer ended after ") + Number(at) + WS(" of ") + Number(listed) +
           WS(" bytes");
}

// What a failed call left: the kind of failure, with its words in `*cause`.
Got FailureOf(const platform::StagedFile& file, const ClientFailure& failure, bool noSpace,
              WString* cause) {
    *cause = file.WriteFailure();
    if (noSpace) return Got::NoSpace;
    if (cause->empty()) *cause = DescribeClientFailure(failure);
    if (failure.error == ERROR_INTERNET_CONNECTION_RESET) return Got::Reset;
    // An earlier call left the connection unusable: this one never
    // reached the server.
    if (failure.error == ERROR_INTERNET_CONNECTION_ABORTED) return Got::Broken;
    return Got::Failed;
}

// Where the listing gave the entry's time coarser than a second, the
// server is asked for it beside the transfer: `exactTime`; else nothing.
FILETIME* TimeToAsk(const DownloadEntry& entry, FILETIME* exactTime) {
    return ListedTimePrecision(entry.remoteFindData) == TimePrecision::Second ? nullptr
                                                                               : exactTime;
}

// Fetches the entry's file through the file system into `file`; with
// `resume` only what follows the part `file` holds, where the server can
// restart there. A transfer that ended before the listed size is a failed
// fetch; more than listed is fine, the file may have grown. A resumed one
// must end at exactly the listed size: a server that took the restart and
// sent from the start anyway made something else. `*exactTime` receives the
// file's time as the server gave it beside the transfer, where asked.
// With a hash asked, the whole copy is then held against the server's.
Got Transfer(CFileSystemFtp& fileSystem, const DownloadEntry& entry, platform::StagedFile& file,
             bool resume, ClientFailure* failure, WString* cause, FILETIME* exactTime,
             Verification* verifiedBy) {
    std::uint64_t startedAt = 0;
    *exactTime = FILETIME{};
    FILETIME* asked = TimeToAsk(entry, exactTime);
    const platform::VerifyMode mode = fileSystem.Settings().verify;
    platform::FileHash hash;
    platform::FileHash* hashAsked = mode == platform::VerifyMode::Off ? nullptr : &hash;
    bool got = resume ? fileSystem.ResumeFile(entry.remotePath, file, &startedAt, failure, asked,
                                              hashAsked)
                      : fileSystem.FetchFile(entry.remotePath, file, failure, asked, hashAsked);
    if (!got) return FailureOf(file, *failure, file.OutOfSpace(), cause);
    const std::uint64_t listed = FileSizeOf(entry.remoteFindData);
    std::uint64_t fetched = 0;
    if (!file.Size(&fetched)) {
        *cause = WS("the size of the fetched file cannot be told");
        return Got::Failed;
    }
    if (fetched < listed) {
        *cause = EndedAfter(fetched, listed);
        return Got::Failed;
    }
    if (startedAt > 0 && fetched != listed) {
        *cause = WS("the server resumed the transfer at byte ") + Number(startedAt) +
                 WS(" but sent ") + Number(fetched - startedAt) + WS(" bytes of a file listed at ") +
                 Number(listed);
        return Got::Failed;
    }
    return Verified(entry, mode, hash, cause, verifiedBy);
}

// Transfer, and where the copy differs from the server's hash, once more
// afresh; a second copy that differs fails the file, named.
Got TransferChecked(CFileSystemFtp& fileSystem, const DownloadEntry& entry,
                    platform::StagedFile& file, bool resume, ClientFailure* failure,
                    FetchOutcome* outcome) {
    for (;;) {
        const Got got = Transfer(fileSystem, entry, file, resume, failure, &outcome->cause,
                                 &outcome->exactTime, &outcome->verifiedBy);
        if (got != Got::Mismatch) return got;
        if (outcome->mismatchedOnce || !file.Truncate()) return Got::Failed;
        outcome->mismatchedOnce = true;
        resume = false;
    }
}

// A fetched file is stamped, with the server's exact time where it gave
// one; one whose time cannot be set is still placed.
void Fetched(const DownloadEntry& entry, platform::StagedFile& file, FetchOutcome* outcome) {
    outcome->state = FetchState::Fetched;
    WIN32_FIND_DATAW stamp = entry.remoteFindData;
    stamp.ftLastWriteTime = RefinedListedTime(stamp.ftLastWriteTime, ListedTimePrecision(stamp),
                                              outcome->exactTime);
    outcome->code = SetLocalFileTime(file, stamp);
    outcome->cause = outcome->code == ResultOk ? WString()
                                               : WString(WS("its last-write time could not be set"));
}

// A failed fetch leaves no part behind that takes room another file needs.
void Dropped(platform::StagedFile& file, FetchState state, FetchOutcome* outcome) {
    outcome->state = state;
    outcome->code = ResultDownloadFailed;
    if (file.IsOpen()) file.Truncate();
}

// Whether the `part` bytes an earlier job left in the staged file are the
// start of the file as the server has it now: no more than listed, and
// SIZE and MDTM agree with the listing (the part's record matched it).
bool PartStillFits(CFileSystemFtp& fileSystem, const DownloadEntry& entry, std::uint64_t part) {
    const std::uint64_t listed = FileSizeOf(entry.remoteFindData);
    return listed > 0 && part <= listed &&
           fileSystem.CheckRemoteFile(entry.remotePath, entry.remoteFindData) ==
               platform::RemoteFileState::Unchanged;
}

// The first attempt, or at its turn the attempt afresh of one that found
// the disk full ahead of its turn. A part an earlier job left (cancelled or
// killed) is resumed after where the version still fits, else dropped; a
// resumed transfer that comes out wrong is fetched whole at once.
void Attempt(const FetchRoute& route, const DownloadEntry& entry, platform::StagedFile& file,
             FetchOutcome* outcome) {
    std::uint64_t part = 0;
    bool resume = file.IsOpen() && file.Size(&part) && part > 0 &&
                  PartStillFits(route.connection, entry, part);
    if (part > 0 && !resume) file.Truncate();
    Got got = TransferChecked(route.connection, entry, file, resume, &outcome->failure, outcome);
    std::uint64_t size = 0;
    if (resume && got == Got::Failed && file.Size(&size) &&
        size >= FileSizeOf(entry.remoteFindData) && file.Truncate())
        got = TransferChecked(route.connection, entry, file, /*resume=*/false, &outcome->failure,
                              outcome);
    // Stopped by a cancel: what came stays, as a part for the next job.
    if (got != Got::Whole && IsCancelled(route.cancelFlag)) {
        outcome->state = FetchState::Cancelled;
        return;
    }
    switch (got) {
    case Got::Whole: Fetched(entry, file, outcome); return;
    case Got::Failed:
    case Got::Mismatch:
    case Got::Unranged: Dropped(file, FetchState::Failed, outcome); return;
    case Got::NoSpace:
        Dropped(file, route.atItsTurn ? FetchState::Failed : FetchState::NoSpace, outcome);
        return;
    case Got::Reset: outcome->state = FetchState::ResetPending; return;
    case Got::Broken: outcome->state = FetchState::Waiting; return;  // repaired by the caller
    }
}

// The job's own connection logs in again; where the server turns it away
// while the pool's connections hold places there, they give theirs up, one
// at a time, between two files.
ResultCode ConnectAgain(const FetchRoute& route) {
    ResultCode connected = route.connection.Connect(route.host);
    while (connected == ResultConnectFailed && route.yieldingPool != nullptr &&
           !IsCancelled(route.cancelFlag) && route.yieldingPool->RetireOne())
        connected = route.connection.Connect(route.host);
    return connected;
}

// Whether the job was cancelled; then `outcome` says so.
bool CancelledNow(const FetchRoute& route, FetchOutcome* outcome) {
    if (!IsCancelled(route.cancelFlag)) return false;
    outcome->state = FetchState::Cancelled;
    return true;
}

// The job's own connection logs in again, unless the job was cancelled
// first; false, with `outcome` saying which, when it was or the login failed.
bool LoggedInAgain(const FetchRoute& route, FetchOutcome* outcome) {
    if (CancelledNow(route, outcome)) return false;
    const ResultCode reconnected = ConnectAgain(route);
    if (reconnected == ResultOk) return true;
    outcome->state = FetchState::ReconnectFailed;
    outcome->code = reconnected;
    return false;
}

// The retry after a reconnect: after the part the first attempt left where
// that part still belongs to the file on the server and the server can
// restart there, else the whole file into `file` emptied. A resumed transfer
// that comes out wrong costs the part: the file is then fetched whole, still
// within its one retry.
void Retry(const FetchRoute& route, const DownloadEntry& entry, platform::StagedFile& file,
           FetchOutcome* outcome) {
    CFileSystemFtp& fileSystem = route.connection;
    const std::uint64_t listed = FileSizeOf(entry.remoteFindData);
    std::uint64_t part = 0;
    // An empty part saves nothing; one longer than listed, or a file the
    // server does not show to be the one listed (its size and exact time),
    // is not known to be a part of this file; a file listed without a size
    // has nothing to hold the result against.
    bool resume = file.IsOpen() && file.Size(&part) && part > 0 && listed > 0 && part <= listed &&
                  fileSystem.CheckRemoteFile(entry.remotePath, entry.remoteFindData) ==
                      platform::RemoteFileState::Unchanged;
    ClientFailure failure;
    for (;;) {
        if (!resume && (!file.IsOpen() || !file.Truncate())) {
            outcome->cause = WS("the staged file cannot be emptied for a second attempt");
            break;
        }
        Got got = TransferChecked(fileSystem, entry, file, resume, &failure, outcome);
        if (got == Got::Whole) {
            // After a reconnect, a file whose time cannot be set is not placed.
            Fetched(entry, file, outcome);
            if (outcome->code != ResultOk) outcome->state = FetchState::RetryFailed;
            return;
        }
        std::uint64_t size = 0;
        if (IsCancelled(route.cancelFlag)) {
            outcome->state = FetchState::Cancelled;  // the part stays for the next job
            return;
        }
        // Only a resumed transfer that arrived whole but wrong starts again.
        if (!resume || got != Got::Failed || !file.Size(&size) || size < listed) break;
        resume = false;
    }
    Dropped(file, FetchState::RetryFailed, outcome);
}

// Asks the server what the file is now, and holds it against the file's
// version.
Got CheckVersion(CFileSystemFtp& fileSystem, const DownloadEntry& entry,
                 const platform::StagedFile& file, FileVersion& version, ClientFailure* failure,
                 WString* cause) {
    platform::RemoteFileFacts facts;
    // A server that hung up after the last range was cut: the client says
    // so (12030, Broken), and it costs no retry; a reset is a reset.
    if (!fileSystem.QueryFile(entry.remotePath, &facts, failure))
        return FailureOf(file, *failure, false, cause);
    if (version.Agrees(facts, FileSizeOf(entry.remoteFindData))) return Got::Whole;
    *cause = WS("the file changed on the server while it was fetched");
    return Got::Unranged;
}

// Fetches what the range still lacks into its place in `file`, once the
// server has told the file's version again. A server that will not restart
// there, sends more than the last range holds or less than the range holds,
// or a file that changed, cannot give the file in ranges.
Got TransferRange(CFileSystemFtp& fileSystem, const DownloadEntry& entry,
                  platform::StagedFile& file, FetchRange* range, FileVersion& version,
                  ClientFailure* failure, WString* cause) {
    if (Got checked = CheckVersion(fileSystem, entry, file, version, failure, cause);
        checked != Got::Whole)
        return checked;
    std::uint64_t received = 0;
    const bool got = fileSystem.FetchRange(entry.remotePath, file, range->offset + range->got,
                                           range->length - range->got, range->last, &received,
                                           failure);
    range->got += received;
    if (!got) {
        if (failure->error == ERROR_FTPMAN_RESTART_REFUSED ||
            failure->error == ERROR_FTPMAN_RANGE_TOO_LONG)
            return Got::Unranged;
        return FailureOf(file, *failure, failure->error == ERROR_DISK_FULL, cause);
    }
    if (range->got < range->length) {
        *cause = EndedAfter(range->offset + range->got, FileSizeOf(entry.remoteFindData));
        return Got::Unranged;
    }
    return Got::Whole;
}

void Settled(FetchState state, FetchOutcome* outcome) {
    outcome->state = state;
    outcome->code = state == FetchState::Fetched ? ResultOk : ResultDownloadFailed;
}

// A range's first attempt.
void AttemptRange(const FetchRoute& route, const DownloadEntry& entry, platform::StagedFile& file,
                  FetchRange* range, FileVersion& version) {
    FetchOutcome* outcome = &range->outcome;
    switch (TransferRange(route.connection, entry, file, range, version, &outcome->failure,
                          &outcome->cause)) {
    case Got::Whole: Settled(FetchState::Fetched, outcome); return;
    case Got::Failed: Settled(FetchState::Failed, outcome); return;
    case Got::NoSpace:
        Settled(route.atItsTurn ? FetchState::Failed : FetchState::NoSpace, outcome);
        return;
    case Got::Reset: outcome->state = FetchState::ResetPending; return;
    case Got::Broken: outcome->state = FetchState::Waiting; return;  // repaired by the caller
    case Got::Unranged:
    case Got::Mismatch: Settled(FetchState::Unranged, outcome); return;
    }
}

// The range's retry after a reconnect, resumed where it stopped, unless the
// file is no longer the version its ranges learnt: then the parts fetched
// before are not parts of it, and the file comes whole, still within its
// one retry.
void RetryRange(const FetchRoute& route, const DownloadEntry& entry, platform::StagedFile& file,
                FetchRange* range, FileVersion& version) {
    FetchOutcome* outcome = &range->outcome;
    ClientFailure failure;
    switch (TransferRange(route.connection, entry, file, range, version, &failure,
                          &outcome->cause)) {
    case Got::Whole: Settled(FetchState::Fetched, outcome); return;
    case Got::Unranged: Settled(FetchState::Unranged, outcome); return;
    default: Settled(FetchState::RetryFailed, outcome); return;
    }
}

// Whether the range holds the file's first bytes rather than its own: what a
// server that takes a restart and sends from the start anyway gives.
bool SentFromTheStart(const platform::StagedFile& file, const FetchRange& range) {
    bool same = false;
    return range.offset > 0 && (!file.MatchesStart(range.offset, range.length, &same) || same);
}

}  // namespace

std::vector<FetchRange> PlanRanges(std::uint64_t size, unsigned connections,
                                   const FetchTuning& tuning) {
    constexpr std::uint64_t kAlignment = 64u << 10;
    const std::uint64_t smallest = std::max<std::uint64_t>(tuning.smallestRange, 1);
    const std::uint64_t count = std::min<std::uint64_t>(2ull * connections, size / smallest);
    std::vector<FetchRange> ranges;
    if (count < 2) return ranges;
    std::uint64_t length = (size + count - 1) / count;
    // Whole pages where ranges are large: each write stays within its own.
    if (length > kAlignment) length = (length + kAlignment - 1) / kAlignment * kAlignment;
    for (std::uint64_t offset = 0; offset < size; offset += length) {
        FetchRange range;
        range.offset = offset;
        range.length = std::min(length, size - offset);
        range.last = offset + range.length == size;
        ranges.push_back(range);
    }
    return ranges;
}

bool FileVersion::Agrees(const platform::RemoteFileFacts& facts, std::uint64_t listedSize) {
    platform::LockHolder hold(lock_);
    if (facts.sized && facts.size != listedSize) changed_ = true;
    if (!changed_ && !known_) {
        facts_ = facts;
        known_ = true;
    } else if (!changed_) {
        changed_ = facts.sized != facts_.sized || facts.size != facts_.size ||
                   FileTimeToU64(facts.time) != FileTimeToU64(facts_.time);
    }
    return !changed_;
}

FILETIME FileVersion::Time() {
    platform::LockHolder hold(lock_);
    return facts_.time;
}

void AdvanceRange(const FetchRoute& route, const DownloadEntry& entry, platform::StagedFile& file,
                  FetchRange* range, RangesOfFile* shared) {
    FetchOutcome* outcome = &range->outcome;
    std::atomic<bool>* retryTaken = &shared->retryTaken;
    if (outcome->state == FetchState::Waiting) {
        AttemptRange(route, entry, file, range, shared->version);
        if (outcome->state == FetchState::Waiting) {
            // Left out of step by an earlier call, or dropped since: a new
            // login, the same attempt. Where even that fails, the server is
            // gone, and the file is told so as one connection tells it.
            if (outcome->failure.error == ERROR_INTERNET_CONNECTION_ABORTED) {
                outcome->failure = ClientFailure{ERROR_INTERNET_CONNECTION_RESET, WString()};
                outcome->cause = DescribeClientFailure(outcome->failure);
            }
            if (!LoggedInAgain(route, outcome)) return;
            AttemptRange(route, entry, file, range, shared->version);
            if (outcome->state == FetchState::Waiting) Settled(FetchState::Failed, outcome);
        }
    }
    if (outcome->state != FetchState::ResetPending) return;

    // The file has one retry, for whichever of its ranges meets a reset first.
    if (!range->holdsRetry && retryTaken->exchange(true)) {
        Settled(FetchState::RetryFailed, outcome);
        return;
    }
    range->holdsRetry = true;
    if (!LoggedInAgain(route, outcome) || CancelledNow(route, outcome)) return;
    RetryRange(route, entry, file, range, shared->version);
}

bool VersionConfirmed(const FetchRoute& route, const DownloadEntry& entry, FileVersion& version,
                      FetchOutcome* outcome) {
    *outcome = FetchOutcome();
    platform::RemoteFileFacts facts;
    ClientFailure failure;
    bool told = route.connection.QueryFile(entry.remotePath, &facts, &failure);
    // Dropped or out of step after the last range: one new login.
    if (!told && (failure.error == ERROR_INTERNET_CONNECTION_RESET ||
                  failure.error == ERROR_INTERNET_CONNECTION_ABORTED)) {
        if (!LoggedInAgain(route, outcome)) return false;
        told = route.connection.QueryFile(entry.remotePath, &facts, &failure);
    }
    return told && version.Agrees(facts, FileSizeOf(entry.remoteFindData));
}

bool RangeFailed(const std::vector<FetchRange>& ranges) {
    return std::any_of(ranges.begin(), ranges.end(), [](const FetchRange& range) {
        return range.outcome.state != FetchState::Waiting &&
               range.outcome.state != FetchState::ResetPending &&
               range.outcome.state != FetchState::Fetched;
    });
}

void SettleRanges(const DownloadEntry& entry, platform::StagedFile& file,
                  const std::vector<FetchRange>& ranges, RangesOfFile& shared, bool confirmed,
                  FetchOutcome* outcome) {
    *outcome = FetchOutcome();
    const bool retryTaken = shared.retryTaken;
    // The first failure, by how far it ends the job: memory, a cancel, a
    // lost server, a second reset, a file that could not be had.
    for (FetchState state : {FetchState::OutOfMemory, FetchState::Cancelled,
                             FetchState::ReconnectFailed, FetchState::RetryFailed,
                             FetchState::Failed, FetchState::NoSpace}) {
        auto in = [&](const FetchRange& range) { return range.outcome.state == state; };
        // The range that met the server's reset tells what the file met.
        auto failed = std::find_if(ranges.begin(), ranges.end(), [&](const FetchRange& range) {
            return in(range) && range.holdsRetry;
        });
        // Else one whose call reached the server: a range that found its
        // connection already gone tells less than one that met the end.
        if (failed == ranges.end())
            failed = std::find_if(ranges.begin(), ranges.end(), [&](const FetchRange& range) {
                return in(range) &&
                       range.outcome.failure.error != ERROR_INTERNET_CONNECTION_ABORTED;
            });
        if (failed == ranges.end()) failed = std::find_if(ranges.begin(), ranges.end(), in);
        if (failed == ranges.end()) continue;
        *outcome = failed->outcome;
        file.Truncate();  // no part is kept that takes room another file needs
        return;
    }
    const std::uint64_t listed = FileSizeOf(entry.remoteFindData);
    std::uint64_t size = 0;
    const bool whole = std::all_of(ranges.begin(), ranges.end(), [&](const FetchRange& range) {
        return range.outcome.state == FetchState::Fetched && !SentFromTheStart(file, range);
    });
    if (!whole || !confirmed || !file.Size(&size) || size != listed) {
        // Fetched whole instead: after a reset, that is the file's retry.
        file.Truncate();
        outcome->state = retryTaken ? FetchState::ResetPending : FetchState::Waiting;
        return;
    }
    outcome->exactTime = shared.version.Time();
    Fetched(entry, file, outcome);
    // After a reconnect, a file whose time cannot be set is not placed.
    if (retryTaken && outcome->code != ResultOk) outcome->state = FetchState::RetryFailed;
}

void VerifyRanged(const FetchRoute& route, const DownloadEntry& entry, platform::StagedFile& file,
                  bool retryTaken, FetchOutcome* outcome) {
    const platform::VerifyMode mode = route.connection.Settings().verify;
    if (outcome->state != FetchState::Fetched || mode == platform::VerifyMode::Off) return;
    platform::FileHash hash;
    ClientFailure failure;
    const Got got = route.connection.HashFile(entry.remotePath, file, &hash, &failure)
                        ? Verified(entry, mode, hash, &outcome->cause, &outcome->verifiedBy)
                        : Got::Unranged;
    if (got == Got::Whole) return;
    if (got == Got::Failed) {
        Dropped(file, FetchState::Failed, outcome);
        return;
    }
    // Fetched whole instead: after a reset, that is the file's retry.
    outcome->mismatchedOnce = got == Got::Mismatch;
    outcome->verifiedBy.clear();
    file.Truncate();
    outcome->state = retryTaken ? FetchState::ResetPending : FetchState::Waiting;
}

bool NeedsItsTurn(FetchState state) {
    return state == FetchState::Waiting || state == FetchState::ResetPending ||
           state == FetchState::NoSpace;
}

void AdvanceFetch(const FetchRoute& route, const DownloadEntry& entry, platform::StagedFile& file,
                  FetchOutcome* outcome) {
    if (outcome->state == FetchState::NoSpace && route.atItsTurn) {
        outcome->state = FetchState::Waiting;
        outcome->failure = ClientFailure();
    }
    if (outcome->state == FetchState::Waiting) {
        Attempt(route, entry, file, outcome);
        // An earlier call left the connection unusable, and this one never
        // reached the server: a new login, then the same first attempt.
        if (outcome->state == FetchState::Waiting) {
            if (!LoggedInAgain(route, outcome)) return;
            Attempt(route, entry, file, outcome);
            if (outcome->state == FetchState::Waiting) Dropped(file, FetchState::Failed, outcome);
        }
    }
    if (outcome->state != FetchState::ResetPending) return;

    // The peer dropped the connection: one reconnect, one more attempt. A
    // cancel that came while reconnecting is seen before the retry.
    if (!LoggedInAgain(route, outcome) || CancelledNow(route, outcome)) return;
    Retry(route, entry, file, outcome);
}

ResultCode SetLocalFileTime(platform::StagedFile& file, const WIN32_FIND_DATAW& findRecord) {
    return file.SetLastWriteTime(findRecord.ftLastWriteTime) ? ResultOk : ResultFileTimeFailed;
}
