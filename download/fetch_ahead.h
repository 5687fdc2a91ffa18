// The files of the download list fetched ahead of the loop: while the loop
// waits for one file, the pool's connections and its own fetch the next few,
// each into a staged file of its own. The loop still takes every file in
// list order, so what it places, asks and reports does not change.
#ifndef FTPMAN_DOWNLOAD_FETCH_AHEAD_H
#define FTPMAN_DOWNLOAD_FETCH_AHEAD_H

#include <cstddef>
#include <cstdint>
#include <deque>

#include "collect/download_list.h"
#include "download/fetch_file.h"
#include "filesystem/connection_pool.h"
#include "platform/condition.h"
#include "platform/lock.h"
#include "platform/staging.h"

class FetchAhead final : public WorkSource {
public:
    // Files after the one the loop waits for start only while the listed
    // bytes of those started stay below this.
    static constexpr std::uint64_t kMostBytesAhead = 8u << 20;
    // How many entries may wait staged, per connection: enough that the
    // connections go on fetching while the loop places and asks.
    static constexpr std::size_t kEntriesPerConnection = 4;

    // Without a `pool` the loop's own connection fetches each file when the
    // loop takes it, one at a time.
    FetchAhead(ConnectionPool* pool, const WString& host, const DownloadList& list,
               platform::StagingArea& staging, CFileSystemFtp& ownConnection,
               const CancelFlag* cancelFlag);
    // Ends what still runs (an early end: a cancel, a fatal fault) by closing
    // the pool, and discards every file not taken.
    ~FetchAhead() override;

    // Entry `index`, the one after the last taken, with its file as far as
    // its fetch went: settled, or Cancelled. Stages the entries ahead of it
    // first. Loop thread only; std::bad_alloc when memory ran out, on
    // whichever connection.
    void Take(std::size_t index, DownloadEntry* entry, platform::StagedFile* file,
              FetchOutcome* outcome);

private:
    // One entry of the window. While `running`, only the connection that
    // runs it touches its file; its outcome changes under lock_ only.
    struct Ahead {
        DownloadEntry entry;
        platform::StagedFile file;
        FetchOutcome outcome;
        bool running = false;
    };

    bool Claim(std::size_t* item) noexcept override;
    bool Run(std::size_t item, CFileSystemFtp& connection) noexcept override;

    // Stages entries until the window is full.
    void Fill();
    // Under lock_: the entry, and the next one a connection may start.
    Ahead& At(std::size_t index) { return window_[index - first_]; }
    bool ClaimUnderLock(std::size_t* item);
    // Fetches a running entry over `route` without the lock, then settles
    // it under the lock and wakes the loop. False when a pool's connection
    // is lost for good.
    bool Fetch(Ahead& ahead, const FetchRoute& route, bool poolConnection);

    ConnectionPool* pool_;
    const WString& host_;
    const DownloadList& list_;
    platform::StagingArea& staging_;  // the loop's: used on its thread only
    CFileSystemFtp& own_;
    const CancelFlag* cancelFlag_;
    std::size_t windowSize_;  // entries staged at the most
    platform::Lock lock_;     // guards window_, first_ and each entry's state
    platform::Condition settled_;  // the loop waits on it for a fetch to end
    std::deque<Ahead> window_;  // entries first_, first_ + 1, ...; never moved once in
    std::size_t first_ = 0;
};

#endif
