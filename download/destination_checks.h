// Making sure the destination can take files before a job starts.
#ifndef FTPMAN_DOWNLOAD_DESTINATION_CHECKS_H
#define FTPMAN_DOWNLOAD_DESTINATION_CHECKS_H

#include "platform/types.h"

// Whether the volume of the destination answers. When it does not, `reason`
// (when given) names the destination and the system's reason, where it gave one.
bool CheckDestinationVolume(const WCHAR* destinationFolder, WString* reason = nullptr);

// Creates the missing folders of the destination chain and proves that a new
// file can be created in it. When it cannot, `reason` (when given) names the
// destination and the system's reason: "cannot write to /x/y: Read-only file system".
bool PrepareDestinationFolder(const WCHAR* destinationFolder, WString* reason = nullptr);

#endif
