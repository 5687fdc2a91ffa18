// The files a job fetches, in the order the walk found them.
#ifndef FTPMAN_COLLECT_DOWNLOAD_LIST_H
#define FTPMAN_COLLECT_DOWNLOAD_LIST_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "collect/block_array.h"
#include "collect/name_list.h"
#include "platform/types.h"

// A file the job names without fetching it: the local system cannot hold a
// name of its local path (not placed), or the folder listed another entry of
// its name first (not fetched).
struct Refusal {
    enum class Kind { None, NotPlaced, NotFetched };
    Kind kind = Kind::None;
    WString reason;
    bool Refused() const { return kind != Kind::None; }
};

struct DownloadEntry {
    WString remotePath;               // "/dir/sub/name"
    WString localPath;                // where the file itself must end up
    WIN32_FIND_DATAW remoteFindData;  // as listed; ftLastWriteTime in UTC
    // Why the job takes the file without fetching it, where it does.
    Refusal refusal = Refusal();
};

// A growable list of entries, handed out as whole values. A site may hold
// millions of files, so each is kept in 28 bytes beyond its name: the
// name once (the last part of the remote path), the folders of its two paths
// shared with the other entries of those folders, and of the record what a
// download uses: attributes, size, last-write time and how much of that
// time was listed. The record's other fields read zero, and its name is the
// remote path's last part.
class DownloadList {
public:
    DownloadList() = default;
    DownloadList(std::initializer_list<DownloadEntry> entries);

    void clear();
    void push_back(const DownloadEntry& entry);
    // Whether entry `index` is one the job names without fetching it.
    bool Refused(std::size_t index) const;
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    DownloadEntry at(std::size_t index) const;
    // Whether the entry's name, the last part of its remote path, is `name`.
    bool NameIs(std::size_t index, std::basic_string_view<WCHAR> name) const {
        return names_.Is(index, name);
    }
    DownloadEntry operator[](std::size_t index) const { return Expand(index); }
    // The size the entry was listed with, without expanding its paths.
    std::uint64_t ListedSize(std::size_t index) const { return entries_[index].Size(); }

    class const_iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = DownloadEntry;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = DownloadEntry;

        DownloadEntry operator*() const { return list_->Expand(index_); }
        const_iterator& operator++() {
            ++index_;
            return *this;
        }
        bool operator==(const const_iterator& other) const { return index_ == other.index_; }

    private:
        friend class DownloadList;
        const_iterator(const DownloadList* list, std::size_t index) : list_(list), index_(index) {}
        const DownloadList* list_;
        std::size_t index_;
    };
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, entries_.size()); }

private:
    // Each distinct folder string once, by number.
    class Folders {
    public:
        std::uint32_t Number(std::basic_string_view<WCHAR> folder);
        const WString& operator[](std::uint32_t number) const { return strings_[number]; }
        void clear();

    private:
        BlockArray<WString> strings_;  // never moved: the map's keys view them in place
        std::unordered_map<std::basic_string_view<WCHAR>, std::uint32_t> numbers_;
    };

    // 28 bytes an entry: the size in two halves; whether a path joins its
    // folder and the name in the top bit of the folder's number, and the
    // time's precision in the two bits below that of the local folder's (a
    // list holds far fewer than 2^29 folders).
    struct Stored {
        static constexpr std::uint32_t kJoinsName = 0x80000000u;
        static constexpr unsigned kPrecisionShift = 29;
        static constexpr std::uint32_t kPrecision = 0x3u << kPrecisionShift;
        static constexpr std::uint32_t kFolders = 1u << kPrecisionShift;
        std::uint32_t sizeLow;
        std::uint32_t sizeHigh;
        FILETIME lastWriteTime;
        DWORD attributes;
        // Remote path = folder + "/" + name with kJoinsName; else the name alone.
        std::uint32_t remoteFolder;
        // Local path = folder + separator + name with kJoinsName; else the folder alone.
        std::uint32_t localFolder;

        std::uint64_t Size() const { return std::uint64_t(sizeHigh) << 32 | sizeLow; }
        static std::uint32_t Folder(std::uint32_t joined) { return joined & (kFolders - 1); }
        TimePrecision Precision() const {
            return TimePrecision((localFolder & kPrecision) >> kPrecisionShift);
        }
        static bool Joins(std::uint32_t joined) { return (joined & kJoinsName) != 0; }
    };

    DownloadEntry Expand(std::size_t index) const;

    BlockArray<Stored> entries_;
    NameList names_;              // one per entry, by the same index
    Folders folders_;
    // The few entries refused, by rising index.
    std::vector<std::pair<std::size_t, Refusal>> refusals_;
};

#endif
