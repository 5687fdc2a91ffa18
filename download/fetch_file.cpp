#include "download/fetch_file.h"

#include <string>

#include "platform/internet.h"
#include "platform/strings.h"

namespace {

WString Number(std::uint64_t value) { return platform::WideFromUtf8(std::to_string(value)); }

// What one transfer into the staged file gave.
enum class Got { Whole, Failed, NoSpace, Reset, Broken };

// Fetches the entry's file through the file system into `file`; with
// `resume` only what follows the part `file` holds, where the server can
// restart there. A transfer that ended before the listed size is a failed
// fetch; more than listed is fine, the file may have grown. A resumed one
// must end at exactly the listed size: a server that took the restart and
// sent from the start anyway made something else.
Got Transfer(CFileSystemFtp& fileSystem, const DownloadEntry& entry, platform::StagedFile& file,
             bool resume, ClientFailure* failure, WString* cause) {
    std::uint64_t startedAt = 0;
    bool got = resume ? fileSystem.ResumeFile(entry.remotePath, file, &startedAt, failure)
                      : fileSystem.FetchFile(entry.remotePath, file, failure);
    if (!got) {
        *cause = file.WriteFailure();
        if (file.OutOfSpace()) return Got::NoSpace;
        if (cause->empty()) *cause = DescribeClientFailure(*failure);
        if (failure->error == ERROR_INTERNET_CONNECTION_RESET) return Got::Reset;
        // An earlier call left the connection unusable: this one never
        // reached the server.
        if (failure->error == ERROR_INTERNET_CONNECTION_ABORTED) return Got::Broken;
        return Got::Failed;
    }
    const std::uint64_t listed = FileSizeOf(entry.remoteFindData);
    std::uint64_t fetched = 0;
    if (!file.Size(&fetched)) {
        *cause = WS("the size of the fetched file cannot be told");
        return Got::Failed;
    }
    if (fetched < listed) {
        *cause = WS("the transfer ended after ") + Number(fetched) + WS(" of ") + Number(listed) +
                 WS(" bytes");
        return Got::Failed;
    }
    if (startedAt > 0 && fetched != listed) {
        *cause = WS("the server resumed the transfer at byte ") + Number(startedAt) +
                 WS(" but sent ") + Number(fetched - startedAt) + WS(" bytes of a file listed at ") +
                 Number(listed);
        return Got::Failed;
    }
    return Got::Whole;
}

// A fetched file is stamped; one whose time cannot be set is still placed.
void Fetched(const DownloadEntry& entry, platform::StagedFile& file, FetchOutcome* outcome) {
    outcome->state = FetchState::Fetched;
    outcome->code = SetLocalFileTime(file, entry.remoteFindData);
    outcome->cause = outcome->code == ResultOk ? WString()
                                               : WString(WS("its last-write time could not be set"));
}

// A failed fetch leaves no part behind that takes room another file needs.
void Dropped(platform::StagedFile& file, FetchState state, FetchOutcome* outcome) {
    outcome->state = state;
    outcome->code = ResultDownloadFailed;
    if (file.IsOpen()) file.Truncate();
}

// The first attempt, or at its turn the attempt afresh of one that found
// the disk full ahead of its turn.
void Attempt(const FetchRoute& route, const DownloadEntry& entry, platform::StagedFile& file,
             FetchOutcome* outcome) {
    switch (Transfer(route.connection, entry, file, /*resume=*/false, &outcome->failure,
                     &outcome->cause)) {
    case Got::Whole: Fetched(entry, file, outcome); return;
    case Got::Failed: Dropped(file, FetchState::Failed, outcome); return;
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
    // server now describes otherwise, is not a part of this file; a file
    // listed without a size has nothing to hold the result against.
    bool resume = file.IsOpen() && file.Size(&part) && part > 0 && listed > 0 && part <= listed &&
                  fileSystem.CheckRemoteFile(entry.remotePath, entry.remoteFindData) !=
                      platform::RemoteFileState::Changed;
    ClientFailure failure;
    for (;;) {
        if (!resume && (!file.IsOpen() || !file.Truncate())) {
            outcome->cause = WS("the staged file cannot be emptied for a second attempt");
            break;
        }
        Got got = Transfer(fileSystem, entry, file, resume, &failure, &outcome->cause);
        if (got == Got::Whole) {
            // After a reconnect, a file whose time cannot be set is not placed.
            Fetched(entry, file, outcome);
            if (outcome->code != ResultOk) outcome->state = FetchState::RetryFailed;
            return;
        }
        std::uint64_t size = 0;
        // Only a resumed transfer that arrived whole but wrong starts again.
        if (!resume || got != Got::Failed || !file.Size(&size) || size < listed) break;
        resume = false;
    }
    Dropped(file, FetchState::RetryFailed, outcome);
}

}  // namespace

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
            if (IsCancelled(route.cancelFlag)) {
                outcome->state = FetchState::Cancelled;
                return;
            }
            ResultCode reconnected = ConnectAgain(route);
            if (reconnected != ResultOk) {
                outcome->state = FetchState::ReconnectFailed;
                outcome->code = reconnected;
                return;
            }
            Attempt(route, entry, file, outcome);
            if (outcome->state == FetchState::Waiting) Dropped(file, FetchState::Failed, outcome);
        }
    }
    if (outcome->state != FetchState::ResetPending) return;

    // The peer dropped the connection: one reconnect, one more attempt.
    if (IsCancelled(route.cancelFlag)) {
        outcome->state = FetchState::Cancelled;
        return;
    }
    ResultCode reconnected = ConnectAgain(route);
    if (reconnected != ResultOk) {
        outcome->state = FetchState::ReconnectFailed;
        outcome->code = reconnected;
        return;
    }
    // A cancel that came while reconnecting is seen before the retry.
    if (IsCancelled(route.cancelFlag)) {
        outcome->state = FetchState::Cancelled;
        return;
    }
    Retry(route, entry, file, outcome);
}

ResultCode SetLocalFileTime(platform::StagedFile& file, const WIN32_FIND_DATAW& findRecord) {
    return file.SetLastWriteTime(findRecord.ftLastWriteTime) ? ResultOk : ResultFileTimeFailed;
}
