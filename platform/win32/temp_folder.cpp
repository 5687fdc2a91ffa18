// The user's temporary folder and the private folder a job keeps its
// downloads in.
#include "platform/temp_folder.h"

#include <cwchar>

namespace platform {

WString GetTempFolder() {
    DWORD length = GetTempPathW(0, nullptr);
    if (length == 0) return WString();
    WString buffer(length, WCHAR(0));
    DWORD written = GetTempPathW(length, buffer.data());
    if (written == 0 || written >= length) return WString();
    buffer.resize(written);
    return buffer;
}

bool CreatePrivateFolder(const WString& parent, WString* folder) {
    // A new folder under the user's own temporary folder inherits its access
    // rules, which keep other users out; the name is new, never reused.
    const DWORD seed = GetCurrentProcessId() ^ (GetTickCount() << 12);
    for (DWORD attempt = 0; attempt < 1000; ++attempt) {
        wchar_t name[32];
        std::swprintf(name, 32, L"ftpman-%08lX", static_cast<unsigned long>(seed + attempt * 7919));
        WString path = parent + name;
        if (CreateDirectoryW(path.c_str(), nullptr)) {
            *folder = path + L"\\";
            return true;
        }
        if (::GetLastError() != ERROR_ALREADY_EXISTS) return false;
    }
    return false;
}

void RemovePrivateFolder(const WString& folder) {
    WIN32_FIND_DATAW entry;
    HANDLE listing = FindFirstFileW((folder + L"*").c_str(), &entry);
    if (listing != INVALID_HANDLE_VALUE) {
        do {
            if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
                DeleteFileW((folder + entry.cFileName).c_str());
        } while (FindNextFileW(listing, &entry));
        FindClose(listing);
    }
    RemoveDirectoryW(folder.c_str());
}

}  // namespace platform
