// The files a job fetches, in the order the walk found them.
#ifndef FTPMAN_COLLECT_DOWNLOAD_LIST_H
#define FTPMAN_COLLECT_DOWNLOAD_LIST_H

#include <vector>

#include "platform/types.h"

struct DownloadEntry {
    WString remotePath;               // "/dir/sub/name"
    WString localPath;                // where the file itself must end up
    WIN32_FIND_DATAW remoteFindData;  // as listed; ftLastWriteTime in UTC
};

typedef std::vector<DownloadEntry> DownloadList;

#endif
