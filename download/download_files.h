// Fetching the download list: each file staged, stamped with its remote
// time, then placed at its local path.
#ifndef FTPMAN_DOWNLOAD_DOWNLOAD_FILES_H
#define FTPMAN_DOWNLOAD_DOWNLOAD_FILES_H

#include <cstdint>

#include "collect/download_list.h"
#include "filesystem/file_system_ftp.h"
#include "notify/notify_target.h"
#include "platform/staging.h"

// What the loop tells the job beside its result.
struct DownloadReport {
    std::uint32_t copied = 0;  // files that now stand at their local paths
    WString failureReason;     // why the result is an error; empty when it is none
};

// Fetches and places every entry in order; `destination` is the folder the
// walk placed the local paths in. The result is the last entry's (ResultOk,
// ResultFileTimeFailed or ResultDownloadFailed; ResultOk for an empty list),
// ResultCancelled, or the code of a reconnect that failed. Every file that
// could not be fetched is reported to the host's window.
ResultCode DownloadFiles(const WString& host, const DownloadOptions& options,
                         const WString& destination, const DownloadList& downloadList,
                         const CancelFlag* cancelFlag, CFileSystemFtp& fileSystem,
                         NotifyTarget& notifyTarget, DownloadReport* report);

// Fetches one file a second time after a reconnect: after the part the
// first attempt left in `file` where that part still belongs to the file on
// the server and the server can restart there, else from the start of
// `file` emptied. ResultOk, ResultFileTimeFailed or ResultDownloadFailed,
// with the reason for a failure in `*cause`.
ResultCode RetryGetFile(CFileSystemFtp& fileSystem, const DownloadEntry& entry,
                        platform::StagedFile& file, WString* cause);

// Sets the last-write time of `file` to the record's: ResultOk or
// ResultFileTimeFailed.
ResultCode SetLocalFileTime(platform::StagedFile& file, const WIN32_FIND_DATAW& findRecord);

#endif
