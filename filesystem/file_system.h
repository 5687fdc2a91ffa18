// The remote file system as the tree walk sees it.
#ifndef FTPMAN_FILESYSTEM_FILE_SYSTEM_H
#define FTPMAN_FILESYSTEM_FILE_SYSTEM_H

#include "platform/internet.h"
#include "platform/types.h"

class IFileSystem {
public:
    virtual ~IFileSystem() = default;
    // True exactly when `handle` is null.
    virtual bool IsInvalidFindHandle(const HINTERNET& handle) = 0;
    // Lists `pattern` ("DIR/*") and fills `record` with its first entry; null
    // on failure. Record times are UTC.
    virtual HINTERNET FindFirst(const WString& pattern, WIN32_FIND_DATAW* record) = 0;
    // The next entry; false at the end of the listing or on failure.
    virtual bool FindNext(HINTERNET handle, WIN32_FIND_DATAW* record) = 0;
    virtual bool FindClose(HINTERNET handle) = 0;
    virtual WString GetRootPath() = 0;
    // After a FindFirst that gave null: why the server refused that
    // folder's listing, where the job lists past such folders (the walk then
    // goes on without it); null when the walk is to end there, or the
    // listing only had no entry.
    virtual const WString* RefusedListing() { return nullptr; }
};

// Whether the walk enters the folder at a remote path ("/a/b"): what lists
// ahead of it lists no folder the walk leaves out.
class IFolderChoice {
public:
    virtual bool Enters(const WString& remotePath) const = 0;

protected:
    ~IFolderChoice() = default;
};

#endif
