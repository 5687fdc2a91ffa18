// The folders of the tree that bring no file, made in the mirror all the same.
#ifndef FTPMAN_DOWNLOAD_EMPTY_FOLDERS_H
#define FTPMAN_DOWNLOAD_EMPTY_FOLDERS_H

#include <vector>

#include "notify/notify_target.h"
#include "platform/types.h"

// Makes each of `folders`, local paths at or below `destination`, where
// missing, following links on the way as a placement does. One that cannot
// be made is told to the host's window as a copy error, with the reason;
// a cancel stops at the next folder.
void MakeEmptyFolders(const std::vector<WString>& folders, const WString& destination,
                      const NotifyTarget& notifyTarget, const CancelFlag* cancelFlag);

#endif
