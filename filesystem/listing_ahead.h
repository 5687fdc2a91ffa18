// Listings fetched ahead of the walk on a pool's idle connections. The walk
// visits folders depth first, in listing order, so each listing it reads
// names the folders it visits next; those are listed ahead, in the order the
// walk will want them. The walk sees each folder as if it were listed over
// its own connection when it asks: the same records. A listing ahead that
// fails is dropped and the folder listed again over the walk's connection
// when the walk comes to it, so the first error in the walk's order is the
// one recorded, as with one connection.
#ifndef FTPMAN_FILESYSTEM_LISTING_AHEAD_H
#define FTPMAN_FILESYSTEM_LISTING_AHEAD_H

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

#include "filesystem/connection_pool.h"
#include "filesystem/file_system.h"
#include "filesystem/file_system_ftp.h"
#include "filesystem/kept_records.h"
#include "platform/condition.h"
#include "platform/lock.h"

class ListingAhead final : public IFileSystem, private WorkSource {
public:
    // What may wait listed ahead: folders, and the bytes their records hold,
    // counted as they arrive, those of listings still running included. A
    // listing that would pass the bytes is cut, and its folder listed when
    // the walk comes to it. Memory ahead stays within the bound however
    // many connections list.
    static constexpr std::size_t kMostFoldersAhead = 2048;
    static constexpr std::size_t kMostBytesAhead = 2u << 20;
    // The most folders foreseen at once; the walk lists those past it itself.
    static constexpr std::size_t kMostFoldersForeseen = 4096;

    // `own` is the walk's connection; folders at `depthLimit` or deeper are
    // never listed by the walk, so they are not listed ahead either, nor
    // those `choice` (when given) says the walk does not enter.
    ListingAhead(CFileSystemFtp& own, ConnectionPool& pool, std::int32_t depthLimit,
                 const CancelFlag* cancelFlag, const IFolderChoice* choice = nullptr);
    // Ends the listings still running (the walk ended early) by closing the
    // pool; what was listed ahead goes.
    ~ListingAhead() override;

    bool IsInvalidFindHandle(const HINTERNET& handle) override { return handle == nullptr; }
    HINTERNET FindFirst(const WString& pattern, WIN32_FIND_DATAW* record) override;
    bool FindNext(HINTERNET handle, WIN32_FIND_DATAW* record) override;
    bool FindClose(HINTERNET handle) override;
    WString GetRootPath() override { return own_.GetRootPath(); }
    const WString* RefusedListing() override { return refused_; }

private:
    enum class State { Unlisted, Listing, Listed, Failed, Visiting };
    struct Folder {
        std::size_t id;
        WString path;  // "" for the root, else "/a/b"
        std::int32_t depth;
        State state = State::Unlisted;
        KeptRecords records;  // once Listed
    };
    // A listing the walk reads: records listed ahead, or one running over
    // the walk's own connection, whose subfolders are noted as they come.
    struct Cursor {
        KeptRecords records;
        std::size_t next = 0;
        HINTERNET own = nullptr;
        KeptRecords subfolders;
    };

    bool Claim(std::size_t* item) noexcept override;
    // Under the lock: the next folder to list ahead, marked Listing.
    bool ClaimLocked(std::size_t* item);
    bool Run(std::size_t item, CFileSystemFtp& connection) noexcept override;

    // Lists the folder over `connection` into its node, without the lock.
    // False when the listing failed (`*failure`, 0 when it was cut) or was
    // cut, which may leave the connection out of step; the failure is not
    // recorded (the walk meets it when it comes to the folder).
    bool ListAhead(std::size_t item, CFileSystemFtp& connection, DWORD* failure);
    // The same over the walk's own connection, while the walk waits for a
    // folder another connection lists; after a failure that may have left
    // it out of step, it lists only for the walk.
    void ListAheadOverOwn(std::size_t item);
    // Whether a listing the walk reads runs over its own connection.
    bool OwnListingOpen() const;
    // A listing that ran out of memory: the walk lists the folder itself.
    void ListingFailed(std::size_t item);

    // Under the lock: the folder's node in the walk's order, or end(); a
    // new node before `before`; a node taken out, and the one after it.
    std::list<Folder>::iterator Find(std::size_t id);
    std::list<Folder>::iterator Add(std::list<Folder>::iterator before, WString path,
                                    std::int32_t depth);
    std::list<Folder>::iterator Forget(std::list<Folder>::iterator folder);
    // Puts the subfolders among `records` right after `parent`: the walk
    // visits them next.
    void Predict(std::list<Folder>::iterator parent, const KeptRecords& records);
    // Under the lock: how many folders wait to be listed; at most `most`.
    std::size_t Unlisted(std::size_t most) const;
    // Whether the walk enters the folder `record` names.
    bool IsSubfolder(const WIN32_FIND_DATAW& record);
    // Under the lock: what listings ahead hold, with `more` bytes added;
    // false when that passes the bound.
    bool HoldAhead(std::size_t more);
    Cursor* OpenCursor(HINTERNET handle);

    // The walk's own connection: what the walk reads, and what waits to be
    // listed ahead while the walk waits for another connection's listing.
    CFileSystemFtp& own_;
    ConnectionPool& pool_;
    const std::int32_t depthLimit_;
    const CancelFlag* cancelFlag_;
    const IFolderChoice* choice_;
    platform::Lock lock_;  // guards what follows, up to cursors_
    platform::Condition listed_;  // the walk waits on it for a listing ahead to end
    // The folders the walk is known to visit, in its order, the one it
    // reads (Visiting) first. Only the walk takes nodes out.
    std::list<Folder> order_;
    std::unordered_map<std::size_t, std::list<Folder>::iterator> byId_;
    std::size_t nextId_ = 0;
    std::size_t foldersAhead_ = 0;  // Listed, not yet visited
    std::size_t bytesAhead_ = 0;    // their records', and those of the listings running
    std::vector<std::unique_ptr<Cursor>> cursors_;  // the walk's open listings: its thread only
    // Why the server refused the listing of the folder asked for last, the walk
    // listing it itself; null otherwise.
    const WString* refused_ = nullptr;
    bool ownListsAhead_ = true;                     // the walk's thread only
};

#endif
