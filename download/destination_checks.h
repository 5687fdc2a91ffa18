// Making sure the destination can take files before a job starts.
#ifndef FTPMAN_DOWNLOAD_DESTINATION_CHECKS_H
#define FTPMAN_DOWNLOAD_DESTINATION_CHECKS_H

#include "platform/types.h"

// Whether the volume of the destination answers.
bool CheckDestinationVolume(const WCHAR* destinationFolder);

// Creates the missing folders of the destination chain and proves that a new
// file can be created in it.
bool PrepareDestinationFolder(const WCHAR* destinationFolder);

#endif
