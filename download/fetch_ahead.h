// The files of the download list fetched ahead of the loop: while the walk
// still lists and while the loop waits for one file, the pool's connections
// and the loop's own fetch the next few, each into a staged file of its own,
// and a big file in ranges over several of them at once. The loop still
// takes every file in list order, after the walk, so what it places, asks
// and reports does not change.
#ifndef FTPMAN_DOWNLOAD_FETCH_AHEAD_H
#define FTPMAN_DOWNLOAD_FETCH_AHEAD_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "collect/download_list.h"
#include "download/fetch_file.h"
#include "filesystem/connection_pool.h"
#include "platform/condition.h"
#include "platform/lock.h"
#include "platform/staging.h"

// Whom to ask, before a file is fetched for an existing local file, whether
// the file there is kept whatever comes.
struct AnswersAhead {
    HWND window = nullptr;
    UINT message = 0;
    bool asked = false;  // the host takes the question (JobAnswersAhead), and one would be asked
};

class FetchAhead final : public WorkSource {
public:
    // Files after the one the loop waits for start only while the listed
    // bytes of those started stay below this.
    static constexpr std::uint64_t kMostBytesAhead = 8u << 20;
    // How many entries may wait staged, per connection: enough that the
    // connections go on fetching while the loop places and asks.
    static constexpr std::size_t kEntriesPerConnection = 4;

    // Without a `pool` the loop's own connection fetches each file when the
    // loop takes it, one at a time, and never in ranges. `list` may still
    // grow (the walk adds to it) until the loop takes its first entry.
    // An entry whose fate is known before its fetch (FetchState::NotPlaceable,
    // KeptUnfetched, by `answers`) is settled when staged, and never fetched.
    FetchAhead(ConnectionPool* pool, const WString& host, const DownloadList& list,
               platform::StagingArea& staging, CFileSystemFtp& ownConnection,
               const CancelFlag* cancelFlag, const FetchTuning& tuning = FetchTuning(),
               const AnswersAhead& answers = AnswersAhead());
    // Ends what still runs (an early end: a cancel, a fatal fault, a walk
    // that failed) by closing the pool, and discards every file not taken.
    ~FetchAhead() override;

    // Stages the entries of the list not staged yet, as far as the window
    // reaches, for the pool's connections to fetch. The thread that adds to
    // the list (the job's) only; std::bad_alloc when memory ran out.
    void Fill();

    // Entry `index`, the one after the last taken, with its file as far as
    // its fetch went: settled, or Cancelled. Stages the entries ahead of it
    // first. Loop thread only; std::bad_alloc when memory ran out, on
    // whichever connection.
    void Take(std::size_t index, DownloadEntry* entry, platform::StagedFile* file,
              FetchOutcome* outcome);

private:
    // A big file's ranges, with the file's one retry and its version.
    struct Ranged {
        std::vector<FetchRange> ranges;  // never resized once planned
        RangesOfFile shared;
        unsigned running = 0;            // ranges a connection has
    };
    // One entry of the window. While `running` (or a range of it runs), only
    // the connections that run it touch its file; its outcome and its
    // ranges' change under lock_ only.
    struct Ahead {
        DownloadEntry entry;
        platform::StagedFile file;
        FetchOutcome outcome;
        bool running = false;    // a connection fetches it whole, plans its ranges or settles them
        bool wholeOnly = false;  // never (again) in ranges
        std::unique_ptr<Ranged> ranged;  // while it is fetched in ranges
    };
    // What a connection is to do: an entry whole (or its ranges planned
    // first), or one range of it.
    struct Work {
        std::size_t index = 0;
        std::size_t range = kWhole;
    };
    static constexpr std::size_t kWhole = ~std::size_t(0);

    bool Claim(std::size_t* item) noexcept override;
    bool Run(std::size_t item, CFileSystemFtp& connection) noexcept override;

    // Under lock_: the entry, the work a connection may start ahead, and the
    // work the loop's own connection has for the entry at its turn.
    Ahead& At(std::size_t index) { return window_[index - first_]; }
    bool ClaimUnderLock(Work* work);
    bool ClaimAtItsTurn(std::size_t index, Work* work);
    // Where the loop's entry is settled: no connection has it, and it needs
    // nothing more.
    bool IsSettled(const Ahead& ahead) const;
    // How many pieces of work wait for a connection, for the pool to size
    // itself by; at most `most`.
    std::size_t Waiting(std::size_t most);
    // Does `work` over `route` without the lock. False when a pool's
    // connection is lost for good.
    bool Do(const Work& work, const FetchRoute& route, bool poolConnection);
    // Fetches an entry whole; first, when it is big enough, asks whether the
    // server can give it in ranges, and if so fetches its first range.
    bool FetchWhole(Ahead& ahead, std::size_t index, const FetchRoute& route, bool poolConnection);
    bool Plan(Ahead& ahead, const FetchRoute& route, Work* first);
    bool FetchRangeOf(Ahead& ahead, std::size_t range, const FetchRoute& route,
                      bool poolConnection);
    // Once the last running range of a file whose ranges have all come (or
    // whose fate is known) ends: its outcome from them, over the connection
    // that brought the last, which asks for the file's version once more.
    // False when a pool's connection is lost for good.
    bool SettleFile(Ahead& ahead, const FetchRoute& route, bool poolConnection);
    // Whether a file's ranges have all come, or its fate is known and no
    // range is owed its retry.
    static bool RangesDone(const std::vector<FetchRange>& ranges);
    bool Pays(const Ahead& ahead) const;
    // Settles `outcome` for an entry that is not to be fetched; false for one that is.
    bool DecidedBeforeFetch(const DownloadEntry& entry, FetchOutcome* outcome) const;

    ConnectionPool* pool_;
    const WString& host_;
    const DownloadList& list_;
    platform::StagingArea& staging_;  // the loop's: used on its thread only
    CFileSystemFtp& own_;
    const CancelFlag* cancelFlag_;
    const FetchTuning tuning_;
    const AnswersAhead answers_;
    std::size_t windowSize_;  // entries staged at the most
    platform::Lock lock_;     // guards window_, first_ and each entry's state
    platform::Condition settled_;  // the loop waits on it for a fetch to end
    std::deque<Ahead> window_;  // entries first_, first_ + 1, ...; never moved once in
    std::size_t first_ = 0;
};

#endif
