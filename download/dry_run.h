// A dry run: what a job would do with each file of its download list, told
// to the host, with nothing fetched and nothing written.
#ifndef FTPMAN_DOWNLOAD_DRY_RUN_H
#define FTPMAN_DOWNLOAD_DRY_RUN_H

#include "collect/download_list.h"
#include "notify/notify_target.h"

// Tells the host of every entry in order whether it would be fetched to an
// empty place, replace the file there, or ask first, or, for a local name
// the system cannot hold, that it would not be placed (UncopiedNotPlaced,
// with the reason), posting the progress as the download loop does.
// ResultOk, or ResultCancelled.
// With `removesSource`, each file it would fetch is also told to the
// target's file events as one that would be removed (FileEventWouldRemove).
ResultCode DryRunFiles(const DownloadOptions& options, const DownloadList& downloadList,
                       const CancelFlag* cancelFlag, NotifyTarget& notifyTarget,
                       bool removesSource = false);

#endif
