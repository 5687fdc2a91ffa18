// Folders of a path, shared by the file services, the temporary folder, the
// volume check and the placement.
#ifndef FTPMAN_PLATFORM_POSIX_FOLDER_CHAIN_H
#define FTPMAN_PLATFORM_POSIX_FOLDER_CHAIN_H

#include <string>

namespace platform {

// The folder that holds `path`, lexically: "." for a bare relative name.
std::string ParentOf(const std::string& path);

// `path` without the slashes it ends with; "/" stays.
std::string WithoutTrailingSlashes(std::string path);

// Creates every missing folder of `path` (mkdir -p, 0777 less the umask);
// 0 when the whole chain stands as folders, else the reason (an errno).
int MakeFolderChain(const std::string& path);

}  // namespace platform

#endif
