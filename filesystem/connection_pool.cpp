#include "filesystem/connection_pool.h"

#include <algorithm>
#include <new>
#include <utility>

namespace {

// How long an idle connection sleeps before it looks again for work or a
// cancel; work that is added wakes it at once.
constexpr std::uint32_t kIdleWaitMilliseconds = 50;

}  // namespace

ConnectionPool::ConnectionPool(const WString& host, unsigned extra, const CancelFlag* cancelFlag,
                               std::uint32_t connectWaitMilliseconds,
                               const platform::ConnectSettings& settings)
    : host_(host), cancelFlag_(cancelFlag) {
    // Everything is allocated here, so that starting a connection later
    // needs no more than its thread.
    workers_.reserve(extra);
    platform::ConnectSettings own = settings;
    for (unsigned n = 0; n < extra; ++n) {
        workers_.push_back(std::make_unique<Worker>(this, connectWaitMilliseconds));
        own.connection = n + 2;  // in the trace: after the job's own, 1
        workers_.back()->connection.UseSettings(own);
    }
}

ConnectionPool::~ConnectionPool() { Stop(); }

void ConnectionPool::Stop() noexcept {
    Close();
    // Each thread ends soon after its connection is closed: a fetch or a
    // listing fails at once, and a connect in progress gives up. Once
    // closed, no thread is started any more.
    for (auto& worker : workers_) {
        while (worker->thread.Wait(1000) == platform::WaitResult::TimedOut) {
        }
    }
}

std::int32_t ConnectionPool::WorkerThreadProc(void* raw) {
    Worker& worker = *static_cast<Worker*>(raw);
    try {
        worker.pool->Serve(worker);
    } catch (const std::bad_alloc&) {
        // Out of memory while logging in: one connection fewer.
        platform::LockHolder hold(worker.pool->lock_);
        --worker.pool->idle_;
    }
    ConnectionPool& pool = *worker.pool;
    // Logs out, so that the server frees its place at once.
    worker.connection.Disconnect();
    platform::LockHolder hold(pool.lock_);
    --pool.working_;
    pool.workDone_.WakeAll();
    return 0;
}

void ConnectionPool::Serve(Worker& worker) {
    {
        platform::LockHolder hold(lock_);
        if (Stopping()) {
            --idle_;
            return;
        }
    }
    // Refused (a limit of clients per address, 421, 530) or timed out: the
    // job goes on without this one, and asks for no more.
    if (worker.connection.Connect(host_) != ResultOk) {
        platform::LockHolder hold(lock_);
        noMore_ = true;
        --idle_;
        return;
    }

    for (;;) {
        std::uint64_t seen;
        {
            platform::LockHolder hold(lock_);
            while (!HasSource() && !ToEnd()) workAdded_.Wait(lock_, kIdleWaitMilliseconds);
            if (!HasSource() || ToEnd()) {
                --idle_;
                return;
            }
            seen = workAddedCount_;
            --idle_;
        }
        bool claimed = false;
        const bool kept = TakeWork(worker, &claimed);
        platform::LockHolder hold(lock_);
        // Lost for good (a new login refused, no data connection): as a
        // failed login, none more are started.
        if (!kept) {
            noMore_ = true;
            return;
        }
        ++idle_;
        // Nothing to do, and nothing added since it looked: it waits.
        if (!claimed && seen == workAddedCount_ && !Stopping())
            workAdded_.Wait(lock_, kIdleWaitMilliseconds);
    }
}

bool ConnectionPool::TakeWork(Worker& worker, bool* claimed) {
    Asked asked{};
    {
        platform::LockHolder hold(lock_);
        for (std::size_t n = 0; n < kMostSources; ++n) {
            if (sources_[n].source == nullptr || sources_[n].leaving) continue;
            asked[n] = sources_[n].source;
            ++sources_[n].calls;
        }
    }
    for (WorkSource*& source : asked) {
        std::size_t item;
        if (source == nullptr || !source->Claim(&item)) continue;
        *claimed = true;
        // Only the source whose work runs stays in a call: one detached
        // meanwhile (the walk's listings, at the walk's end or a cancel)
        // never waits for a transfer of another.
        WorkSource* running = std::exchange(source, nullptr);
        EndCalls(asked);
        const bool kept = running->Run(item, worker.connection);
        EndCalls(Asked{running});
        return kept;
    }
    EndCalls(asked);
    return true;
}

void ConnectionPool::EndCalls(const Asked& asked) {
    platform::LockHolder hold(lock_);
    // A source being detached waits for these calls, so it is still here.
    for (WorkSource* source : asked) {
        if (source == nullptr) continue;
        for (Attached& attached : sources_)
            if (attached.source == source) --attached.calls;
    }
    workDone_.WakeAll();
}

bool ConnectionPool::ToEnd() {
    if (Stopping()) return true;
    if (toRetire_ == 0) return false;
    --toRetire_;
    return true;
}

bool ConnectionPool::Stopping() const {
    return closed_ || IsCancelled(cancelFlag_);
}

bool ConnectionPool::HasSource() const {
    return std::any_of(sources_.begin(), sources_.end(), [](const Attached& attached) {
        return attached.source != nullptr && !attached.leaving;
    });
}

void ConnectionPool::Attach(WorkSource* source, bool askedFirst) {
    platform::LockHolder hold(lock_);
    auto free = std::find_if(sources_.begin(), sources_.end(),
                             [](const Attached& attached) { return attached.source == nullptr; });
    if (free == sources_.end()) return;  // more sources than a job has: never
    // Those in a call of a source that moves find it by its address.
    if (askedFirst) free = std::move_backward(sources_.begin(), free, free + 1) - 1;
    *free = Attached{source, 0, false};
    ++workAddedCount_;
    workAdded_.WakeAll();
}

void ConnectionPool::Detach(WorkSource* source) {
    platform::LockHolder hold(lock_);
    auto at = std::find_if(sources_.begin(), sources_.end(),
                           [&](const Attached& attached) { return attached.source == source; });
    if (at == sources_.end()) return;
    // No connection asks it any more; those in a call of it end first.
    at->leaving = true;
    while (at->calls > 0) workDone_.Wait(lock_, kIdleWaitMilliseconds);
    // The ones after it move up: the order stays the order of attaching.
    std::move(at + 1, sources_.end(), at);
    sources_.back() = Attached{};
}

void ConnectionPool::WorkAdded(std::size_t count) {
    if (count == 0) return;
    platform::LockHolder hold(lock_);
    ++workAddedCount_;
    if (count > 1)
        workAdded_.WakeAll();
    else
        workAdded_.WakeOne();
    StartFor(count);
}

void ConnectionPool::StartFor(std::size_t count) {
    while (!noMore_ && !Stopping() && idle_ < count && started_ < workers_.size()) {
        Worker& worker = *workers_[started_];
        bool started;
        try {
            started = worker.thread.Start(WorkerThreadProc, &worker);
        } catch (const std::bad_alloc&) {
            started = false;
        }
        // A thread that cannot start is one connection fewer, and the last tried.
        if (!started) {
            noMore_ = true;
            return;
        }
        ++started_;
        ++working_;
        ++idle_;
    }
}

void ConnectionPool::Close() {
    {
        platform::LockHolder hold(lock_);
        closed_ = true;
        workAdded_.WakeAll();
        workDone_.WakeAll();
    }
    for (auto& worker : workers_) worker->connection.Disconnect();
}

unsigned ConnectionPool::Working() {
    platform::LockHolder hold(lock_);
    return working_;
}

bool ConnectionPool::RetireOne() {
    platform::LockHolder hold(lock_);
    noMore_ = true;  // the place goes to the job's own connection
    if (working_ == 0 || Stopping()) return false;
    const unsigned before = working_;
    ++toRetire_;
    workAdded_.WakeAll();
    while (working_ >= before && !Stopping()) workDone_.Wait(lock_, kIdleWaitMilliseconds);
    // One may have ended on its own meanwhile: then none more is asked to.
    if (toRetire_ > 0) --toRetire_;
    return working_ < before;
}
