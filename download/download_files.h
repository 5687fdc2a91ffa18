// Fetching the download list: each file to a temporary file, stamped with its
// remote time, then placed at its local path.
#ifndef FTPMAN_DOWNLOAD_DOWNLOAD_FILES_H
#define FTPMAN_DOWNLOAD_DOWNLOAD_FILES_H

#include "collect/download_list.h"
#include "filesystem/file_system_ftp.h"
#include "notify/notify_target.h"

ResultCode DownloadFiles(const WString& host, const DownloadOptions& options,
                         const DownloadList& downloadList, const CancelFlag* cancelFlag,
                         CFileSystemFtp& fileSystem, NotifyTarget& notifyTarget);

// Fetches one file a second time after a reconnect: 0, -22 or -23.
ResultCode RetryGetFile(CFileSystemFtp& fileSystem, const WString& remotePath,
                        const WString& tempPath, const WIN32_FIND_DATAW& remoteFindData);

// Sets the last-write time of the file at `path` to the record's: 0 or -22.
ResultCode SetLocalFileTime(const WString& path, const WIN32_FIND_DATAW& findRecord);

#endif
