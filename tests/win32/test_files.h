// Local files for the Windows test hosts, through the Win32 API: a folder
// for each case, whole files written and read, last-write times, listings.
#ifndef FTPMAN_TESTS_WIN32_TEST_FILES_H
#define FTPMAN_TESTS_WIN32_TEST_FILES_H

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace wintest {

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

}  // namespace wintest

#endif
