#include "filesystem/connection_pool.h"

#include <new>

namespace {

// How long an idle connection sleeps before it looks again for work or a
// cancel; work that is added wakes it at once.
constexpr std::uint32_t kIdleWaitMilliseconds = 50;

}  // namespace

ConnectionPool::ConnectionPool(const WString& host, unsigned extra, const CancelFlag* cancelFlag,
                               std::uint32_t connectWaitMilliseconds,
                               const platform::ConnectSettings& settings)
    : host_(host), cancelFlag_(cancelFlag) {
    // Everything is allocated before the first thread starts, so that a
    // failure here leaves no thread behind on a pool that never was.
    workers_.reserve(extra);
    for (unsigned n = 0; n < extra; ++n) {
        workers_.push_back(std::make_unique<Worker>(this, connectWaitMilliseconds));
        workers_.back()->connection.UseSettings(settings);
    }
    try {
        for (auto& worker : workers_) {
            platform::LockHolder hold(lock_);
            // A thread that cannot start is one connection fewer.
            if (worker->thread.Start(WorkerThreadProc, worker.get())) ++working_;
        }
    } catch (...) {
        Stop();
        throw;
    }
}

ConnectionPool::~ConnectionPool() { Stop(); }

void ConnectionPool::Stop() noexcept {
    Close();
    // Each thread ends soon after its connection is closed: a fetch or a
    // listing fails at once, and a connect in progress gives up.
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
        if (Stopping()) return;
    }
    // Refused (a limit of clients per address, 421, 530) or timed out: the
    // job goes on without this one.
    if (worker.connection.Connect(host_) != ResultOk) return;

    for (;;) {
        WorkSource* source;
        std::uint64_t seen;
        {
            platform::LockHolder hold(lock_);
            while (source_ == nullptr) {
                if (ToEnd()) return;
                workAdded_.Wait(lock_, kIdleWaitMilliseconds);
            }
            if (ToEnd()) return;
            source = source_;
            seen = workAddedCount_;
            ++inSource_;
        }
        std::size_t item;
        const bool claimed = source->Claim(&item);
        const bool kept = !claimed || source->Run(item, worker.connection);
        platform::LockHolder hold(lock_);
        --inSource_;
        workDone_.WakeAll();
        if (!kept) return;
        // Nothing to do, and nothing added since it looked: it waits.
        if (!claimed && seen == workAddedCount_ && !Stopping())
            workAdded_.Wait(lock_, kIdleWaitMilliseconds);
    }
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

void ConnectionPool::Attach(WorkSource* source) {
    platform::LockHolder hold(lock_);
    // The work of the source before ends first: that one may go at once.
    source_ = nullptr;
    while (inSource_ > 0) workDone_.Wait(lock_, kIdleWaitMilliseconds);
    source_ = source;
    ++workAddedCount_;
    workAdded_.WakeAll();
}

void ConnectionPool::Detach(WorkSource* source) {
    platform::LockHolder hold(lock_);
    if (source_ != source) return;
    source_ = nullptr;
    while (inSource_ > 0) workDone_.Wait(lock_, kIdleWaitMilliseconds);
}

void ConnectionPool::WorkAdded(std::size_t count) {
    if (count == 0) return;
    platform::LockHolder hold(lock_);
    ++workAddedCount_;
    if (count > 1)
        workAdded_.WakeAll();
    else
        workAdded_.WakeOne();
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
    if (working_ == 0 || Stopping()) return false;
    const unsigned before = working_;
    ++toRetire_;
    workAdded_.WakeAll();
    while (working_ >= before && !Stopping()) workDone_.Wait(lock_, kIdleWaitMilliseconds);
    // One may have ended on its own meanwhile: then none more is asked to.
    if (toRetire_ > 0) --toRetire_;
    return working_ < before;
}
