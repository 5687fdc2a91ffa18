// The connections a job uses beside its first one. Each logs in as the first
// did, on a thread of its own, and then does the work its sources hand out:
// listings ahead of the walk, files ahead of the download loop. Connections
// are started as work comes that no idle one takes, up to the number the job
// may use; a login that fails leaves the pool as it is, and none more are
// started: a job never depends on one.
#ifndef FTPMAN_FILESYSTEM_CONNECTION_POOL_H
#define FTPMAN_FILESYSTEM_CONNECTION_POOL_H

#include <array>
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
    // happened. False when the connection is lost for good (it cannot log
    // in again, or open a data connection): its thread then ends, the pool
    // goes on with fewer and starts none more.
    virtual bool Run(std::size_t item, CFileSystemFtp& connection) noexcept = 0;
};

class ConnectionPool {
public:
    // The most sources attached at once: the listings ahead of the walk and
    // the files fetched while it runs.
    static constexpr std::size_t kMostSources = 2;

    // A pool of at most `extra` connections to `host`, logging in as
    // `settings` say; none is started yet.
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
    // How many connections it may start.
    unsigned Limit() const { return unsigned(workers_.size()); }

    // Adds `source` to those the connections take work from, asked after
    // those attached before it, or before them when `askedFirst`. The
    // source calls Detach before it goes.
    void Attach(WorkSource* source, bool askedFirst = false);
    // Stops handing out the source's work and waits until none of it runs.
    void Detach(WorkSource* source);
    // Closes every connection: what runs fails at once, nothing more starts.
    void Close();
    // Any thread, with or without a source's lock: `count` new pieces of
    // work. Idle connections are woken for them; where too few are idle, more
    // are started, up to the limit.
    void WorkAdded(std::size_t count);

    // How many connections are logged in or still logging in.
    unsigned Working();
    // Ends one connection as soon as it is between two pieces of work, and
    // waits until one has ended: its place at the server goes to another
    // login, and no more are started. False when none is left, or on a
    // cancel or a close.
    bool RetireOne();

private:
    struct Worker {
        ConnectionPool* pool;
        CFileSystemFtp connection;
        platform::Thread thread;
        explicit Worker(ConnectionPool* owner, std::uint32_t connectWait)
            : pool(owner), connection(connectWait) {}
    };
    struct Attached {
        WorkSource* source = nullptr;
        unsigned calls = 0;    // connections in a call of it
        bool leaving = false;  // being detached: asked no more
    };
    using Asked = std::array<WorkSource*, kMostSources>;
    static std::int32_t WorkerThreadProc(void* worker);
    void Serve(Worker& worker);
    // Asks the attached sources in turn for work, and runs the first piece
    // one gives; false when the connection is lost.
    bool TakeWork(Worker& worker, bool* claimed);
    // Ends the calls of the sources in `asked`, counted when they were asked.
    void EndCalls(const Asked& asked);
    // Under lock_: starts connections until `count` pieces of work have an
    // idle one each, or the limit is reached.
    void StartFor(std::size_t count);
    // Under lock_: whether the worker is to end before its next piece of work.
    bool ToEnd();
    bool Stopping() const;
    bool HasSource() const;
    // Closes everything and waits for every thread that started.
    void Stop() noexcept;

    WString host_;
    const CancelFlag* cancelFlag_;
    std::vector<std::unique_ptr<Worker>> workers_;
    // Guards what follows; never held while a source is called.
    platform::Lock lock_;
    platform::Condition workAdded_;  // idle connections wait on it
    platform::Condition workDone_;   // Detach and RetireOne wait on it
    std::array<Attached, kMostSources> sources_{};
    std::uint64_t workAddedCount_ = 0;  // how often work was added: a wake is never lost
    unsigned started_ = 0;   // workers_[0, started_) have had their thread started
    unsigned working_ = 0;   // threads that have not ended
    unsigned idle_ = 0;      // logging in, or waiting for work
    unsigned toRetire_ = 0;  // connections asked to end
    bool noMore_ = false;    // a login failed, or one was retired: none more are started
    bool closed_ = false;
};

#endif
