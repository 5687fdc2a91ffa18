// Placing a downloaded file with the shell's copy, which creates the missing
// folders, keeps the file's time, asks before replacing and shows its errors.
#include "platform/placement.h"

#include <shellapi.h>

namespace platform {
namespace {

constexpr FILEOP_FLAGS kCopyFlags =
    FOF_SILENT | FOF_ALLOWUNDO | FOF_NOCONFIRMMKDIR | FOF_NO_CONNECTED_ELEMENTS;
static_assert(kCopyFlags == 0x2244);

// The shell's path lists end with two NULs: the string's own and one more.
WString AsPathList(const WString& path) { return path + WCHAR(0); }

}  // namespace

PlaceOutcome PlaceFile(HWND window, UINT, const WString& from, const WString& to,
                       bool noConfirmation) {
    const WString source = AsPathList(from);
    const WString target = AsPathList(to);
    SHFILEOPSTRUCTW operation{};
    operation.hwnd = window;
    operation.wFunc = FO_COPY;
    operation.pFrom = source.c_str();
    operation.pTo = target.c_str();
    operation.fFlags = kCopyFlags | (noConfirmation ? FOF_NOCONFIRMATION : 0);
    SHFileOperationW(&operation);  // its own dialogs report to the user
    return PlaceOutcome::Done;
}

}  // namespace platform
