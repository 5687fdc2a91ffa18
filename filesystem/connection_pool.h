// The connections a job uses beside its first one. Each logs in as the first
// did, on a thread of its own, and then does the work a source hands out:
// listings ahead of the walk, files ahead of the download loop. A connection
// whose login fails just leaves the pool smaller; a job never depends on one.
#ifndef FTPMAN_FILESYSTEM_CONNECTION_POOL_H
#define FTPMAN_FILESYSTEM_CONNECTION_POOL_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "filesystem/file_system_ftp.h"
#include "platform/condition.h"
#include "platform/lock.h"
#include "platform/thread.h"

class ConnectionPool;

// Where a pool's connections take their work from. Claim and Finished run
// under the pool's lock, Run without it, on the connection's thread.
class WorkSource {
public:
    virtual ~WorkSource() = default;
    // The next piece of work, by number; false when there is none now.
    virtual bool Claim(std::size_t* item) = 0;
    // Does the work over `connection`. False when the connection is lost
    // for good: its thread then ends and the pool goes on with fewer.
    virtual bool Run(std::size_t item, CFileSystemFtp& connection) = 0;
    virtual void Finished(std::size_t item) = 0;
};

class ConnectionPool {
public:
    // Starts `extra` connections to `host`.
    // They stop taking work once `cancelFlag` is set.
    ConnectionPool(const WString& host, unsigned extra, const CancelFlag* cancelFlag,
                   std::uint32_t connectWaitMilliseconds = CFileSystemFtp::kConnectWaitMilliseconds);
    // Closes every connection, which frees a blocked call at once, and
    // waits for their threads.
    ~ConnectionPool();
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    const WString& Host() const { return host_; }

    // Makes `source` the one the connections take work from, once the work
    // of the one before has ended. The source calls Detach before it goes.
    void Attach(WorkSource* source);
    // Stops handing out the source's work and waits until none of it runs.
    void Detach(WorkSource* source);
    // Closes every connection: what runs fails at once, nothing more starts.
    void Close();

    // For a source and its owner: the lock that Claim and Finished run
    // under, and a wait under it, woken when a piece of work has ended.
    platform::Lock& lock() { return lock_; }
    void Wait(std::uint32_t milliseconds) { workDone_.Wait(lock_, milliseconds); }
    // Under the lock: `count` new pieces of work, for as many idle connections.
    void WorkAdded(std::size_t count) {
        if (count > 1) workAdded_.WakeAll();
        else if (count == 1) workAdded_.WakeOne();
    }

    // How many connections are logged in or still logging in.
    unsigned Working();

private:
    struct Worker {
        ConnectionPool* pool;
        CFileSystemFtp connection;
        platform::Thread thread;
        explicit Worker(ConnectionPool* owner, std::uint32_t connectWait)
            : pool(owner), connection(connectWait) {}
    };
    static std::int32_t WorkerThreadProc(void* worker);
    void Serve(Worker& worker);
    bool Stopping() const;

    WString host_;
    const CancelFlag* cancelFlag_;
    std::vector<std::unique_ptr<Worker>> workers_;
    platform::Lock lock_;
    platform::Condition workAdded_;  // idle connections wait on it
    platform::Condition workDone_;   // a source's owner, Attach and Detach wait on it
    WorkSource* source_ = nullptr;
    unsigned running_ = 0;  // pieces of the source's work being run
    unsigned working_ = 0;  // threads that have not ended
    bool closed_ = false;
};

#endif
