// Folders of a path, shared by the file services, the volume check, the
// staging and the placement.
#ifndef FTPMAN_PLATFORM_POSIX_FOLDER_CHAIN_H
#define FTPMAN_PLATFORM_POSIX_FOLDER_CHAIN_H

#include <string>
#include <string_view>
#include <vector>

#include "platform/sysutil/sysutil.h"

namespace platform {

// The folder that holds `path`, lexically: "." for a bare relative name.
std::string ParentOf(const std::string& path);

// `path` without the slashes it ends with; "/" stays.
std::string WithoutTrailingSlashes(std::string path);

// Creates every missing folder of `path` (mkdir -p, 0777 less the umask);
// 0 when the whole chain stands as folders, else the reason (an errno).
int MakeFolderChain(const std::string& path);

// Why OpenFolderBelow stopped: 0 when it reached the last folder, an errno,
// or kForeignLink; `at` is the part of the relative path it stopped at.
struct FolderChainEnd {
    int error = 0;
    std::string at;
};

// A link on the way that belongs to neither this process's user nor root.
constexpr int kForeignLink = -1;

// A folder that OpenFolderBelow reached, and its path below the base.
struct OpenedFolder {
    sysutil::Descriptor folder;
    std::string relative;
};

// Opens the folders of `relative` ("a/b"; "" for none) below the open folder
// `base`, one name at a time, and appends each to `opened`.
// A link is followed only when it belongs to this process's user or to root,
// so that a link another user planted below the destination never leads a
// write out of it. With `create`, missing folders are made (0777 less the
// umask); without, the walk stops at the first missing one with ENOENT.
FolderChainEnd OpenFolderBelow(int base, std::string_view relative, bool create,
                               std::vector<OpenedFolder>* opened);

}  // namespace platform

#endif
