/*
 * Posts a manager's notifications to the host's window; PostProgress stores result and percentage
 * before posting, so a host woken by the message finds them updated.
 */
#include "notify/notify_target.h"

#include "platform/window.h"

void PostProgress(NotifyTarget& notifyTarget, std::int32_t percentage) {
    // 130 becomes 100, and -5 becomes 0.
    if (percentage > 100) percentage = 100;
    if (percentage < 0) percentage = 0;
    notifyTarget.result.store(ResultOk);
    notifyTarget.percent.store(percentage);
    PostNotification(notifyTarget.window, notifyTarget.message, NotifyProgress, percentage);
}

void PostNotification(HWND window, UINT message, UINT code, std::int32_t lParam) {
    // A notification that cannot be queued is simply missed.
    platform::PostMessageW(window, message, code, lParam);
}
