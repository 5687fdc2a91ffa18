// Placing a staged file with the shell's copy, which creates the missing
// folders, keeps the file's time, asks before replacing and shows its errors.
#include "platform/placement.h"

#include <shellapi.h>

#include "platform/win32/staging_native.h"

namespace platform {
namespace {

constexpr FILEOP_FLAGS kCopyFlags =
    FOF_SILENT | FOF_ALLOWUNDO | FOF_NOCONFIRMMKDIR | FOF_NO_CONNECTED_ELEMENTS;
static_assert(kCopyFlags == 0x2244);

// The shell's path lists end with two NULs: the string's own and one more.
WString AsPathList(const WString& path) { return path + WCHAR(0); }

}  // namespace

PlaceOutcome PlaceFile(HWND window, UINT, StagedFile& from, const WString& to,
                       bool noConfirmation) {
    if (from.native() == nullptr) return PlaceOutcome::NotPlaced;
    const WString source = AsPathList(from.native()->path);
    const WString target = AsPathList(to);
    SHFILEOPSTRUCTW operation{};
    operation.hwnd = window;
    operation.wFunc = FO_COPY;
    operation.pFrom = source.c_str();
    operation.pTo = target.c_str();
    operation.fFlags = kCopyFlags | (noConfirmation ? FOF_NOCONFIRMATION : 0);
    // Its own dialogs report to the user.
    return SHFileOperationW(&operation) == 0 && !operation.fAnyOperationsAborted
               ? PlaceOutcome::Placed
               : PlaceOutcome::NotPlaced;
}

}  // namespace platform
