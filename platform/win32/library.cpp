#include "platform/library.h"

#include <windows.h>

#include <atomic>

namespace platform {

void KeepLibraryLoaded() noexcept {
    static std::atomic<bool> pinned{false};
    if (pinned.load()) return;
    // Named by an address inside it; a pinned DLL stays until the process ends,
    // whatever FreeLibrary is called. A second pin by a racing caller is harmless.
    HMODULE self;
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                           reinterpret_cast<LPCWSTR>(&KeepLibraryLoaded), &self))
        pinned = true;
}

}  // namespace platform
