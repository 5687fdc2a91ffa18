#include "download/fetch_ahead.h"

#include <new>
#include <utility>

namespace {

// How long the loop sleeps at most while another connection has its file;
// a finished fetch wakes it at once.
constexpr std::uint32_t kTakeWaitMilliseconds = 50;

}  // namespace

FetchAhead::FetchAhead(ConnectionPool* pool, const WString& host, const DownloadList& list,
                       platform::StagingArea& staging, CFileSystemFtp& ownConnection,
                       const CancelFlag* cancelFlag)
    : pool_(pool),
      host_(host),
      list_(list),
      staging_(staging),
      own_(ownConnection),
      cancelFlag_(cancelFlag),
      windowSize_(pool != nullptr ? kEntriesPerConnection * (1 + pool->Limit()) : 1) {
    if (pool_ != nullptr) pool_->Attach(this);
}

FetchAhead::~FetchAhead() {
    if (pool_ == nullptr) return;
    bool running = false;
    {
        platform::LockHolder hold(lock_);
        for (const Ahead& ahead : window_) running |= ahead.running;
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
        if (!staging_.Stage(ahead.entry.localPath, FileNameOf(ahead.entry.remoteFindData),
                            &ahead.file, &ahead.outcome.cause)) {
            ahead.outcome.state = FetchState::Failed;
            ahead.outcome.code = ResultDownloadFailed;
        }
        {
            platform::LockHolder hold(lock_);
            window_.push_back(std::move(ahead));
        }
        ++staged;
    }
    // The pool sizes itself by all that waits, not one file at a time.
    if (pool_ != nullptr) pool_->WorkAdded(staged);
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

    FetchRoute atItsTurn{own_, host_, cancelFlag_, pool_, /*atItsTurn=*/true};
    FetchRoute ahead{own_, host_, cancelFlag_, pool_, /*atItsTurn=*/false};
    for (;;) {
        Ahead* run;
        bool wantedRuns;
        {
            platform::LockHolder hold(lock_);
            Ahead& wanted = At(index);
            if (!wanted.running && !NeedsItsTurn(wanted.outcome.state)) break;
            wantedRuns = !wanted.running;
            if (wantedRuns) {
                run = &wanted;
            } else if (IsCancelled(cancelFlag_)) {
                // The connection that has it stops soon; the loop ends now
                // and leaves the file to it.
                *outcome = FetchOutcome();
                outcome->state = FetchState::Cancelled;
                return;
            } else if (std::size_t later; ClaimUnderLock(&later)) {
                // While another connection has the wanted file, this one
                // fetches one after it.
                run = &At(later);
            } else {
                settled_.Wait(lock_, kTakeWaitMilliseconds);
                continue;
            }
            run->running = true;
        }
        Fetch(*run, wantedRuns ? atItsTurn : ahead, /*poolConnection=*/false);
    }
    platform::LockHolder hold(lock_);
    Ahead& wanted = At(index);
    // Memory ran out on the connection that had it: the job ends as it
    // would over one connection.
    if (wanted.outcome.state == FetchState::OutOfMemory) throw std::bad_alloc();
    *entry = std::move(wanted.entry);
    *file = std::move(wanted.file);
    *outcome = std::move(wanted.outcome);
}

bool FetchAhead::Fetch(Ahead& ahead, const FetchRoute& route, bool poolConnection) {
    FetchOutcome outcome;
    {
        platform::LockHolder hold(lock_);
        outcome = ahead.outcome;
    }
    try {
        AdvanceFetch(route, ahead.entry, ahead.file, &outcome);
    } catch (const std::bad_alloc&) {
        outcome.state = FetchState::OutOfMemory;
    }
    // A pool's connection that cannot log in again is gone; the loop's own
    // connection gives the file its retry.
    const bool kept = !poolConnection || outcome.state != FetchState::ReconnectFailed;
    if (!kept) {
        outcome.state = FetchState::ResetPending;
        outcome.code = ResultOk;
    }
    {
        platform::LockHolder hold(lock_);
        ahead.outcome = std::move(outcome);
        ahead.running = false;
    }
    settled_.WakeAll();
    return kept;
}

bool FetchAhead::ClaimUnderLock(std::size_t* item) {
    std::uint64_t bytesAhead = 0;
    for (std::size_t n = 0; n < window_.size(); ++n) {
        Ahead& ahead = window_[n];
        if (!ahead.running && ahead.outcome.state == FetchState::Waiting) {
            // The wanted file always starts; the ones after it while the
            // bytes started after it stay within the bound.
            if (n > 0 && bytesAhead >= kMostBytesAhead) return false;
            ahead.running = true;
            *item = first_ + n;
            return true;
        }
        if (n > 0) bytesAhead += FileSizeOf(ahead.entry.remoteFindData);
    }
    return false;
}

bool FetchAhead::Claim(std::size_t* item) noexcept {
    platform::LockHolder hold(lock_);
    return ClaimUnderLock(item);
}

bool FetchAhead::Run(std::size_t item, CFileSystemFtp& connection) noexcept {
    Ahead* ahead;
    {
        // Never popped while it runs: the loop waits for it first.
        platform::LockHolder hold(lock_);
        ahead = &At(item);
    }
    return Fetch(*ahead, FetchRoute{connection, host_, cancelFlag_, nullptr, /*atItsTurn=*/false},
                 /*poolConnection=*/true);
}
