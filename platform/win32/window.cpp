#include "platform/window.h"

namespace platform {

bool PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return ::PostMessageW(window, message, wParam, lParam) != FALSE;
}

}  // namespace platform
