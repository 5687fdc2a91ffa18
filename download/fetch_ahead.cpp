#include "download/fetch_ahead.h"

#include <algorithm>
#include <new>
#include <utility>

#include "platform/files.h"
#include "platform/internet.h"
#include "platform/window.h"

namespace {

// How long the loop sleeps at most while another connection has its file;
// a finished fetch wakes it at once.
constexpr std::uint32_t kTakeWaitMilliseconds = 50;

// A pool's piece of work by number: the entry, and 0 for the entry whole or
// 1 + the range.
constexpr unsigned kRangeBits = 8;
constexpr std::size_t kMostRanges = (std::size_t(1) << kRangeBits) - 1;

// A first attempt that found no data connection could be opened: a pool's
// connection that meets it hands its work back, as one that cannot log in.
bool CannotOpenData(const FetchOutcome& outcome) {
    return outcome.state == FetchState::Failed &&
           outcome.failure.error == ERROR_INTERNET_CANNOT_CONNECT;
}

}  // namespace

FetchAhead::FetchAhead(ConnectionPool* pool, const WString& host, const DownloadList& list,
                       platform::StagingArea& staging, CFileSystemFtp& ownConnection,
                       const CancelFlag* cancelFlag, const FetchTuning& tuning,
                       const AnswersAhead& answers)
    : pool_(pool),
      host_(host),
      list_(list),
      staging_(staging),
      own_(ownConnection),
      cancelFlag_(cancelFlag),
      tuning_(tuning),
      answers_(answers),
      windowSize_(pool != nullptr ? kEntriesPerConnection * (1 + pool->Limit()) : 1) {
    if (pool_ != nullptr) pool_->Attach(this);
}

FetchAhead::~FetchAhead() {
    if (pool_ == nullptr) return;
    bool running = false;
    {
        platform::LockHolder hold(lock_);
        for (const Ahead& ahead : window_)
            running |= ahead.running || (ahead.ranged && ahead.ranged->running > 0);
    }
    // Nothing runs at a normal end; a fetch still running was cut short.
    if (running) pool_->Close();
    pool_->Detach(this);
}

void FetchAhead::Fill() {
    std::size_t staged = 0;
    for (;;) {
        std::size_t next;
        {
            platform::LockHolder hold(lock_);
            next = first_ + window_.size();
            if (window_.size() >= windowSize_ || next >= list_.size()) break;
        }
        // Staged here, on the loop's thread, and outside the lock: the
        // staging area is the loop's.
        Ahead ahead;
        ahead.entry = list_[next];
        // Its part may outlive the job, for a later one to resume.
        const platform::PartIdentity part{host_, ahead.entry.remotePath,
                                          FileSizeOf(ahead.entry.remoteFindData),
                                          ahead.entry.remoteFindData.ftLastWriteTime};
        if (!DecidedBeforeFetch(ahead.entry, &ahead.outcome) &&
            !staging_.Stage(ahead.entry.localPath, &ahead.file, &ahead.outcome.cause,
                            FileSizeOf(ahead.entry.remoteFindData), &part)) {
            ahead.outcome.state = FetchState::Failed;
            ahead.outcome.code = ResultDownloadFailed;
        }
        {
            platform::LockHolder hold(lock_);
            window_.push_back(std::move(ahead));
        }
        ++staged;
    }
    if (staged > 0 && pool_ != nullptr) pool_->WorkAdded(Waiting(pool_->Limit()));
}

bool FetchAhead::DecidedBeforeFetch(const DownloadEntry& entry, FetchOutcome* outcome) const {
    switch (entry.refusal.kind) {
    case Refusal::Kind::None: break;
    case Refusal::Kind::NotPlaced:
        // As a placement that fails, it changes no result code.
        outcome->state = FetchState::NotPlaceable;
        outcome->code = ResultOk;
        outcome->cause = entry.refusal.reason;
        return true;
    case Refusal::Kind::NotFetched:
        // As a file that cannot be staged fails.
        outcome->state = FetchState::Failed;
        outcome->code = ResultDownloadFailed;
        outcome->cause = entry.refusal.reason;
        return true;
    }
    // A folder in the way is not kept: placing it fails, and says so.
    std::uint64_t size;
    if (answers_.asked && platform::RefusesEveryReplace(answers_.window, answers_.message) &&
        platform::GetFileSize(entry.localPath, &size)) {
        outcome->state = FetchState::KeptUnfetched;
        outcome->code = ResultOk;
        return true;
    }
    return false;
}

void FetchAhead::Take(std::size_t index, DownloadEntry* entry, platform::StagedFile* file,
                      FetchOutcome* outcome) {
    {
        platform::LockHolder hold(lock_);
        // The entries before it were taken.
        while (!window_.empty() && first_ < index) {
            window_.pop_front();
            ++first_;
        }
        if (window_.empty()) first_ = index;
    }
    Fill();

    const FetchRoute atItsTurn{own_, host_, cancelFlag_, pool_, /*atItsTurn=*/true};
    const FetchRoute ahead{own_, host_, cancelFlag_, pool_, /*atItsTurn=*/false};
    for (;;) {
        Work work;
        bool wanted;
        {
            platform::LockHolder hold(lock_);
            if (IsSettled(At(index))) break;
            if (IsCancelled(cancelFlag_)) {
                // The connections that have it stop soon; the loop ends now
                // and leaves the file to them.
                *outcome = FetchOutcome();
                outcome->state = FetchState::Cancelled;
                return;
            }
            wanted = ClaimAtItsTurn(index, &work);
            // While other connections have the wanted file, this one
            // fetches one after it.
            if (!wanted && !ClaimUnderLock(&work)) {
                settled_.Wait(lock_, kTakeWaitMilliseconds);
                continue;
            }
        }
        Do(work, wanted ? atItsTurn : ahead, /*poolConnection=*/false);
    }
    platform::LockHolder hold(lock_);
    Ahead& taken = At(index);
    // Memory ran out on the connection that had it: the job ends as it
    // would over one connection.
    if (taken.outcome.state == FetchState::OutOfMemory) throw std::bad_alloc();
    *entry = std::move(taken.entry);
    *file = std::move(taken.file);
    *outcome = std::move(taken.outcome);
}

bool FetchAhead::IsSettled(const Ahead& ahead) const {
    return !ahead.running && !ahead.ranged && !NeedsItsTurn(ahead.outcome.state);
}

bool FetchAhead::ClaimAtItsTurn(std::size_t index, Work* work) {
    Ahead& ahead = At(index);
    if (ahead.running) return false;
    if (ahead.ranged) {
        // A range handed back by a pool's connection that could not log in
        // again gets its retry here, as a file does, even once another
        // range has failed: how the server answers that login tells the file's fate.
        std::vector<FetchRange>& ranges = ahead.ranged->ranges;
        const bool failed = RangeFailed(ranges);
        for (std::size_t r = 0; r < ranges.size(); ++r) {
            const FetchState state = ranges[r].outcome.state;
            if (ranges[r].running || !NeedsItsTurn(state)) continue;
            if (failed && state != FetchState::ResetPending) continue;
            ranges[r].running = true;
            ++ahead.ranged->running;
            *work = Work{index, r};
            return true;
        }
        return false;
    }
    if (!NeedsItsTurn(ahead.outcome.state)) return false;
    ahead.running = true;
    *work = Work{index, kWhole};
    return true;
}

bool FetchAhead::ClaimUnderLock(Work* work) {
    std::uint64_t bytesAhead = 0;
    for (std::size_t n = 0; n < window_.size(); ++n) {
        Ahead& ahead = window_[n];
        if (ahead.ranged) {
            // A file whose ranges have started is counted already: its
            // other ranges start whatever the bytes ahead.
            std::vector<FetchRange>& ranges = ahead.ranged->ranges;
            for (std::size_t r = 0; r < ranges.size() && !RangeFailed(ranges); ++r) {
                if (ranges[r].running || ranges[r].outcome.state != FetchState::Waiting) continue;
                ranges[r].running = true;
                ++ahead.ranged->running;
                *work = Work{first_ + n, r};
                return true;
            }
        } else if (!ahead.running && ahead.outcome.state == FetchState::Waiting) {
            // The wanted file always starts; the ones after it while the
            // bytes started after it stay within the bound.
            if (n > 0 && bytesAhead >= kMostBytesAhead) return false;
            ahead.running = true;
            *work = Work{first_ + n, kWhole};
            return true;
        }
        // A file decided before its fetch brings no bytes.
        if (n > 0 && ahead.outcome.state != FetchState::NotPlaceable &&
            ahead.outcome.state != FetchState::KeptUnfetched)
            bytesAhead += FileSizeOf(ahead.entry.remoteFindData);
    }
    return false;
}

std::size_t FetchAhead::Waiting(std::size_t most) {
    platform::LockHolder hold(lock_);
    std::size_t waiting = 0;
    for (const Ahead& ahead : window_) {
        if (waiting >= most) break;
        if (!ahead.ranged) {
            waiting += !ahead.running && ahead.outcome.state == FetchState::Waiting;
            continue;
        }
        for (const FetchRange& range : ahead.ranged->ranges)
            waiting += !range.running && range.outcome.state == FetchState::Waiting;
    }
    return std::min(waiting, most);
}

bool FetchAhead::Do(const Work& work, const FetchRoute& route, bool poolConnection) {
    Ahead* ahead;
    {
        // Never popped while it runs: the loop waits for it first.
        platform::LockHolder hold(lock_);
        ahead = &At(work.index);
    }
    return work.range == kWhole ? FetchWhole(*ahead, work.index, route, poolConnection)
                                : FetchRangeOf(*ahead, work.range, route, poolConnection);
}

bool FetchAhead::Pays(const Ahead& ahead) const {
    return pool_ != nullptr && pool_->Limit() > 0 && !ahead.wholeOnly &&
           ahead.outcome.state == FetchState::Waiting &&
           FileSizeOf(ahead.entry.remoteFindData) >= tuning_.rangedFrom;
}

bool FetchAhead::FetchWhole(Ahead& ahead, std::size_t index, const FetchRoute& route,
                            bool poolConnection) {
    FetchOutcome outcome;
    bool pays;
    {
        // Taken out, not copied, so that nothing is allocated here: its
        // state stays for the others to see until it comes back.
        platform::LockHolder hold(lock_);
        pays = Pays(ahead);
        outcome = std::move(ahead.outcome);
    }
    try {
        if (Work first{index, kWhole}; pays && Plan(ahead, route, &first))
            return FetchRangeOf(ahead, first.range, route, poolConnection);
        AdvanceFetch(route, ahead.entry, ahead.file, &outcome);
    } catch (const std::bad_alloc&) {
        outcome.state = FetchState::OutOfMemory;
    }
    // A pool's connection that cannot log in again is gone; the loop's own
    // connection gives the file its retry. One that cannot open a data
    // connection is gone too, the file handed back untried.
    bool kept = true;
    if (poolConnection && outcome.state == FetchState::ReconnectFailed) {
        kept = false;
        outcome.state = FetchState::ResetPending;
        outcome.code = ResultOk;
    } else if (poolConnection && CannotOpenData(outcome)) {
        kept = false;
        outcome = FetchOutcome();
    }
    {
        platform::LockHolder hold(lock_);
        ahead.outcome = std::move(outcome);
        ahead.running = false;
    }
    settled_.WakeAll();
    return kept;
}

bool FetchAhead::Plan(Ahead& ahead, const FetchRoute& route, Work* first) {
    std::vector<FetchRange> ranges;
    if (route.connection.CanFetchRanges(ahead.entry.remotePath, ahead.entry.remoteFindData))
        ranges = PlanRanges(FileSizeOf(ahead.entry.remoteFindData), pool_->Limit() + 1, tuning_);
    auto ranged = std::make_unique<Ranged>();
    {
        platform::LockHolder hold(lock_);
        if (ranges.size() < 2 || ranges.size() > kMostRanges) {
            // Fetched whole by this connection, which keeps it.
            ahead.wholeOnly = true;
            return false;
        }
        // Written at the ranges' offsets: no part of it is the file's start
        // for a later job, and nothing an earlier one left stays in it.
        ahead.file.Unresumable();
        ahead.file.Truncate();
        ranged->ranges = std::move(ranges);
        ranged->ranges[0].running = true;
        ranged->running = 1;
        ahead.ranged = std::move(ranged);
        ahead.running = false;
        first->range = 0;
    }
    pool_->WorkAdded(Waiting(pool_->Limit()));
    return true;
}

bool FetchAhead::FetchRangeOf(Ahead& ahead, std::size_t r, const FetchRoute& route,
                              bool poolConnection) {
    // Worked on out of the lock: taken out as a file's outcome is, while the
    // other connections look at the ranges' states under the lock.
    FetchRange range;
    RangesOfFile* shared;
    {
        platform::LockHolder hold(lock_);
        range = std::move(ahead.ranged->ranges[r]);
        shared = &ahead.ranged->shared;
    }
    try {
        AdvanceRange(route, ahead.entry, ahead.file, &range, shared);
    } catch (const std::bad_alloc&) {
        range.outcome.state = FetchState::OutOfMemory;
    }
    // As a file's: the loop's own connection gives the range its retry, or
    // fetches it where this one could open no data connection.
    bool kept = true;
    if (poolConnection && range.outcome.state == FetchState::ReconnectFailed) {
        kept = false;
        range.outcome.state = FetchState::ResetPending;
        range.outcome.code = ResultOk;
    } else if (poolConnection && CannotOpenData(range.outcome)) {
        kept = false;
        range.outcome = FetchOutcome();
    }
    bool settle;
    {
        platform::LockHolder hold(lock_);
        range.running = false;
        std::vector<FetchRange>& ranges = ahead.ranged->ranges;
        ranges[r] = std::move(range);
        --ahead.ranged->running;
        settle = ahead.ranged->running == 0 && RangesDone(ranges);
        // Settled by this connection, which keeps the file meanwhile.
        if (settle) ahead.running = true;
    }
    if (settle && !SettleFile(ahead, route, poolConnection)) kept = false;
    settled_.WakeAll();
    return kept;
}

bool FetchAhead::RangesDone(const std::vector<FetchRange>& ranges) {
    const bool allIn = std::all_of(ranges.begin(), ranges.end(), [](const FetchRange& range) {
        return range.outcome.state == FetchState::Fetched;
    });
    // A range handed back for its retry is owed its turn first.
    const bool owed = std::any_of(ranges.begin(), ranges.end(), [](const FetchRange& range) {
        return range.outcome.state == FetchState::ResetPending;
    });
    return allIn || (RangeFailed(ranges) && !owed);
}

bool FetchAhead::SettleFile(Ahead& ahead, const FetchRoute& route, bool poolConnection) {
    FetchOutcome outcome;
    bool kept = true;
    try {
        std::vector<FetchRange>& ranges = ahead.ranged->ranges;
        const bool allIn = !RangeFailed(ranges);
        // Every range opened the file between its own look at it and this
        // one: a file replaced meanwhile shows here.
        FetchOutcome lost;
        const bool confirmed =
            allIn && VersionConfirmed(route, ahead.entry, ahead.ranged->shared.version, &lost);
        SettleRanges(ahead.entry, ahead.file, ranges, ahead.ranged->shared, confirmed, &outcome);
        // Once whole, the copy is held against the server's hash of the file.
        if (allIn && lost.state == FetchState::Waiting)
            VerifyRanged(route, ahead.entry, ahead.file, ahead.ranged->shared.retryTaken,
                         &outcome);
        if (allIn && lost.state != FetchState::Waiting) {
            // The connection is gone: a pool's leaves the file to the loop's own.
            kept = !poolConnection;
            if (kept) outcome = std::move(lost);
        }
    } catch (const std::bad_alloc&) {
        outcome.state = FetchState::OutOfMemory;
    }
    {
        platform::LockHolder hold(lock_);
        // Whatever went wrong, a second time it comes whole.
        if (outcome.state != FetchState::Fetched) ahead.wholeOnly = true;
        ahead.outcome = std::move(outcome);
        ahead.ranged.reset();
        ahead.running = false;
    }
    settled_.WakeAll();
    return kept;
}

bool FetchAhead::Claim(std::size_t* item) noexcept {
    platform::LockHolder hold(lock_);
    Work work;
    if (!ClaimUnderLock(&work)) return false;
    *item = (work.index << kRangeBits) | (work.range == kWhole ? 0 : work.range + 1);
    return true;
}

bool FetchAhead::Run(std::size_t item, CFileSystemFtp& connection) noexcept {
    const std::size_t slot = item & kMostRanges;
    const Work work{item >> kRangeBits, slot == 0 ? kWhole : slot - 1};
    return Do(work, FetchRoute{connection, host_, cancelFlag_, nullptr, /*atItsTurn=*/false},
              /*poolConnection=*/true);
}
