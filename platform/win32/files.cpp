// Removing a file and reading and setting its last-write time.
#include "platform/files.h"

namespace platform {

bool RemoveFile(const WString& path) {
    if (DeleteFileW(path.c_str())) return true;
    DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool GetLastWriteTime(const WString& path, FILETIME* lastWrite) {
    WIN32_FIND_DATAW entry;
    HANDLE found = FindFirstFileW(path.c_str(), &entry);
    if (found == INVALID_HANDLE_VALUE) return false;
    FindClose(found);
    *lastWrite = entry.ftLastWriteTime;
    return true;
}

bool SetLastWriteTime(const WString& path, const FILETIME& lastWrite) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    // Creation and last-access times stay as they are.
    bool set = SetFileTime(file, nullptr, nullptr, &lastWrite) != FALSE;
    CloseHandle(file);
    return set;
}

}  // namespace platform
