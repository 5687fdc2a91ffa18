#include "platform/window.h"

namespace platform {

bool PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return ::PostMessageW(window, message, wParam, lParam) != FALSE;
}

void ReportFileNotFetched(HWND, UINT, const WString&, const WString&, const WString&) {}

void ShowFailureReason(HWND, UINT, const WString&) {}

void ReportFilesCopied(HWND, UINT, std::uint32_t, std::uint32_t) {}

}  // namespace platform
