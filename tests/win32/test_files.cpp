/*
 * Creates, reads, writes and lists small local files with direct Win32 calls. Paths are joined as
 * plain text, so NewFolder returns its folder with a closing backslash, ready for a file name or
 * for the pattern that Names appends. The functions that read, write or list report failure
 * through their result: an empty text or list, false or -1.
 */
#include "tests/win32/test_files.h"

#include "tests/support/file_time.h"

namespace wintest {

std::wstring TempFolder() {
    wchar_t temp[MAX_PATH];
    DWORD length = GetTempPathW(MAX_PATH, temp);
    // When the buffer is too small GetTempPathW returns the size it needs, so such a length must
    // not be used to read `temp`.
    return std::wstring(temp, length < MAX_PATH ? length : 0);
}

std::wstring NewFolder(const wchar_t* name) {
    // One root per process: a host that runs twice finds none of its first run's files.
    std::wstring root =
        TempFolder() + L"wine-cases-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
    // CreateDirectoryW makes one level at a time, so the root comes first; from the second case on
    // it exists already and the call's failure does not matter.
    CreateDirectoryW(root.c_str(), nullptr);
    std::wstring folder = root + name + L"\\";
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

bool Exists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string ReadFile(const std::wstring& path) {
    std::string content;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return content;
    char buffer[4096];
    DWORD got;
    // The `::` reaches the Win32 function, which this namespace's ReadFile hides. The end of the
    // file is a successful read of 0 bytes.
    while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
        content.append(buffer, got);
    CloseHandle(file);
    return content;
}

bool WriteFile(const std::wstring& path, const std::string& content, std::int64_t unixSeconds) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    const FILETIME time = FileTimeFromUnix(unixSeconds);
    // The time is set after the content, since writing would change it again.
    bool done = ::WriteFile(file, content.data(), DWORD(content.size()), &written, nullptr) &&
                written == content.size() && SetFileTime(file, nullptr, nullptr, &time);
    CloseHandle(file);
    return done;
}

std::int64_t LastWriteSeconds(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
    return UnixFromTicks(FileTimeToU64(data.ftLastWriteTime));
}

std::vector<std::wstring> Names(const std::wstring& folder, const wchar_t* pattern) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW entry;
    HANDLE listing = FindFirstFileW((folder + pattern).c_str(), &entry);
    if (listing == INVALID_HANDLE_VALUE) return names;
    do {
        std::wstring name = entry.cFileName;
        if (name != L"." && name != L"..") names.push_back(name);
    } while (FindNextFileW(listing, &entry));
    FindClose(listing);
    return names;
}

}  // namespace wintest
