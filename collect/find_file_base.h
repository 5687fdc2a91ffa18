// The remote tree walk and the base of every receiver of its files.
#ifndef FTPMAN_COLLECT_FIND_FILE_BASE_H
#define FTPMAN_COLLECT_FIND_FILE_BASE_H

#include <cstdint>

#include "collect/folder_names.h"
#include "collect/path_filter.h"
#include "collect/selection.h"
#include "filesystem/file_system.h"

// Directories at depths 0 to 31 are listed; a 33rd level fails the walk with
// ResultTreeTooDeep.
constexpr std::int32_t kMaxWalkDepth = 32;

// The most entries a walk takes from one listing and from all its listings;
// one more fails it with ResultListingTooLarge or ResultTooManyEntries. The
// bytes of the names it keeps (files handed over, folders waiting) past
// `nameBytes` fail it with ResultNamesTooLarge.
struct WalkBounds {
    std::uint64_t entriesPerListing = MaxEntriesPerListing;
    std::uint64_t entriesInTotal = MaxEntriesPerJob;
    std::uint64_t nameBytes = MaxNameBytesPerJob;
};

// Why an accepted file is not fetched: its folder's listing names another
// entry of its name before it, and only the first is taken.
inline constexpr WCHAR kNameTakenByFolder[] =
    WS("the folder lists another entry of this name (a folder) before this one; only the first "
       "is taken");
inline constexpr WCHAR kNameTakenByFile[] =
    WS("the folder lists another entry of this name (a file of another size) before this one; "
       "only the first is taken");

class CFindFileBase : protected KeptFileNames {
public:
    // Receives one accepted plain file. ResultOk lets the walk go on; any
    // other code stops it and becomes its result.
    virtual ResultCode OnFileFound(const WString& remoteDir, const WString& localDir,
                                   const WIN32_FIND_DATAW& findData,
                                   const CancelFlag* cancelFlag) = 0;
    // Receives an accepted file that cannot be fetched, with the reason (one
    // of the above): a later entry under a name taken as a folder or as a
    // file of another size. A repeat of the same entry is not handed over.
    virtual ResultCode OnFileRefused(const WString& remoteDir, const WString& localDir,
                                     const WIN32_FIND_DATAW& findData, const WCHAR* reason) = 0;
    virtual ~CFindFileBase() = default;

    // Lists one remote directory, hands its accepted files to OnFileFound,
    // then walks its subdirectories depth first. `dirEntry` is unused (and
    // may be null) at depth 0, where `remoteDir` is the start folder, taken
    // as written but for its trailing "/".
    ResultCode WalkDirectory(const WString& remoteDir, const WString& localDir,
                             const WIN32_FIND_DATAW* dirEntry,
                             const ExtensionList& extensionList, const CancelFlag* cancelFlag,
                             IFileSystem& fileSystem, std::int32_t depth);

    // Why the last walk stopped at one of its bounds, in words; empty when
    // it did not.
    const WString& StopReason() const { return stopReason_; }

    WalkBounds bounds;  // tests lower them
    // The patterns on the paths below the walk's root; null takes every path.
    const PathFilter* pathFilter = nullptr;

protected:
    // The server refused the listing of the folder at `remoteDir`, and the
    // file system lets the walk go on without it, for `reason`.
    virtual void OnFolderRefused(const WString& remoteDir, const WString& localDir,
                                 const WString& reason) {
        (void)remoteDir, (void)localDir, (void)reason;
    }
    // The walk has read the listing of one more folder (an empty one too),
    // bound for `localDir`; `holdsNothing`: it handed over no file and has no
    // subfolder to walk.
    virtual void OnFolderListed(const WString& localDir, bool holdsNothing) {
        (void)localDir;
        (void)holdsNothing;
    }
    // A receiver that keeps the files it is handed says how many it keeps
    // and what the `index`-th is called: the walk then remembers a listing's
    // files by number rather than by a copy of their names.
    virtual std::size_t FilesKept() const { return 0; }
    bool KeptFileIs(std::size_t index, Name name) const override {
        (void)index;
        (void)name;
        return false;
    }
    std::uint64_t KeptFileSize(std::size_t index) const override {
        (void)index;
        return 0;
    }

private:
    // Counts `name` among the names kept; false, with the reason, past the bound.
    bool KeepName(const WString& name, const WString& remote);
    // Whether the patterns take the file, or walk the folder, `name` in `remote`.
    bool PathTaken(const WString& remote, const WString& name, bool folder) const;

    WString::size_type rootLength_ = 0;  // of the remote root, to which paths are relative
    std::uint64_t entriesListed_ = 0;  // by the current walk, in all its listings
    std::uint64_t nameBytesKept_ = 0;  // of the files handed over and the folders waiting
    WString stopReason_;
};

// The clean-up of the local destination, by the platform's rule
// (LOCAL_LONG_PATH_PREFIX, LOCAL_TRAILING_CHARACTERS).
WString CleanUpLocalPath(const WString& path);

// The upper-case extension of `name` that the type filter compares; false
// when it cannot be formed (256 characters or more, its dot counted).
bool ExtensionKey(const WString& name, WString* key);

#endif
