#include "filesystem/connection_pool.h"

#include <new>

namespace {

// How long an idle connection sleeps before it looks again for work or a
// cancel; work that is added wakes it at once.
constexpr std::uint32_t kIdleWaitMilliseconds = 50;

}  // namespace

ConnectionPool::ConnectionPool(const WString& host, unsigned extra, const CancelFlag* cancelFlag,
                               std::uint32_t connectWaitMilliseconds)
    : host_(host), cancelFlag_(cancelFlag) {
    for (unsigned n = 0; n < extra; ++n) {
        workers_.push_back(std::make_unique<Worker>(this, connectWaitMilliseconds));
        Worker& worker = *workers_.back();
        platform::LockHolder hold(lock_);
        // A thread that cannot start is one connection fewer.
        if (worker.thread.Start(WorkerThreadProc, &worker)) ++working_;
    }
}

ConnectionPool::~ConnectionPool() {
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
        // One connection fewer; the job's own connection carries on.
    }
    ConnectionPool& pool = *worker.pool;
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
        std::size_t item;
        {
            platform::LockHolder hold(lock_);
            for (;;) {
                if (Stopping()) return;
                if (source_ != nullptr && source_->Claim(&item)) break;
                workAdded_.Wait(lock_, kIdleWaitMilliseconds);
            }
            source = source_;
            ++running_;
        }
        bool kept = false;
        try {
            kept = source->Run(item, worker.connection);
        } catch (const std::bad_alloc&) {
        }
        platform::LockHolder hold(lock_);
        source->Finished(item);
        --running_;
        workDone_.WakeAll();
        if (!kept) return;
    }
}

bool ConnectionPool::Stopping() const {
    return closed_ || IsCancelled(cancelFlag_);
}

void ConnectionPool::Attach(WorkSource* source) {
    platform::LockHolder hold(lock_);
    // The work of the source before ends first: that one may go at once.
    source_ = nullptr;
    while (running_ > 0) workDone_.Wait(lock_, kIdleWaitMilliseconds);
    source_ = source;
    workAdded_.WakeAll();
}

void ConnectionPool::Detach(WorkSource* source) {
    platform::LockHolder hold(lock_);
    if (source_ != source) return;
    source_ = nullptr;
    while (running_ > 0) workDone_.Wait(lock_, kIdleWaitMilliseconds);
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
