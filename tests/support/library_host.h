// A host of the built library, as an application would be: the library is
// loaded with dlopen and reached through its one export; notifications are
// pumped from a MessageWindow.
#ifndef FTPMAN_TESTS_SUPPORT_LIBRARY_HOST_H
#define FTPMAN_TESTS_SUPPORT_LIBRARY_HOST_H

#include <chrono>
#include <vector>

#include "ftpman/ftpman.h"
#include "ftpman/message_window.h"

// The export of the built libftpman.so; loaded once per process.
CreateFtpManDllClassFn LoadedExport();

// A manager created through the export, released at the end unless the test
// has taken it (set `manager` to null).
struct HostManager {
    HostManager() : manager(LoadedExport()()) {}
    ~HostManager() {
        if (manager) manager->Release();
    }
    HostManager(const HostManager&) = delete;
    HostManager& operator=(const HostManager&) = delete;
    IFtpMan* operator->() { return manager; }
    IFtpMan* manager;
};

// One notification as the host received it.
struct Notification {
    WPARAM code;
    LPARAM percent;
    bool operator==(const Notification&) const = default;
};

// Pumps `window` until a final notification (finished, cancelled, failed)
// arrives or `timeout` passes. Replace questions are answered with `answer`.
std::vector<Notification> PumpUntilFinal(ftpman::MessageWindow& window,
                                         std::chrono::milliseconds timeout,
                                         ReplaceAnswer answer = ReplaceNo);

#endif
