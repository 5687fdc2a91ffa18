#include "platform/window.h"

namespace platform {

bool PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (window == nullptr) return false;
    return window->Post(message, wParam, lParam);
}

void ReportFileNotFetched(HWND window, UINT message, const WString& remotePath,
                          const WString& localPath, const WString& cause) {
    if (window != nullptr)
        window->ReportFileNotFetched(message, remotePath.c_str(), localPath.c_str(), cause.c_str());
}

void ShowFailureReason(HWND window, UINT message, const WString& reason) {
    if (window != nullptr) window->ShowFailureReason(message, reason.c_str());
}

void ShowCopyError(HWND window, UINT message, const WString& localPath, const WString& reason) {
    if (window != nullptr) window->ShowCopyError(message, localPath.c_str(), reason.c_str());
}

bool RefusesEveryReplace(HWND window, UINT message) {
    return window != nullptr && window->RefusesEveryReplace(message);
}

void ReportFilesCopied(HWND window, UINT message, std::uint32_t copied, std::uint32_t listed) {
    if (window != nullptr) window->ReportFilesCopied(message, copied, listed);
}

void ReportProgress(HWND window, UINT message, const JobProgress& progress) {
    if (window != nullptr) window->ReportProgress(message, progress);
}

}  // namespace platform
