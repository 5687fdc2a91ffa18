// What the collector tells while the walk goes on.
#ifndef FTPMAN_COLLECT_FOUND_FILES_H
#define FTPMAN_COLLECT_FOUND_FILES_H

#include "platform/types.h"

// Told of each file as it joins the download list, and of each folder
// listed, on the walk's thread.
class FoundFiles {
public:
    // The list's last entry is new. May throw std::bad_alloc, which ends the
    // walk as running out of memory does.
    virtual void FileFound() = 0;
    // The walk has read the listing of one more folder.
    virtual void FolderListed() {}
    // The server refused the listing of the folder at `remote` (its tree
    // would go to `local`), for `reason`; the walk goes on without it.
    virtual void FolderRefused(const WString& remote, const WString& local,
                               const WString& reason) {
        (void)remote, (void)local, (void)reason;
    }

protected:
    ~FoundFiles() = default;
};

#endif
