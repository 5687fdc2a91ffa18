// Notifications to the host's window.
#ifndef FTPMAN_PLATFORM_WINDOW_H
#define FTPMAN_PLATFORM_WINDOW_H

#include "platform/types.h"

namespace platform {

// Queues a message for the window's thread and returns at once, never waiting
// for the host; false when it could not be queued.
bool PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Tells the host of a file that was not fetched, and of why a job failed.
// The Windows build has no such notices: its host learns only the result code.
void ReportFileNotFetched(HWND window, UINT message, const WString& remotePath,
                          const WString& localPath, const WString& cause);
void ShowFailureReason(HWND window, UINT message, const WString& reason);
// Tells the host that nothing could be placed at `localPath`, and why. On
// Windows the shell's copy shows its own errors; a file it never saw is
// named in the job's tally only.
void ShowCopyError(HWND window, UINT message, const WString& localPath, const WString& reason);
// Whether the host answers no to every question of the job already, so that
// an existing file is kept without its fetch. Windows asks at placement: never.
bool RefusesEveryReplace(HWND window, UINT message);
void ReportFilesCopied(HWND window, UINT message, std::uint32_t copied, std::uint32_t listed);

// Tells the host of the job's progress in files and bytes: on Windows as
// NotifyBytes, the bytes done in thousandths of those listed.
void ReportProgress(HWND window, UINT message, const JobProgress& progress);

}  // namespace platform

#endif
