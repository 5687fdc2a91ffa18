// Placing a downloaded file at its local path, with the effects the system
// expects of the shell's copy: the folders made silently, the last-write time
// kept, a question before an existing file is replaced, errors shown to the
// user, and the file at its path complete or not there at all.
#include "platform/placement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

#include "platform/posix/folder_chain.h"
#include "platform/sysutil/sysutil.h"
#include "platform/strings.h"

namespace platform {
namespace {

const char kCannotRead[] = "cannot read the downloaded file";
const char kCannotCreate[] = "cannot create a file in the folder";
const char kCannotWrite[] = "cannot write the file";
const char kCannotPutInPlace[] = "cannot put the file in place";

// Why a file could not be placed, in plain words.
class PlaceError {
public:
    PlaceError(const char* step, int error) : step_(step), error_(error) {}
    WString Reason() const {
        return WideFromUtf8(std::string(step_) + ": " +
                            std::error_code(error_, std::generic_category()).message());
    }

private:
    const char* step_;
    int error_;
};

// A new, empty file beside the target, removed again unless it was renamed
// into place.
class BesideFile {
public:
    explicit BesideFile(const std::string& folder)
        : fd_(sysutil::CreateUnique(folder + "/.ftpman-", ".part", 0666, &path_)) {
        if (fd_ < 0) error_ = errno;
    }
    ~BesideFile() {
        if (fd_ >= 0) close(fd_);
        if (!placed_ && error_ == 0) unlink(path_.c_str());
    }
    BesideFile(const BesideFile&) = delete;
    BesideFile& operator=(const BesideFile&) = delete;

    int fd() const { return fd_; }
    int error() const { return error_; }

    bool RenameOver(const std::string& target, PlaceError* failure) {
        int closed = close(fd_);
        fd_ = -1;
        if (closed != 0) {
            *failure = PlaceError(kCannotWrite, errno);
            return false;
        }
        if (rename(path_.c_str(), target.c_str()) != 0) {
            *failure = PlaceError(kCannotPutInPlace, errno);
            return false;
        }
        placed_ = true;
        return true;
    }

private:
    std::string path_;
    int fd_ = -1;
    int error_ = 0;
    bool placed_ = false;
};

// Copies the bytes and the last-write time of `source` into `target`, and
// makes them durable before the file is renamed into place.
bool CopyContent(int source, int target, PlaceError* failure) {
    char buffer[64 * 1024];
    for (;;) {
        ssize_t got = sysutil::Read(source, buffer, sizeof buffer);
        if (got < 0) {
            *failure = PlaceError(kCannotRead, errno);
            return false;
        }
        if (got == 0) break;
        if (!sysutil::WriteAll(target, std::string_view(buffer, size_t(got)))) {
            *failure = PlaceError(kCannotWrite, errno);
            return false;
        }
    }
    struct stat status;
    if (fstat(source, &status) != 0) {
        *failure = PlaceError(kCannotRead, errno);
        return false;
    }
    timespec times[2] = {{0, UTIME_OMIT}, status.st_mtim};
    if (futimens(target, times) != 0 || fsync(target) != 0) {
        *failure = PlaceError(kCannotWrite, errno);
        return false;
    }
    return true;
}

// For a target on another file system than the source: a copy beside the
// target, renamed over it once complete.
bool CopyIntoPlace(const std::string& from, const std::string& to, const std::string& folder,
                   PlaceError* failure) {
    int source = open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (source < 0) {
        *failure = PlaceError(kCannotRead, errno);
        return false;
    }
    BesideFile beside(folder);
    bool placed = false;
    if (beside.fd() < 0)
        *failure = PlaceError(kCannotCreate, beside.error());
    else
        placed = CopyContent(source, beside.fd(), failure) && beside.RenameOver(to, failure);
    close(source);
    return placed;
}

// The mode a file newly created by this process gets: 0666 less the umask,
// read without changing it (umask(2) would, for every thread), once.
mode_t NewFileMode() {
    static const mode_t mode = [] {
        std::ifstream status("/proc/self/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("Umask:", 0) == 0)
                return mode_t(0666 & ~mode_t(std::strtoul(line.c_str() + 6, nullptr, 8)));
        }
        return mode_t(0644);
    }();
    return mode;
}

// Gives the downloaded file, which its fetch made private to this user, the
// mode of any new file, so that moving it into place is like copying it. By
// path: it lies in the job's private folder, where nobody else can put a link.
bool MakeOrdinary(const std::string& source, PlaceError* failure) {
    if (chmod(source.c_str(), NewFileMode()) == 0) return true;
    *failure = PlaceError(kCannotRead, errno);
    return false;
}

enum class Permission { Replace, Keep, KeepUnasked };

// Whether the file at `to` may go: only after the user said yes, unless no
// question is to be asked. Without a window there is nobody to ask.
Permission MayReplace(HWND window, UINT message, const WString& to, bool noConfirmation) {
    if (noConfirmation) return Permission::Replace;
    if (window == nullptr) return Permission::KeepUnasked;
    switch (window->AskReplace(message, to.c_str())) {
    case ReplaceYes:
    case ReplaceYesToAll:
        return Permission::Replace;
    case ReplaceNotAsked:
        return Permission::KeepUnasked;
    default:
        return Permission::Keep;
    }
}

bool Place(HWND window, UINT message, const WString& from, const WString& to,
           bool noConfirmation, PlaceError* failure, PlaceOutcome* outcome) {
    const std::string source = Utf8FromWide(from);
    const std::string target = Utf8FromWide(to);
    if (target.empty() || target.back() == '/') {
        *failure = PlaceError("not a file name", EINVAL);
        return false;
    }
    const std::string folder = ParentOf(target);
    if (int error = MakeFolderChain(folder)) {
        *failure = PlaceError("cannot create the folder", error);
        return false;
    }
    struct stat existing;
    if (lstat(target.c_str(), &existing) == 0) {
        if (S_ISDIR(existing.st_mode)) {
            *failure = PlaceError("a folder of that name is in the way", EISDIR);
            return false;
        }
        Permission permission = MayReplace(window, message, to, noConfirmation);
        if (permission == Permission::KeepUnasked) *outcome = PlaceOutcome::KeptUnasked;
        if (permission != Permission::Replace) return true;  // left as it was
    }
    // On one file system the finished file moves into place whole.
    if (!MakeOrdinary(source, failure)) return false;
    if (rename(source.c_str(), target.c_str()) == 0) return true;
    if (errno != EXDEV) {
        *failure = PlaceError(kCannotPutInPlace, errno);
        return false;
    }
    return CopyIntoPlace(source, target, folder, failure);
}

}  // namespace

PlaceOutcome PlaceFile(HWND window, UINT message, const WString& from, const WString& to,
                       bool noConfirmation) {
    PlaceError failure("", 0);
    PlaceOutcome outcome = PlaceOutcome::Done;
    if (!Place(window, message, from, to, noConfirmation, &failure, &outcome) && window != nullptr)
        window->ShowCopyError(message, to.c_str(), failure.Reason().c_str());
    return outcome;
}

}  // namespace platform
