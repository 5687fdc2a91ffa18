/*
 * Finds the temporary folder, makes a uniquely named folder under a given parent and later deletes
 * it, converting between the callers' wide paths and the UTF-8 ones the system calls take.
 */
#include "platform/temp_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/posix/folder_chain.h"
#include "platform/strings.h"

namespace platform {

WString GetTempFolder() {
    const char* set = std::getenv("TMPDIR");
    // A relative TMPDIR is ignored, since its meaning would change with the current folder.
    std::string folder = (set != nullptr && set[0] == '/') ? set : "/tmp";
    if (folder.back() != '/') folder += '/';
    return WideFromUtf8(folder);
}

bool CreatePrivateFolder(const WString& parent, WString* folder) {
    std::string pattern = Utf8FromWide(parent) + "ftpman-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return false;  // mode 0700
    *folder = WideFromUtf8(pattern + "/");
    return true;
}

void RemovePrivateFolder(const WString& folder) {
    // With a slash left at the end, O_NOFOLLOW would not stop a link from being followed.
    std::string path = WithoutTrailingSlashes(Utf8FromWide(folder));
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    if (DIR* listing = fdopendir(fd)) {
        while (dirent* entry = readdir(listing)) {
            struct stat status;
            if (fstatat(fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISREG(status.st_mode))
                unlinkat(fd, entry->d_name, 0);
        }
        // Closes `fd` too, which the listing took over.
        closedir(listing);
    } else {
        close(fd);
    }
    rmdir(path.c_str());
}

}  // namespace platform
