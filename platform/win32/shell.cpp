#include "platform/shell.h"

#include <shellapi.h>

namespace platform {

bool OpenFileBrowser(const WString& parameters) {
    HINSTANCE started =
        ShellExecuteW(nullptr, L"open", L"explorer.exe", parameters.c_str(), nullptr, SW_SHOW);
    // Values up to 32 are the shell's error codes.
    return reinterpret_cast<INT_PTR>(started) > 32;
}

}  // namespace platform
