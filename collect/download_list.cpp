#include "collect/download_list.h"

#include <algorithm>
#include <stdexcept>

namespace {

using WView = std::basic_string_view<WCHAR>;

constexpr WCHAR kRemoteSeparator = WCHAR('/');

// Whether `path` is `folder` + `separator` + `name`; `folder` receives that part.
bool SplitOff(WView path, WView separator, WView name, WView* folder) {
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
    const std::uint32_t number = std::uint32_t(strings_.size());
    strings_.push_back(WString(folder));
    try {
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
}

void DownloadList::push_back(const DownloadEntry& entry) {
    const WView remote = entry.remotePath;
    const WView::size_type slash = remote.rfind(kRemoteSeparator);
    const WView name = slash == WView::npos ? remote : remote.substr(slash + 1);

    Stored stored{};
    const WIN32_FIND_DATAW& record = entry.remoteFindData;
    stored.size = FileSizeOf(record);
    stored.lastWriteTime = record.ftLastWriteTime;
    stored.attributes = record.dwFileAttributes;
    // The entry before is most often of the same folders.
    const Stored* before = entries_.empty() ? nullptr : &entries_.back();
    auto number = [&](WView folder, const std::uint32_t* previous) {
        if (previous != nullptr && folders_[*previous] == folder) return *previous;
        return folders_.Number(folder);
    };
    if (slash != WView::npos) {
        const bool remoteBefore = before != nullptr && (before->joins & RemoteJoinsName);
        stored.joins |= RemoteJoinsName;
        stored.remoteFolder =
            number(remote.substr(0, slash), remoteBefore ? &before->remoteFolder : nullptr);
    }
    WView localFolder = entry.localPath;
    if (SplitOff(entry.localPath, LOCAL_SEPARATOR, name, &localFolder))
        stored.joins |= LocalJoinsName;
    stored.localFolder = number(localFolder, before != nullptr ? &before->localFolder : nullptr);

    entries_.push_back(stored);
    try {
        names_.push_back(name);
    } catch (...) {
        entries_.pop_back();
        throw;
    }
}

DownloadEntry DownloadList::at(std::size_t index) const {
    if (index >= entries_.size()) throw std::out_of_range("DownloadList::at");
    return Expand(index);
}

DownloadEntry DownloadList::Expand(std::size_t index) const {
    const Stored& stored = entries_[index];
    DownloadEntry entry{WString(), WString(), {}};
    WIN32_FIND_DATAW& record = entry.remoteFindData;
    record.dwFileAttributes = stored.attributes;
    record.ftLastWriteTime = stored.lastWriteTime;
    SetFileSize(&record, stored.size);
    names_.CopyTo(index, record.cFileName, MAX_PATH - 1);

    const WString name = names_[index];
    if (stored.joins & RemoteJoinsName)
        entry.remotePath = folders_[stored.remoteFolder] + kRemoteSeparator + name;
    else
        entry.remotePath = name;
    entry.localPath = folders_[stored.localFolder];
    if (stored.joins & LocalJoinsName) entry.localPath += LOCAL_SEPARATOR + name;
    return entry;
}
