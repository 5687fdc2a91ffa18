#include "platform/window.h"

namespace platform {

bool PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (window == nullptr) return false;
    return window->Post(message, wParam, lParam);
}

}  // namespace platform
