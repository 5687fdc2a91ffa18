// The files a job fetches, in the order the walk found them.
#ifndef FTPMAN_COLLECT_DOWNLOAD_LIST_H
#define FTPMAN_COLLECT_DOWNLOAD_LIST_H

#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <vector>

#include "platform/types.h"

struct DownloadEntry {
    WString remotePath;               // "/dir/sub/name"
    WString localPath;                // where the file itself must end up
    WIN32_FIND_DATAW remoteFindData;  // as listed; ftLastWriteTime in UTC
};

// A growable list of entries, handed out as whole values. A site may hold
// tens of thousands of files, so each is kept compactly: the record's name
// is held once, as the last part of its remote path, rather than in a
// 260-character array.
class DownloadList {
public:
    DownloadList() = default;
    DownloadList(std::initializer_list<DownloadEntry> entries);

    void clear() { entries_.clear(); }
    void push_back(const DownloadEntry& entry);
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    DownloadEntry at(std::size_t index) const { return Expand(entries_.at(index)); }
    DownloadEntry operator[](std::size_t index) const { return Expand(entries_[index]); }

    class const_iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = DownloadEntry;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = DownloadEntry;

        DownloadEntry operator*() const { return list_->Expand(list_->entries_[index_]); }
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
    // An entry with its record less the name, which is the remote path's
    // last part.
    struct Stored {
        WString remotePath;
        WString localPath;
        DWORD attributes;
        FILETIME creationTime;
        FILETIME lastAccessTime;
        FILETIME lastWriteTime;
        DWORD sizeHigh;
        DWORD sizeLow;
        DWORD reserved0;
        DWORD reserved1;
        WCHAR alternateName[14];
    };

    DownloadEntry Expand(const Stored& stored) const;

    std::vector<Stored> entries_;
};

#endif
