#include "collect/download_list.h"

#include <algorithm>
#include <cstring>

DownloadList::DownloadList(std::initializer_list<DownloadEntry> entries) {
    for (const DownloadEntry& entry : entries) push_back(entry);
}

void DownloadList::push_back(const DownloadEntry& entry) {
    const WIN32_FIND_DATAW& record = entry.remoteFindData;
    Stored stored{entry.remotePath,     entry.localPath,       record.dwFileAttributes,
                  record.ftCreationTime, record.ftLastAccessTime, record.ftLastWriteTime,
                  record.nFileSizeHigh,  record.nFileSizeLow,    record.dwReserved0,
                  record.dwReserved1,    {}};
    std::memcpy(stored.alternateName, record.cAlternateFileName, sizeof stored.alternateName);
    entries_.push_back(std::move(stored));
}

DownloadEntry DownloadList::Expand(const Stored& stored) const {
    DownloadEntry entry{stored.remotePath, stored.localPath, {}};
    WIN32_FIND_DATAW& record = entry.remoteFindData;
    record.dwFileAttributes = stored.attributes;
    record.ftCreationTime = stored.creationTime;
    record.ftLastAccessTime = stored.lastAccessTime;
    record.ftLastWriteTime = stored.lastWriteTime;
    record.nFileSizeHigh = stored.sizeHigh;
    record.nFileSizeLow = stored.sizeLow;
    record.dwReserved0 = stored.reserved0;
    record.dwReserved1 = stored.reserved1;
    std::memcpy(record.cAlternateFileName, stored.alternateName, sizeof stored.alternateName);
    const WString::size_type slash = stored.remotePath.rfind(WCHAR('/'));
    const WString::size_type from = slash == WString::npos ? 0 : slash + 1;
    const std::size_t length = std::min<std::size_t>(stored.remotePath.size() - from, MAX_PATH - 1);
    std::copy_n(stored.remotePath.begin() + from, length, record.cFileName);
    return entry;
}
