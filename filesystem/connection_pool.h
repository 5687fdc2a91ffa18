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

// Where a pool's connections take their work from. The pool calls both on
// a connection's thread and holds no lock of its own meanwhile: the source
// guards what it shares with its own lock.
class WorkSource {
public:
    virtual ~WorkSource() = default;
    // The next piece of work, by number; false when there is none now.
    virtual bool Claim(std::size_t* item) noexcept = 0;
    // Does the work over `connection` and records how it ended, whatever
    // happened. False when the connection is lost for good: its thread then
    // ends and the pool goes on with fewer.
    virtual bool Run(std::size_t item, CFileSystemFtp& connection) noexcept = 0;
};

class ConnectionPool {
public:
    // Starts `extra` connections to `host`, logging in as `settings` say.
    // They stop taking work once `cancelFlag` is set.
    ConnectionPool(const WString& host, unsigned extra, const CancelFlag* cancelFlag,
                   std::uint32_t connectWaitMilliseconds = CFileSystemFtp::kConnectWaitMilliseconds,
                   const platform::ConnectSettings& settings = platform::ConnectSettings());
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
    // Any thread, with or without the source's lock: new work, for as many
    // idle connections.
    void WorkAdded(std::size_t count);

    // How many connections are logged in or still logging in.
    unsigned Working();
    // Ends one connection as soon as it is between two pieces of work, and
    // waits until one has ended: its place at the server goes to another
    // login. False when none is left, or on a cancel or a close.
    bool RetireOne();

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
    // Under lock_: whether the worker is to end before its next piece of work.
    bool ToEnd();
    bool Stopping() const;
    // Closes everything and waits for every thread that started.
    void Stop() noexcept;

    WString host_;
    const CancelFlag* cancelFlag_;
    std::vector<std::unique_ptr<Worker>> workers_;
    // Guards what follows; never held while a source is called.
    platform::Lock lock_;
    platform::Condition workAdded_;  // idle connections wait on it
    platform::Condition workDone_;   // Attach, Detach and RetireOne wait on it
    WorkSource* source_ = nullptr;
    std::uint64_t workAddedCount_ = 0;  // how often work was added: a wake is never lost
    unsigned inSource_ = 0;  // connections in a call of the source
    unsigned working_ = 0;   // threads that have not ended
    unsigned toRetire_ = 0;  // connections asked to end
    bool closed_ = false;
};

#endif
