// Fetching the download list: each file to a temporary file, stamped with its
// remote time, then placed at its local path.
#ifndef FTPMAN_DOWNLOAD_DOWNLOAD_FILES_H
#define FTPMAN_DOWNLOAD_DOWNLOAD_FILES_H

#include "collect/download_list.h"
#include "filesystem/file_system_ftp.h"
#include "notify/notify_target.h"

// Fetches and places every entry in order. The result is the last entry's
// (ResultOk, ResultFileTimeFailed or ResultDownloadFailed; ResultOk for an
// empty list), ResultCancelled, or the code of a reconnect that failed.
ResultCode DownloadFiles(const WString& host, const DownloadOptions& options,
                         const DownloadList& downloadList, const CancelFlag* cancelFlag,
                         CFileSystemFtp& fileSystem, NotifyTarget& notifyTarget);

// Fetches one file a second time after a reconnect: ResultOk,
// ResultFileTimeFailed or ResultDownloadFailed.
ResultCode RetryGetFile(CFileSystemFtp& fileSystem, const WString& remotePath,
                        const WString& tempPath, const WIN32_FIND_DATAW& remoteFindData);

// Sets the last-write time of the file at `path` to the record's: ResultOk or
// ResultFileTimeFailed.
ResultCode SetLocalFileTime(const WString& path, const WIN32_FIND_DATAW& findRecord);

#endif
