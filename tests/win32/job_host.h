// What the Windows test hosts share: the library loaded from ftpman.dll
// through its one export, a message-only window whose GetMessageW loop
// receives the notifications, and local file helpers.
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

// The user's temporary folder, ending with "\".
std::wstring TempFolder();
// A new, empty folder for a case below the temporary folder, ending with "\".
std::wstring NewFolder(const wchar_t* name);

bool Exists(const std::wstring& path);
std::string ReadFile(const std::wstring& path);
// Writes `content` to a new or replaced file and sets its last-write time.
bool WriteFile(const std::wstring& path, const std::string& content, std::int64_t unixSeconds);
// The last-write time as seconds since 1970 UTC; -1 when there is no file.
std::int64_t LastWriteSeconds(const std::wstring& path);
// The names in `folder` (ending with "\") matching `pattern`.
std::vector<std::wstring> Names(const std::wstring& folder, const wchar_t* pattern);

// The UTC calendar date of `unixSeconds`.
SYSTEMTIME UtcDate(std::int64_t unixSeconds);
// "MMddyyyy", or "MMyyyy" without the day: the folder names of the en-US
// locale that the tests run in.
std::wstring DayFolder(const SYSTEMTIME& date);
std::wstring MonthFolder(const SYSTEMTIME& date);

std::string Narrow(const std::wstring& text);  // ASCII test names only

}  // namespace wintest

#endif
