/*
 * Loads the library's export for the test hosts and gathers the job's window messages into lists
 * of notifications. PumpUntil and PumpUntilFinal both draw on Next, which runs the calling
 * thread's message loop under a timer, and they pass it only what is left of their own budget, so
 * one deadline covers a whole run of messages. A HostWindow must be pumped on the thread that
 * created it, since its messages arrive in that thread's queue.
 */
#include "tests/win32/job_host.h"

#include <cstdio>

#include "tests/support/file_time.h"

namespace wintest {
namespace {

constexpr UINT_PTR kTimeoutTimer = 1;
const wchar_t kWindowClass[] = L"ftpman-test-host";

}  // namespace

CreateFtpManDllClassFn LoadExport() {
    // Being static, this loads once, and a failed load is kept as well: later calls return null
    // without a second try.
    static HMODULE library = LoadLibraryW(L"ftpman.dll");
    if (library == nullptr) return nullptr;
    return reinterpret_cast<CreateFtpManDllClassFn>(
        reinterpret_cast<void*>(GetProcAddress(library, "CreateFtpManDllClass")));
}

std::ostream& operator<<(std::ostream& out, const std::vector<Notification>& list) {
    out << "[";
    for (size_t i = 0; i < list.size(); ++i)
        out << (i ? " " : "") << list[i].code << "/" << list[i].percent;
    return out << "]";
}

HostWindow::HostWindow() {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kWindowClass;
    RegisterClassW(&windowClass);  // fails harmlessly for the second window
    window_ = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              windowClass.hInstance, nullptr);
}

HostWindow::~HostWindow() {
    if (window_ != nullptr) DestroyWindow(window_);
}

bool HostWindow::Next(DWORD milliseconds, Notification* received) {
    // The timer ends the wait: GetMessageW returns its WM_TIMER.
    SetTimer(window_, kTimeoutTimer, milliseconds, nullptr);
    MSG message;
    bool got = false;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        // Matched by number alone: GetMessageW gets no window here, so it takes the messages of
        // every window of this thread.
        if (message.message == kJobMessage) {
            *received = Notification{message.wParam, message.lParam};
            got = true;
            break;
        }
        if (message.message == WM_TIMER && message.wParam == kTimeoutTimer) break;
        DispatchMessageW(&message);
    }
    // A timer set by SetTimer repeats until it is killed.
    KillTimer(window_, kTimeoutTimer);
    return got;
}

bool HostWindow::PumpUntil(WPARAM code, DWORD milliseconds, std::vector<Notification>* seen) {
    const DWORD start = GetTickCount();
    for (;;) {
        // Unsigned subtraction survives the wrap of the tick count: from 0xFFFFFFF0 to 0x10 it
        // gives 32 ms.
        DWORD spent = GetTickCount() - start;
        if (spent >= milliseconds) return false;
        Notification received;
        if (!Next(milliseconds - spent, &received)) return false;
        seen->push_back(received);
        if (received.code == code) return true;
        // False here means that the job ended without `code`, possibly long before the time was
        // up.
        if (IsFinalNotification(received.code)) return false;
    }
}

std::vector<Notification> HostWindow::PumpUntilFinal(DWORD milliseconds) {
    std::vector<Notification> seen;
    const DWORD start = GetTickCount();
    Notification received;
    while (GetTickCount() - start < milliseconds &&
           Next(milliseconds - (GetTickCount() - start), &received)) {
        seen.push_back(received);
        if (IsFinalNotification(received.code)) break;
    }
    return seen;
}

SYSTEMTIME UtcDate(std::int64_t unixSeconds) {
    const FILETIME time = FileTimeFromUnix(unixSeconds);
    SYSTEMTIME date{};
    FileTimeToSystemTime(&time, &date);
    return date;
}

std::wstring DayFolder(const SYSTEMTIME& date) {
    // Eight digits and the terminator fit: 3 May 2011 gives 05032011.
    wchar_t name[16];
    std::swprintf(name, 16, L"%02u%02u%04u", date.wMonth, date.wDay, date.wYear);
    return name;
}

std::wstring MonthFolder(const SYSTEMTIME& date) {
    wchar_t name[16];
    std::swprintf(name, 16, L"%02u%04u", date.wMonth, date.wYear);
    return name;
}

std::string Narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

}  // namespace wintest
