#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/portable/calendar.h"
#include "platform/posix/folder_chain.h"
#include "platform/posix/sysutil.h"
#include "platform/strings.h"

namespace platform {
namespace {

std::string Native(const WString& path) { return Utf8FromWide(path); }

FILETIME FileTimeFromTimespec(const timespec& time) {
    return U64ToFileTime(TicksFromUnixTime(time.tv_sec, time.tv_nsec));
}

timespec TimespecFromFileTime(const FILETIME& time) {
    std::int64_t seconds;
    timespec result;
    UnixTimeFromTicks(FileTimeToU64(time), &seconds, &result.tv_nsec);
    result.tv_sec = time_t(seconds);
    return result;
}

std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

std::string ParentOf(const std::string& path) {
    std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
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

WString GetTempFolder() {
    const char* set = std::getenv("TMPDIR");
    std::string folder = (set != nullptr && set[0] == '/') ? set : "/tmp";
    if (folder.back() != '/') folder += '/';
    return WideFromUtf8(folder);
}

bool CreatePrivateFolder(const WString& parent, WString* folder) {
    std::string pattern = Native(parent) + "ftpman-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) return false;  // mode 0700
    *folder = WideFromUtf8(pattern + "/");
    return true;
}

void RemovePrivateFolder(const WString& folder) {
    std::string path = WithoutTrailingSlashes(Native(folder));
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    if (DIR* listing = fdopendir(fd)) {
        while (dirent* entry = readdir(listing)) {
            struct stat status;
            if (fstatat(fd, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISREG(status.st_mode))
                unlinkat(fd, entry->d_name, 0);
        }
        closedir(listing);
    } else {
        close(fd);
    }
    rmdir(path.c_str());
}

bool CreateProbeFile(const WString& folder, const WString& prefix, WString* path) {
    std::string base = Native(folder);
    if (!base.empty() && base.back() != '/') base += '/';
    std::string name;
    int fd = sysutil::CreateUnique(base + Native(prefix), ".TMP", 0600, &name);
    if (fd < 0) return false;
    close(fd);
    *path = WideFromUtf8(name);
    return true;
}

bool RemoveFile(const WString& path) {
    return unlink(Native(path).c_str()) == 0 || errno == ENOENT;
}

bool GetLastWriteTime(const WString& path, FILETIME* lastWrite) {
    struct stat status;
    if (stat(Native(path).c_str(), &status) != 0) return false;
    *lastWrite = FileTimeFromTimespec(status.st_mtim);
    return true;
}

bool SetLastWriteTime(const WString& path, const FILETIME& lastWrite) {
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;  // the access time stays as it is
    times[1] = TimespecFromFileTime(lastWrite);
    return utimensat(AT_FDCWD, Native(path).c_str(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

void MakeSureDirectoryPathExists(const WString& path) { MakeFolderChain(Native(path)); }

bool VolumeAnswers(const WString& path) {
    if (path.empty()) return false;
    std::string candidate = WithoutTrailingSlashes(Native(path));
    for (;;) {
        struct statvfs volume;
        if (statvfs(candidate.c_str(), &volume) == 0) return true;
        // Only a missing part sends the question up the chain; a folder that
        // cannot be searched or a volume that fails answers no.
        if ((errno != ENOENT && errno != ENOTDIR) || candidate == "/" || candidate == ".")
            return false;
        candidate = ParentOf(candidate);
    }
}

}  // namespace platform
