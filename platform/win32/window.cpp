#include "platform/window.h"

namespace platform {

bool PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return ::PostMessageW(window, message, wParam, lParam) != FALSE;
}

void ReportFileNotFetched(HWND, UINT, const WString&, const WString&, const WString&) {}

void ShowFailureReason(HWND, UINT, const WString&) {}

void ShowCopyError(HWND, UINT, const WString&, const WString&) {}

bool RefusesEveryReplace(HWND, UINT) { return false; }

void ReportFilesCopied(HWND, UINT, std::uint32_t, std::uint32_t) {}

void ReportProgress(HWND window, UINT message, const JobProgress& progress) {
    // In thousandths: 512 of 2048 bytes posts 250. Zero bytes listed posts 0 instead of dividing
    // by it, and more than listed stays at 1000.
    const double done = progress.bytesListed == 0
                            ? 0.0
                            : double(progress.bytesDone) * 1000.0 / double(progress.bytesListed);
    ::PostMessageW(window, message, NotifyBytes, LPARAM(done > 1000.0 ? 1000.0 : done));
}

}  // namespace platform
