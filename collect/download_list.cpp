/*
 * Packs download entries into small fixed records and builds them up again on demand. push_back
 * cuts both paths into folder and name, stores each distinct folder once under a number, and keeps
 * the name in a list that runs parallel to the records. Expand reverses this by index. Refusals
 * are rare, so they sit apart, sorted by index and found by binary search.
 */
#include "collect/download_list.h"

#include <algorithm>
#include <new>
#include <stdexcept>

namespace {

using WView = std::basic_string_view<WCHAR>;

constexpr WCHAR kRemoteSeparator = WCHAR('/');

// Whether `path` is `folder` + `separator` + `name`; `folder` receives that part.
bool SplitOff(WView path, WView separator, WView name, WView* folder) {
    // Keeps the unsigned subtraction below from wrapping. For "/home/u/a.pdf" with "/" and
    // "a.pdf", `at` is 13 - 5 - 1 = 7 and the folder "/home/u". On false `folder` is left
    // untouched, which push_back relies on.
    if (path.size() < separator.size() + name.size()) return false;
    const WView::size_type at = path.size() - name.size() - separator.size();
    if (path.substr(at, separator.size()) != separator) return false;
    if (path.substr(at + separator.size()) != name) return false;
    *folder = path.substr(0, at);
    return true;
}

}  // namespace

std::uint32_t DownloadList::Folders::Number(WView folder) {
    auto found = numbers_.find(folder);
    if (found != numbers_.end()) return found->second;
    // The top bits of a number are the entry's own (Stored::kJoinsName, kPrecision).
    if (strings_.size() >= Stored::kFolders) throw std::bad_alloc();
    const std::uint32_t number = std::uint32_t(strings_.size());
    strings_.push_back(WString(folder));
    try {
        // The key must view the stored string, not the caller's, which may be gone by the next
        // lookup. If the insert throws, the string is dropped again, so that each stored string
        // keeps its key.
        numbers_.emplace(WView(strings_.back()), number);
    } catch (...) {
        strings_.pop_back();
        throw;
    }
    return number;
}

void DownloadList::Folders::clear() {
    numbers_.clear();
    strings_.clear();
}

DownloadList::DownloadList(std::initializer_list<DownloadEntry> entries) {
    for (const DownloadEntry& entry : entries) push_back(entry);
}

void DownloadList::clear() {
    entries_.clear();
    names_.clear();
    folders_.clear();
    refusals_.clear();
}

namespace {

// The refusal kept for `index`, or the end.
template <typename Refusals>
auto RefusalAt(Refusals& refusals, std::size_t index) {
    auto at = std::lower_bound(
        refusals.begin(), refusals.end(), index,
        [](const std::pair<std::size_t, Refusal>& kept, std::size_t wanted) {
            return kept.first < wanted;
        });
    // The search may stop at a later entry: with refusals at 3 and 9, asking for 5 finds 9, which
    // must count as none.
    return at != refusals.end() && at->first == index ? at : refusals.end();
}

}  // namespace

bool DownloadList::Refused(std::size_t index) const {
    return RefusalAt(refusals_, index) != refusals_.end();
}

void DownloadList::push_back(const DownloadEntry& entry) {
    const WView remote = entry.remotePath;
    const WView::size_type slash = remote.rfind(kRemoteSeparator);
    const WView name = slash == WView::npos ? remote : remote.substr(slash + 1);

    // The size is held in halves because a 64-bit member would align the record to 8 and pad it to
    // 32 bytes.
    static_assert(sizeof(Stored) == 28);
    Stored stored{};
    const WIN32_FIND_DATAW& record = entry.remoteFindData;
    const std::uint64_t size = FileSizeOf(record);
    stored.sizeLow = std::uint32_t(size);
    stored.sizeHigh = std::uint32_t(size >> 32);
    stored.lastWriteTime = record.ftLastWriteTime;
    stored.attributes = record.dwFileAttributes;
    // The entry before is most often of the same folders.
    const Stored* before = entries_.empty() ? nullptr : &entries_.back();
    // Comparing with the entry before spares a hash lookup for runs of files from one folder.
    auto number = [&](WView folder, const std::uint32_t* previous) {
        if (previous != nullptr && folders_[*previous] == folder) return *previous;
        return folders_.Number(folder);
    };
    if (slash != WView::npos) {
        const bool remoteBefore = before != nullptr && Stored::Joins(before->remoteFolder);
        const std::uint32_t previous = before != nullptr ? Stored::Folder(before->remoteFolder) : 0;
        stored.remoteFolder =
            number(remote.substr(0, slash), remoteBefore ? &previous : nullptr) | Stored::kJoinsName;
    }
    // Stays the whole local path when that does not end in the remote name; without the join bit,
    // Expand gives it back as it is.
    WView localFolder = entry.localPath;
    const bool localJoins = SplitOff(entry.localPath, LOCAL_SEPARATOR, name, &localFolder);
    const std::uint32_t previousLocal = before != nullptr ? Stored::Folder(before->localFolder) : 0;
    // Folder numbers stay below 2^29, so the three parts cannot overlap: folder 5, joined, with
    // precision value 1 gives 0xA0000005.
    stored.localFolder = number(localFolder, before != nullptr ? &previousLocal : nullptr) |
                         (localJoins ? Stored::kJoinsName : 0) |
                         std::uint32_t(ListedTimePrecision(record)) << Stored::kPrecisionShift;

    // Record, name and refusal are added together or not at all, since one index serves all three.
    // A folder numbered before a failure may remain; it is merely unused until an entry needs it.
    entries_.push_back(stored);
    try {
        names_.push_back(name);
        try {
            // Indexes only grow here, which keeps the refusals in the order the binary search
            // needs.
            if (entry.refusal.Refused()) refusals_.emplace_back(entries_.size() - 1, entry.refusal);
        } catch (...) {
            names_.pop_back();
            throw;
        }
    } catch (...) {
        entries_.pop_back();
        throw;
    }
}

DownloadEntry DownloadList::at(std::size_t index) const {
    // Only this access checks the range; operator[] and the iterator leave it to the caller.
    if (index >= entries_.size()) throw std::out_of_range("DownloadList::at");
    return Expand(index);
}

DownloadEntry DownloadList::Expand(std::size_t index) const {
    const Stored& stored = entries_[index];
    DownloadEntry entry{WString(), WString(), {}};
    WIN32_FIND_DATAW& record = entry.remoteFindData;
    record.dwFileAttributes = stored.attributes;
    record.ftLastWriteTime = stored.lastWriteTime;
    SetListedTimePrecision(&record, stored.Precision());
    SetFileSize(&record, stored.Size());
    names_.CopyTo(index, record.cFileName, MAX_PATH - 1);

    const WString name = names_[index];
    // The join bit tells "/a.pdf", whose folder is empty, from a bare "a.pdf", which has none.
    if (Stored::Joins(stored.remoteFolder))
        entry.remotePath = folders_[Stored::Folder(stored.remoteFolder)] + kRemoteSeparator + name;
    else
        entry.remotePath = name;
    entry.localPath = folders_[Stored::Folder(stored.localFolder)];
    if (Stored::Joins(stored.localFolder)) entry.localPath += LOCAL_SEPARATOR + name;
    if (auto refusal = RefusalAt(refusals_, index); refusal != refusals_.end())
        entry.refusal = refusal->second;
    return entry;
}
