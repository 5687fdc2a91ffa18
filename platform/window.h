// Notifications to the host's window.
#ifndef FTPMAN_PLATFORM_WINDOW_H
#define FTPMAN_PLATFORM_WINDOW_H

#include "platform/types.h"

namespace platform {

// Queues a message for the window's thread and returns at once, never waiting
// for the host; false when it could not be queued.
bool PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace platform

#endif
