#include "download/fetch_ahead.h"

#include <utility>


namespace {

// How long the loop sleeps while another connection has its file; a
// finished fetch wakes it at once.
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
      lock_(pool != nullptr ? pool->lock() : ownLock_),
      windowSize_(pool != nullptr ? kEntriesPerConnection * (1 + pool->Working()) : 1) {
    if (pool_ != nullptr) pool_->Attach(this);
}

FetchAhead::~FetchAhead() {
    if (pool_ == nullptr) return;
    bool running = false;
    {
        platform::LockHolder hold(lock_);
        for (const Ahead& ahead : window_) running |= ahead.state == State::Running;
    }
    // Nothing runs at a normal end; a fetch still running was cut short.
    if (running) pool_->Close();
    pool_->Detach(this);
}

void FetchAhead::Fill() {
    for (;;) {
        std::size_t next;
        {
            platform::LockHolder hold(lock_);
            next = first_ + window_.size();
            if (window_.size() >= windowSize_ || next >= list_.size()) return;
        }
        // Staged here, on the loop's thread, and outside the lock: the
        // staging area is the loop's.
        Ahead ahead;
        ahead.entry = list_[next];
        if (!staging_.Stage(ahead.entry.localPath, FileNameOf(ahead.entry.remoteFindData),
                            &ahead.file, &ahead.outcome.cause)) {
            ahead.outcome.code = ResultDownloadFailed;
            ahead.state = State::Done;
        }
        platform::LockHolder hold(lock_);
        window_.push_back(std::move(ahead));
        if (pool_ != nullptr) pool_->WorkAdded(1);
    }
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

    platform::LockHolder hold(lock_);
    Ahead& wanted = At(index);
    while (wanted.state != State::Done) {
        if (wanted.state == State::Ready) {
            RunOwn(wanted);
        } else if (IsCancelled(cancelFlag_)) {
            // The connection that has it stops soon; the loop ends now and
            // leaves the file to it.
            outcome->cancelled = true;
            return;
        } else if (std::size_t later; Claim(&later)) {
            // While another connection has the wanted file, this one
            // fetches one after it.
            RunOwn(At(later));
        } else {
            pool_->Wait(kTakeWaitMilliseconds);
        }
    }
    // A pool connection that lost its file and could not log in again
    // handed it back: the loop's own connection finishes it.
    if (wanted.outcome.resetPending && wanted.outcome.reconnectCode == ResultOk &&
        !wanted.outcome.cancelled)
        RunOwn(wanted);
    *entry = std::move(wanted.entry);
    *file = std::move(wanted.file);
    *outcome = std::move(wanted.outcome);
}

void FetchAhead::RunOwn(Ahead& ahead) {
    ahead.state = State::Running;
    lock_.Leave();
    try {
        FetchWithOneRetry(own_, host_, ahead.entry, ahead.file, cancelFlag_, &ahead.outcome);
    } catch (...) {
        lock_.Enter();
        ahead.state = State::Done;
        throw;
    }
    lock_.Enter();
    ahead.state = State::Done;
}

bool FetchAhead::Claim(std::size_t* item) {
    std::uint64_t bytesAhead = 0;
    for (std::size_t n = 0; n < window_.size(); ++n) {
        const Ahead& ahead = window_[n];
        if (ahead.state == State::Ready) {
            // The wanted file always starts; the ones after it while the
            // bytes started after it stay within the bound.
            if (n > 0 && bytesAhead >= kMostBytesAhead) return false;
            window_[n].state = State::Running;
            *item = first_ + n;
            return true;
        }
        if (n > 0) bytesAhead += FileSizeOf(ahead.entry.remoteFindData);
    }
    return false;
}

bool FetchAhead::Run(std::size_t item, CFileSystemFtp& connection) {
    Ahead* ahead;
    {
        // Never popped while it runs: the loop waits for it first.
        platform::LockHolder hold(lock_);
        ahead = &At(item);
    }
    FetchWithOneRetry(connection, host_, ahead->entry, ahead->file, cancelFlag_, &ahead->outcome);
    if (ahead->outcome.reconnectCode != ResultOk) {
        // This connection is gone; the loop's own gives the file its retry.
        ahead->outcome.reconnectCode = ResultOk;
        return false;
    }
    return true;
}

void FetchAhead::Finished(std::size_t item) { At(item).state = State::Done; }
