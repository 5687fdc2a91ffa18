/*
 * Offers file and folder services on wide paths by turning each path into UTF-8 and calling POSIX.
 * Queries return false and leave their output alone when the path can't be read. Making folders
 * reports in two ways: as an errno number, or as a finished sentence that is empty on success.
 */
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <vector>

#include "platform/portable/calendar.h"
#include "platform/posix/folder_chain.h"
#include "platform/posix/staging_native.h"
#include "platform/sysutil/sysutil.h"
#include "platform/strings.h"

namespace platform {
namespace {

std::string Native(const WString& path) { return Utf8FromWide(path); }

FILETIME FileTimeFromTimespec(const timespec& time) {
    return U64ToFileTime(TicksFromUnixTime(time.tv_sec, time.tv_nsec));
}

}  // namespace

bool RemoveFile(const WString& path) {
    // A file that is already gone counts as removed, so a second call succeeds too.
    return unlink(Native(path).c_str()) == 0 || errno == ENOENT;
}

bool GetLastWriteTime(const WString& path, FILETIME* lastWrite) {
    struct stat status;
    // stat follows a symbolic link, so the time is that of the file it points to.
    if (stat(Native(path).c_str(), &status) != 0) return false;
    *lastWrite = FileTimeFromTimespec(status.st_mtim);
    return true;
}

bool GetFileSize(const WString& path, std::uint64_t* size) {
    struct stat status;
    if (stat(Native(path).c_str(), &status) != 0 || S_ISDIR(status.st_mode)) return false;
    *size = std::uint64_t(status.st_size);
    return true;
}

bool SetLastWriteTime(const WString& path, const FILETIME& lastWrite) {
    std::int64_t seconds;
    long nanoseconds;
    UnixTimeFromTicks(FileTimeToU64(lastWrite), &seconds, &nanoseconds);
    return sysutil::SetModificationTime(AT_FDCWD, Native(path).c_str(), seconds, nanoseconds);
}

bool CreateProbeFile(const WString& folder, const WString& prefix, WString* path,
                     std::uint32_t* error) {
    std::string base = Native(folder);
    // An empty folder gets no slash: with one, the probe would land in the root folder instead of
    // the current one.
    if (!base.empty() && base.back() != '/') base += '/';
    std::string name;
    int fd = sysutil::CreateUnique(base + Native(prefix), ".TMP", 0600, &name);
    if (fd < 0) {
        if (error != nullptr) *error = std::uint32_t(errno);
        return false;
    }
    close(fd);
    *path = WideFromUtf8(name);
    return true;
}

std::uint32_t MakeSureDirectoryPathExists(const WString& path) {
    return std::uint32_t(MakeFolderChain(Native(path)));
}

WString MakeFolderBelow(const WString& base, const WString& relative) {
    const std::string top = Native(base);
    sysutil::Descriptor folder(open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.Get() < 0)
        return WideFromUtf8("cannot open the folder " + top + ": " +
                            std::error_code(errno, std::generic_category()).message());
    // Owns the descriptor of each folder on the way; they close when this function returns, as
    // only the folders themselves are wanted.
    std::vector<OpenedFolder> opened;
    const FolderChainEnd end = OpenFolderBelow(folder.Get(), Native(relative), true, &opened);
    if (end.error == 0) return WString();
    const std::string path = PathBelow(top, end.at);
    // kForeignLink is -1 and no errno, so it has to be picked out before the general text below
    // looks the number up.
    if (end.error == kForeignLink)
        return WideFromUtf8("the folder link " + path +
                            " belongs to another user and is not followed");
    return WideFromUtf8("cannot create the folder " + path + ": " +
                        std::error_code(end.error, std::generic_category()).message());
}

WString SystemErrorText(std::uint32_t error) {
    return WideFromUtf8(std::error_code(int(error), std::generic_category()).message());
}

}  // namespace platform
