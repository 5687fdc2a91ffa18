// Removing a file, its last-write time, a probe file and a folder chain.
#include "platform/files.h"

#include <imagehlp.h>

#include <string>
#include <string_view>

namespace platform {

// A file already gone, or whose folder is, counts as removed; another failure, such as a denied
// access, returns false.
bool RemoveFile(const WString& path) {
    if (DeleteFileW(path.c_str())) return true;
    DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool GetLastWriteTime(const WString& path, FILETIME* lastWrite) {
    WIN32_FIND_DATAW entry;
    // The time comes from the folder's entry, so the file is never opened and one that another
    // program holds exclusively can still be asked.
    HANDLE found = FindFirstFileW(path.c_str(), &entry);
    if (found == INVALID_HANDLE_VALUE) return false;
    FindClose(found);
    *lastWrite = entry.ftLastWriteTime;
    return true;
}

bool GetFileSize(const WString& path, std::uint64_t* size) {
    WIN32_FILE_ATTRIBUTE_DATA entry;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &entry) ||
        (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return false;
    *size = std::uint64_t(entry.nFileSizeHigh) << 32 | entry.nFileSizeLow;
    return true;
}

bool SetLastWriteTime(const WString& path, const FILETIME& lastWrite) {
    // OPEN_ALWAYS creates an empty file where `path` names none; share mode 0 makes the call fail
    // while another handle has the file open for reading or writing.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    // Creation and last-access times stay as they are.
    bool set = SetFileTime(file, nullptr, nullptr, &lastWrite) != FALSE;
    CloseHandle(file);
    return set;
}

bool CreateProbeFile(const WString& folder, const WString& prefix, WString* path,
                     std::uint32_t* error) {
    WCHAR name[MAX_PATH];
    // The number 0 has the system pick an unused name and create the file, so on success an empty
    // file is on disk for the caller to remove.
    if (GetTempFileNameW(folder.c_str(), prefix.c_str(), 0, name) == 0) {
        if (error != nullptr) *error = ::GetLastError();
        return false;
    }
    *path = name;
    return true;
}

std::uint32_t MakeSureDirectoryPathExists(const WString& path) {
    // The image-help library takes the path in the thread's ANSI code page;
    // characters without an equivalent become its default character.
    std::string ansi;
    // This first call only measures. An empty path gives 0 and leaves `ansi` empty.
    int length = WideCharToMultiByte(CP_THREAD_ACP, 0, path.data(), int(path.size()), nullptr, 0,
                                     nullptr, nullptr);
    if (length > 0) {
        ansi.resize(length);
        if (WideCharToMultiByte(CP_THREAD_ACP, 0, path.data(), int(path.size()), ansi.data(),
                                length, nullptr, nullptr) != length)
            ansi.clear();
    }
    return ::MakeSureDirectoryPathExists(ansi.c_str()) ? 0 : ::GetLastError();
}

WString MakeFolderBelow(const WString& base, const WString& relative) {
    // The library creates folders only up to the last backslash: without the closing one, "C:\a\b"
    // would make "C:\a" and take "b" for a file name.
    const std::uint32_t error = MakeSureDirectoryPathExists(base + WS("\\") + relative + WS("\\"));
    return error == 0 ? WString() : WS("cannot create the folder ") + base + WS("\\") + relative +
                                        WS(": ") + SystemErrorText(error);
}

WString SystemErrorText(std::uint32_t error) {
    WCHAR* text = nullptr;
    // With ALLOCATE_BUFFER the system stores its own buffer's address in `text`, hence the cast
    // and the LocalFree; IGNORE_INSERTS leaves placeholders such as %1 as they stand, since no
    // arguments are given.
    DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<WCHAR*>(&text), 0, nullptr);
    // A number the system has no sentence for still gives a reason, such as "error 12345".
    WString words = length > 0 ? WString(text, length) : L"error " + std::to_wstring(error);
    LocalFree(text);
    // The system's sentence ends with ".\r\n"; the reason goes on after it.
    const std::wstring_view trailing = L".\r\n";
    while (!words.empty() && trailing.find(words.back()) != trailing.npos) words.pop_back();
    return words;
}

}  // namespace platform
