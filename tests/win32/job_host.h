// What the Windows test hosts share: the library loaded from ftpman.dll
// through its one export, a message-only window whose GetMessageW loop
// receives the notifications, and the date folders the jobs make.
#ifndef FTPMAN_TESTS_WIN32_JOB_HOST_H
#define FTPMAN_TESTS_WIN32_JOB_HOST_H

#include <windows.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "ftpman/ftpman.h"

namespace wintest {

// The message number the hosts give StartDownload.
constexpr UINT kJobMessage = WM_APP + 7;

// The export of ftpman.dll, which lies beside the host; null when missing.
CreateFtpManDllClassFn LoadExport();

struct Notification {
    WPARAM code;
    LPARAM percent;
    bool operator==(const Notification&) const = default;
};
std::ostream& operator<<(std::ostream& out, const std::vector<Notification>& list);

// A message-only window owned by the calling thread.
class HostWindow {
public:
    HostWindow();
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    HWND Handle() const { return window_; }

    // Receives notifications until one with `code` arrives (true) or
    // `milliseconds` pass (false); every notification goes to `seen`.
    bool PumpUntil(WPARAM code, DWORD milliseconds, std::vector<Notification>* seen);
    // Receives notifications until the final one or until `milliseconds` pass.
    std::vector<Notification> PumpUntilFinal(DWORD milliseconds);

private:
    // One notification, or false when `milliseconds` passed without one.
    bool Next(DWORD milliseconds, Notification* received);

    HWND window_;
};

// The UTC calendar date of `unixSeconds`.
SYSTEMTIME UtcDate(std::int64_t unixSeconds);
// "MMddyyyy", or "MMyyyy" without the day: the folder names of the en-US
// locale that the tests run in.
std::wstring DayFolder(const SYSTEMTIME& date);
std::wstring MonthFolder(const SYSTEMTIME& date);

std::string Narrow(const std::wstring& text);  // ASCII test names only

}  // namespace wintest

#endif
