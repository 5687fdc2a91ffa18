// Placing a staged file with the shell's copy, which creates the missing
// folders, keeps the file's time, asks before replacing and shows its errors.
#include "platform/placement.h"

#include <shellapi.h>

#include <cwchar>

#include "platform/win32/staging_native.h"

namespace platform {
namespace {

constexpr FILEOP_FLAGS kCopyFlags =
    FOF_SILENT | FOF_ALLOWUNDO | FOF_NOCONFIRMMKDIR | FOF_NO_CONNECTED_ELEMENTS;
static_assert(kCopyFlags == 0x2244);

// The shell's path lists end with two NULs: the string's own and one more.
WString AsPathList(const WString& path) { return path + WCHAR(0); }

bool IsFolder(const WString& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// What the shell answers when the user declined (or, where nobody can be
// shown the question, the shell itself did): DE_OPCANCELLED, which the
// headers lack, or the system's own "cancelled".
constexpr int kShellCancelled = 0x75;
bool IsDeclined(int code) { return code == kShellCancelled || code == ERROR_CANCELLED; }

WString ShellFailure(int code) {
    wchar_t text[64];
    std::swprintf(text, 64, L"the shell's copy failed (error 0x%X)", static_cast<unsigned>(code));
    return text;
}

}  // namespace

PlaceOutcome PlaceFile(HWND window, UINT, StagedFile& from, const WString& to,
                       bool noConfirmation, WString* failure) {
    if (from.native() == nullptr) {
        *failure = L"nothing was staged";
        return PlaceOutcome::Failed;
    }
    // The shell would copy the file into the folder, under its staged name.
    if (IsFolder(to)) {
        *failure = L"a folder of that name is in the way";
        return PlaceOutcome::Failed;
    }
    const WString source = AsPathList(from.native()->path);
    const WString target = AsPathList(to);
    SHFILEOPSTRUCTW operation{};
    operation.hwnd = window;
    operation.wFunc = FO_COPY;
    operation.pFrom = source.c_str();
    operation.pTo = target.c_str();
    operation.fFlags = kCopyFlags | (noConfirmation ? FOF_NOCONFIRMATION : 0);
    // Its own dialogs report to the user.
    const int copied = SHFileOperationW(&operation);
    if (copied == 0 && !operation.fAnyOperationsAborted) return PlaceOutcome::Placed;
    if (copied == 0 || IsDeclined(copied)) return PlaceOutcome::Declined;
    *failure = ShellFailure(copied);
    return PlaceOutcome::Failed;
}

}  // namespace platform
