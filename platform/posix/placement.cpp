// Placing a staged file at its local path, with the effects the system
// expects of the shell's copy: the folders made silently, the last-write time
// kept, a question before an existing file is replaced, errors shown to the
// user, and the file at its path complete or not there at all. The file was
// staged on the mount it is placed on, so it moves into place whole, by a
// link or a rename; nothing is copied.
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
#include "platform/posix/staging_native.h"
#include "platform/strings.h"

namespace platform {
namespace {

// Why a file could not be placed, in plain words.
class PlaceError {
public:
    PlaceError() = default;
    PlaceError(std::string step, int error) : step_(std::move(step)), error_(error) {}
    // `error` 0: the step says it all.
    WString Reason() const {
        if (error_ == 0) return WideFromUtf8(step_);
        return WideFromUtf8(step_ + ": " +
                            std::error_code(error_, std::generic_category()).message());
    }

private:
    std::string step_;
    int error_ = 0;
};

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

// The folder of `target`, made where missing: its descriptor is the chain's last.
bool OpenTargetFolder(StagingArea::Native& area, const std::string& target,
                      std::vector<OpenedFolder>* chain, std::string* name, PlaceError* failure) {
    std::string start;
    FolderChainEnd end = area.OpenFolderOf(target, /*create=*/true, chain, &start, name);
    if (end.error == 0) return true;
    if (chain->empty()) {
        *failure = PlaceError("cannot open the folder " + start, end.error);
    } else {
        const std::string path = PathBelow(start, end.at);
        if (end.error == kForeignLink)
            *failure = PlaceError("the folder link " + path +
                                      " belongs to another user and is not followed", 0);
        else
            *failure = PlaceError("cannot create the folder " + path, end.error);
    }
    return false;
}

bool Place(HWND window, UINT message, StagedFile& from, const WString& to, bool noConfirmation,
           PlaceOutcome* outcome, PlaceError* failure) {
    StagedFile::Native* staged = from.native();
    if (staged == nullptr || !staged->file) {
        *failure = PlaceError("nothing was staged", EBADF);
        return false;
    }
    const std::string target = Utf8FromWide(to);
    if (target.empty() || target.back() == '/') {
        *failure = PlaceError("not a file name", EINVAL);
        return false;
    }
    std::vector<OpenedFolder> chain;
    std::string name;
    if (!OpenTargetFolder(*staged->area, target, &chain, &name, failure)) return false;
    const int folder = chain.back().folder.Get();

    struct stat existing;
    const bool exists = fstatat(folder, name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && S_ISDIR(existing.st_mode)) {
        *failure = PlaceError("a folder of that name is in the way", EISDIR);
        return false;
    }
    if (exists) {
        Permission permission = MayReplace(window, message, to, noConfirmation);
        if (permission == Permission::KeepUnasked) *outcome = PlaceOutcome::KeptUnasked;
        if (permission != Permission::Replace) return true;  // left as it was
    }

    // The fetch made the file private to this user; placed, it is like any new file.
    if (fchmod(staged->file.Get(), NewFileMode()) != 0) {
        *failure = PlaceError("cannot give the file its mode", errno);
        return false;
    }
    if (int error = staged->PutInPlace(folder, name, exists)) {
        *failure = PlaceError("cannot put the file in place", error);
        return false;
    }
    *outcome = PlaceOutcome::Placed;
    return true;
}

}  // namespace

PlaceOutcome PlaceFile(HWND window, UINT message, StagedFile& from, const WString& to,
                       bool noConfirmation, WString* failure) {
    PlaceError error;
    PlaceOutcome outcome = PlaceOutcome::Declined;
    if (Place(window, message, from, to, noConfirmation, &outcome, &error)) return outcome;
    *failure = error.Reason();
    if (window != nullptr) window->ShowCopyError(message, to.c_str(), failure->c_str());
    return PlaceOutcome::Failed;
}

}  // namespace platform
