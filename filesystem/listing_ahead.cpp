#include "filesystem/listing_ahead.h"

#include <algorithm>
#include <utility>

namespace {

constexpr WCHAR kAllPattern[] = WS("/*");
// How long the walk sleeps while a connection lists the folder it wants; the
// listing's end wakes it at once.
constexpr std::uint32_t kWaitMilliseconds = 50;
// How much a listing ahead grows between two countings of its bytes.
constexpr std::size_t kCountingStep = 64u << 10;

WString FolderOf(const WString& pattern) {
    const WString all(kAllPattern);
    if (pattern.size() >= all.size() && pattern.compare(pattern.size() - all.size(), all.size(), all) == 0)
        return pattern.substr(0, pattern.size() - all.size());
    return pattern;
}

std::int32_t DepthOf(const WString& folder) {
    return std::int32_t(std::count(folder.begin(), folder.end(), WCHAR('/')));
}

bool IsDotOrDotDot(const WString& name) { return name == WS(".") || name == WS(".."); }


}  // namespace

ListingAhead::ListingAhead(CFileSystemFtp& own, ConnectionPool& pool, std::int32_t depthLimit,
                           const CancelFlag* cancelFlag, const IFolderChoice* choice)
    : own_(own), pool_(pool), depthLimit_(depthLimit), cancelFlag_(cancelFlag), choice_(choice) {
    // Before the files fetched meanwhile: each listing tells the walk more to do.
    pool_.Attach(this, /*askedFirst=*/true);
}

ListingAhead::~ListingAhead() {
    bool running = false;
    {
        platform::LockHolder hold(lock_);
        for (const Folder& folder : order_) running |= folder.state == State::Listing;
    }
    // A whole walk leaves nothing running; one that ended early ends the
    // job, and what still runs is cut short.
    if (running) pool_.Close();
    pool_.Detach(this);
    for (auto& cursor : cursors_)
        if (cursor->own != nullptr) own_.FindClose(cursor->own);
}

bool ListingAhead::IsSubfolder(const WIN32_FIND_DATAW& record) {
    if (!(record.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    WString name = FileNameOf(record);
    return !IsDotOrDotDot(name);
}

bool ListingAhead::HoldAhead(std::size_t more) {
    bytesAhead_ += more;
    return bytesAhead_ <= kMostBytesAhead;
}

std::list<ListingAhead::Folder>::iterator ListingAhead::Find(std::size_t id) {
    auto known = byId_.find(id);
    return known == byId_.end() ? order_.end() : known->second;
}

std::list<ListingAhead::Folder>::iterator ListingAhead::Add(std::list<Folder>::iterator before,
                                                            WString path, std::int32_t depth) {
    auto added = order_.insert(before, Folder{nextId_++, std::move(path), depth, State::Unlisted, {}});
    byId_.emplace(added->id, added);
    return added;
}

std::list<ListingAhead::Folder>::iterator ListingAhead::Forget(std::list<Folder>::iterator folder) {
    if (folder->state == State::Listed) {
        --foldersAhead_;
        bytesAhead_ -= folder->records.Bytes();
    }
    byId_.erase(folder->id);
    return order_.erase(folder);
}

void ListingAhead::Predict(std::list<Folder>::iterator parent, const KeptRecords& records) {
    const std::int32_t depth = parent->depth + 1;
    if (depth >= depthLimit_) return;
    auto at = std::next(parent);
    std::size_t added = 0;
    for (std::size_t n = 0; n < records.size() && byId_.size() < kMostFoldersForeseen; ++n) {
        if (!records.IsFolder(n)) continue;
        WString name = records.Name(n);
        if (IsDotOrDotDot(name)) continue;
        WString path = parent->path + WS("/") + name;
        if (choice_ != nullptr && !choice_->Enters(path)) continue;
        Add(at, std::move(path), depth);
        ++added;
    }
    // The pool sizes itself by all that waits, not by what came now.
    if (added > 0) pool_.WorkAdded(Unlisted(pool_.Limit()));
}

std::size_t ListingAhead::Unlisted(std::size_t most) const {
    std::size_t unlisted = 0;
    for (auto folder = order_.begin(); folder != order_.end() && unlisted < most; ++folder)
        unlisted += folder->state == State::Unlisted;
    return unlisted;
}

HINTERNET ListingAhead::FindFirst(const WString& pattern, WIN32_FIND_DATAW* record) {
    refused_ = nullptr;
    // After a failed listing nothing more is listed, as over one connection.
    if (own_.FirstListingError() != 0) return own_.FindFirst(pattern, record);
    const WString path = FolderOf(pattern);
    auto cursor = std::make_unique<Cursor>();
    {
        platform::LockHolder hold(lock_);
        // The walk comes to the folders in order: those before it were passed by.
        auto wanted = std::find_if(order_.begin(), order_.end(),
                                   [&](const Folder& folder) { return folder.path == path; });
        if (wanted == order_.end()) {
            // Not foreseen (the root): what was foreseen is of no use.
            while (!order_.empty()) Forget(order_.begin());
            wanted = Add(order_.end(), path, DepthOf(path));
        } else {
            while (order_.begin() != wanted) Forget(order_.begin());
        }
        while (wanted->state == State::Listing) {
            if (IsCancelled(cancelFlag_)) return nullptr;
            // Meanwhile the walk's own connection lists ahead as well, where
            // no listing of the walk's is open on it.
            std::size_t item;
            if (ownListsAhead_ && !OwnListingOpen() && ClaimLocked(&item)) {
                lock_.Leave();
                ListAheadOverOwn(item);
                lock_.Enter();
                continue;
            }
            listed_.Wait(lock_, kWaitMilliseconds);
        }
        if (wanted->state == State::Listed) {
            // Counted out of what waits ahead once, here: then forgotten as
            // a folder the walk is in.
            bytesAhead_ -= wanted->records.Bytes();
            --foldersAhead_;
            wanted->state = State::Visiting;
            cursor->records = std::move(wanted->records);
            Forget(wanted);
            if (cursor->records.empty()) return nullptr;
            cursor->records.Fill(0, record);
            cursor->next = 1;
            cursors_.push_back(std::move(cursor));
            return reinterpret_cast<HINTERNET>(cursors_.back().get());
        }
        // Listed now, over the walk's own connection; it stays first in the
        // order until its subfolders are known.
        wanted->state = State::Visiting;
    }
    cursor->own = own_.FindFirst(pattern, record);
    if (cursor->own == nullptr) {
        refused_ = own_.RefusedListing();
        platform::LockHolder hold(lock_);
        if (!order_.empty() && order_.front().state == State::Visiting) Forget(order_.begin());
        return nullptr;
    }
    if (IsSubfolder(*record)) cursor->subfolders.Add(*record);
    cursors_.push_back(std::move(cursor));
    return reinterpret_cast<HINTERNET>(cursors_.back().get());
}

ListingAhead::Cursor* ListingAhead::OpenCursor(HINTERNET handle) {
    for (auto& cursor : cursors_)
        if (reinterpret_cast<HINTERNET>(cursor.get()) == handle) return cursor.get();
    return nullptr;
}

bool ListingAhead::FindNext(HINTERNET handle, WIN32_FIND_DATAW* record) {
    Cursor* cursor = OpenCursor(handle);
    if (cursor == nullptr) return false;
    if (cursor->own != nullptr) {
        if (!own_.FindNext(cursor->own, record)) return false;
        if (IsSubfolder(*record)) cursor->subfolders.Add(*record);
        return true;
    }
    // A failed listing closes every listing, as over one connection.
    if (own_.FirstListingError() != 0 || cursor->next >= cursor->records.size()) return false;
    cursor->records.Fill(cursor->next++, record);
    return true;
}

bool ListingAhead::FindClose(HINTERNET handle) {
    auto open = std::find_if(cursors_.begin(), cursors_.end(), [&](const auto& cursor) {
        return reinterpret_cast<HINTERNET>(cursor.get()) == handle;
    });
    if (open == cursors_.end()) return false;
    std::unique_ptr<Cursor> cursor = std::move(*open);
    cursors_.erase(open);
    if (cursor->own == nullptr) return true;
    bool closed = own_.FindClose(cursor->own);
    platform::LockHolder hold(lock_);
    if (!order_.empty() && order_.front().state == State::Visiting) {
        Predict(order_.begin(), cursor->subfolders);
        Forget(order_.begin());
    }
    return closed;
}

bool ListingAhead::OwnListingOpen() const {
    return std::any_of(cursors_.begin(), cursors_.end(),
                       [](const auto& cursor) { return cursor->own != nullptr; });
}

void ListingAhead::ListAheadOverOwn(std::size_t item) {
    DWORD error = 0;
    bool listed;
    try {
        listed = ListAhead(item, own_, &error);
    } catch (const std::bad_alloc&) {
        ListingFailed(item);
        listed = false;
    }
    // A refusal leaves the conversation in step; anything else, or a
    // listing cut at the bound, may not: the walk's connection lists only
    // for the walk from then on, and its next listing logs in again where
    // it finds the connection unusable.
    if (!listed && error != ERROR_INTERNET_EXTENDED_ERROR) ownListsAhead_ = false;
}

void ListingAhead::ListingFailed(std::size_t item) {
    {
        platform::LockHolder hold(lock_);
        auto folder = Find(item);
        if (folder != order_.end() && folder->state == State::Listing) folder->state = State::Failed;
    }
    listed_.WakeAll();
}

bool ListingAhead::Claim(std::size_t* item) noexcept {
    platform::LockHolder hold(lock_);
    return ClaimLocked(item);
}

bool ListingAhead::ClaimLocked(std::size_t* item) {
    if (foldersAhead_ >= kMostFoldersAhead || bytesAhead_ >= kMostBytesAhead) return false;
    for (Folder& folder : order_) {
        if (folder.state != State::Unlisted) continue;
        folder.state = State::Listing;
        *item = folder.id;
        return true;
    }
    return false;
}

bool ListingAhead::ListAhead(std::size_t item, CFileSystemFtp& connection, DWORD* failure) {
    WString pattern;
    {
        platform::LockHolder hold(lock_);
        auto folder = Find(item);
        if (folder == order_.end()) return true;  // passed by meanwhile
        pattern = folder->path + kAllPattern;
    }
    KeptRecords records;
    std::size_t counted = 0;  // of its bytes, those in bytesAhead_
    bool whole = true;
    DWORD error = 0;
    WIN32_FIND_DATAW record = {};
    HINTERNET listing = connection.FindFirstQuietly(pattern, &record, &error);
    if (listing != nullptr) {
        do {
            records.Add(record);
            // Counted each time it grows by a step, so that the lock is
            // taken seldom and the bound is kept to within a step each.
            if (records.Bytes() >= counted + kCountingStep) {
                platform::LockHolder hold(lock_);
                const std::size_t more = records.Bytes() - counted;
                counted += more;
                if (!HoldAhead(more)) {
                    whole = false;
                    break;
                }
            }
            record = {};
        } while (connection.FindNextQuietly(listing, &record, &error));
        connection.FindClose(listing);
    }
    {
        platform::LockHolder hold(lock_);
        auto folder = Find(item);
        bytesAhead_ -= counted;
        if (folder != order_.end()) {
            if (error != 0 || !whole) {
                // The walk lists it when it comes to it, and meets what this met.
                folder->state = State::Failed;
            } else {
                folder->state = State::Listed;
                ++foldersAhead_;
                bytesAhead_ += records.Bytes();
                folder->records = std::move(records);
                Predict(folder, folder->records);
            }
        }
    }
    listed_.WakeAll();
    *failure = error;
    return error == 0 && whole;
}

bool ListingAhead::Run(std::size_t item, CFileSystemFtp& connection) noexcept {
    try {
        // A listing that failed or was cut may have left the connection out
        // of step: it logs in again before it takes more work.
        DWORD error = 0;
        return ListAhead(item, connection, &error) || connection.Connect(pool_.Host()) == ResultOk;
    } catch (const std::bad_alloc&) {
        // Cut short by running out of memory: the walk lists it itself.
        ListingFailed(item);
        return false;
    }
}
