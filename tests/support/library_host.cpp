/*
 * Finds the library's creation function at run time and collects the notifications that a manager
 * posts to a test's window.
 */
#include "support/library_host.h"

#include <dlfcn.h>

#include <stdexcept>

CreateFtpManDllClassFn LoadedExport() {
    // The initializer runs once. If it throws, the static stays unset and the next call tries
    // again. The library is never closed, so the pointer stays valid.
    static CreateFtpManDllClassFn create = [] {
        void* library = dlopen(FTPMAN_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) throw std::runtime_error(dlerror());
        void* symbol = dlsym(library, "CreateFtpManDllClass");
        if (symbol == nullptr) throw std::runtime_error("CreateFtpManDllClass not exported");
        return reinterpret_cast<CreateFtpManDllClassFn>(symbol);
    }();
    return create;
}

std::vector<Notification> PumpUntilFinal(ftpman::MessageWindow& window,
                                         std::chrono::milliseconds timeout,
                                         ReplaceAnswer answer) {
    std::vector<Notification> received;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    ftpman::HostMessage m;
    // The time left is worked out anew for each wait, so the timeout bounds the whole pump and not
    // each message. When it runs out, the list is returned without a final notification.
    while (window.WaitFor(&m, std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now()))) {
        if (m.kind == ftpman::HostMessage::ReplaceQuestion) {
            window.Answer(m, answer);
            continue;
        }
        if (m.kind != ftpman::HostMessage::Notification) continue;
        received.push_back({m.wParam, m.lParam});
        if (IsFinalNotification(m.wParam)) break;
    }
    return received;
}
