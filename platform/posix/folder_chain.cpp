#include "platform/posix/folder_chain.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

std::string ParentOf(const std::string& path) {
    std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

int MakeFolderChain(const std::string& path) {
    // Most files go to a folder that stands already: one look, no mkdir.
    struct stat existing;
    if (stat(path.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) return 0;
    for (std::string::size_type end = path.find('/', 1);; end = path.find('/', end + 1)) {
        std::string folder = path.substr(0, end);
        if (!folder.empty() && mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) return errno;
        if (end == std::string::npos) break;
    }
    struct stat status;
    if (stat(path.c_str(), &status) != 0) return errno;
    return S_ISDIR(status.st_mode) ? 0 : ENOTDIR;
}

namespace {

// Opens the folder `name` in `parent`, never through a link of another user:
// its descriptor, or -1 with the reason (an errno or kForeignLink) in `*error`.
int OpenOneFolder(int parent, const std::string& name, bool create, int* error) {
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    int fd = openat(parent, name.c_str(), kFlags | O_NOFOLLOW);
    if (fd < 0 && errno == ENOENT && create) {
        if (mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST) {
            *error = errno;
            return -1;
        }
        fd = openat(parent, name.c_str(), kFlags | O_NOFOLLOW);  // a link may have won the race
    }
    if (fd >= 0) return fd;
    *error = errno;
    if (errno != ELOOP && errno != ENOTDIR) return -1;
    struct stat link;
    if (fstatat(parent, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(link.st_mode))
        return -1;
    if (link.st_uid != geteuid() && link.st_uid != 0) {
        *error = kForeignLink;
        return -1;
    }
    fd = openat(parent, name.c_str(), kFlags);
    if (fd < 0) {
        *error = errno;
        return -1;
    }
    // The link that was followed must be the one that was looked at.
    struct stat again;
    if (fstatat(parent, name.c_str(), &again, AT_SYMLINK_NOFOLLOW) != 0 ||
        again.st_ino != link.st_ino || again.st_dev != link.st_dev || again.st_uid != link.st_uid) {
        close(fd);
        *error = kForeignLink;
        return -1;
    }
    return fd;
}

}  // namespace

FolderChainEnd OpenFolderBelow(int base, std::string_view relative, bool create,
                               std::vector<OpenedFolder>* opened) {
    FolderChainEnd end;
    int current = base;
    size_t start = 0;
    while (start < relative.size()) {
        size_t slash = relative.find('/', start);
        if (slash == std::string_view::npos) slash = relative.size();
        const std::string name(relative.substr(start, slash - start));
        start = slash + 1;
        if (name.empty() || name == ".") continue;
        int fd = -1;
        int error = EINVAL;  // ".." would lead above the folder it started from
        if (name != "..") fd = OpenOneFolder(current, name, create, &error);
        if (fd < 0) {
            end.error = error;
            end.at.assign(relative.substr(0, slash));
            return end;
        }
        OpenedFolder reached{sysutil::Descriptor(fd), std::string(relative.substr(0, slash))};
        opened->push_back(std::move(reached));
        current = fd;
    }
    return end;
}

}  // namespace platform
