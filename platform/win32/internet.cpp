// The FTP client: the Windows internet client, called as the system expects.
#include "platform/internet.h"

#include "platform/host_text.h"
#include "platform/win32/staging_native.h"

namespace platform {
namespace {

const WCHAR kAgent[] = L"NetKRT";

// Listings and files always come from the server, never through the cache.
constexpr DWORD kListingFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_RAW_DATA |
                                INTERNET_FLAG_NO_CACHE_WRITE;
constexpr DWORD kFetchFlags =
    INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | FTP_TRANSFER_TYPE_UNKNOWN;
static_assert(kListingFlags == 0xC4000000 && kFetchFlags == 0x84000000);

// The reply text through the ANSI query, into a buffer of its own size: the
// wide query of Wine's internet client answers nothing (it copies its ANSI
// text as bytes, and gives no size first), while its ANSI one works as
// Windows' does.
WString AnsiResponse() {
    char text[1025] = {};
    DWORD error = 0;
    DWORD length = sizeof text - 1;  // the last NUL stays, whatever is copied
    if (!::InternetGetLastResponseInfoA(&error, text, &length) || length == 0) return WString();
    const int units = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (units <= 1) return WString();
    WString wide(units, L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), units);
    wide.pop_back();  // the NUL
    return wide;
}

WString WideResponse() {
    DWORD error = 0;
    DWORD length = 0;
    ::InternetGetLastResponseInfoW(&error, nullptr, &length);
    if (length == 0) return WString();
    WString text(length + 1, L'\0');
    if (!::InternetGetLastResponseInfoW(&error, text.data(), &length)) return WString();
    text.resize(length);
    return text;
}

}  // namespace

HINTERNET InternetOpenW() {
    return ::InternetOpenW(kAgent, INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
}

bool InternetSetTimeout(HINTERNET internet, DWORD option, DWORD milliseconds) {
    return ::InternetSetOptionW(internet, option, &milliseconds, sizeof milliseconds) != FALSE;
}

// The request checks refuse settings for a Windows job: there are none to take.
HINTERNET InternetConnectW(HINTERNET internet, const WString& host, const ConnectSettings&) {
    WString name;
    INTERNET_PORT port;
    if (!SplitHostText(std::wstring_view(host), &name, &port)) {
        ::SetLastError(ERROR_INTERNET_INVALID_URL);
        return nullptr;
    }
    // Neither user name nor password: the client logs in anonymously.
    return ::InternetConnectW(internet, name.c_str(), port, nullptr, nullptr, INTERNET_SERVICE_FTP,
                              INTERNET_FLAG_PASSIVE, 0);
}

// The client tells nothing of how much of a time its listing showed: its
// records say all of it, and the "newer" rule compares them as they stand,
// which a copy this DLL placed, stamped with the listing's time, matches.
HINTERNET FtpFindFirstFileW(HINTERNET connection, const WString& pattern,
                            WIN32_FIND_DATAW* record) {
    HINTERNET find = ::FtpFindFirstFileW(connection, pattern.c_str(), record, kListingFlags, 0);
    if (find != nullptr) SetListedTimePrecision(record, TimePrecision::Second);
    return find;
}

bool InternetFindNextFileW(HINTERNET find, WIN32_FIND_DATAW* record) {
    if (::InternetFindNextFileW(find, record) == FALSE) return false;
    SetListedTimePrecision(record, TimePrecision::Second);
    return true;
}

// The client creates or replaces the file: it starts afresh, so a staged file
// is fetched into only while empty (carrying on would take FtpOpenFileW).
// It asks no MDTM: the listing's time stands.
bool FtpGetFileW(HINTERNET connection, const WString& remotePath, StagedFile& into,
                 FILETIME* exactTime) {
    if (exactTime != nullptr) *exactTime = FILETIME{};
    if (into.native() == nullptr) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return ::FtpGetFileW(connection, remotePath.c_str(), into.native()->path.c_str(), FALSE,
                         FILE_ATTRIBUTE_NORMAL, kFetchFlags, 0) != FALSE;
}

// FtpGetFileW has no starting offset: the file always comes whole.
bool FtpResumeFileW(HINTERNET connection, const WString& remotePath, StagedFile& into,
                    std::uint64_t* startedAt, FILETIME* exactTime) {
    *startedAt = 0;
    return FtpGetFileW(connection, remotePath, into, exactTime);
}

// FtpGetFileW fetches a file whole: one connection per file.
bool FtpCanFetchRanges(HINTERNET, const WString&, std::uint64_t) {
    ::SetLastError(0);
    return false;
}

bool FtpGetFileRangeW(HINTERNET, const WString&, StagedFile&, std::uint64_t, std::uint64_t, bool,
                      std::uint64_t* received, FILETIME* exactTime) {
    *received = 0;
    if (exactTime != nullptr) *exactTime = FILETIME{};
    ::SetLastError(ERROR_FTPMAN_RESTART_REFUSED);
    return false;
}

RemoteFileState FtpCheckRemoteFile(HINTERNET, const WString&, std::uint64_t, const FILETIME&) {
    ::SetLastError(0);
    return RemoteFileState::Unknown;
}

bool InternetCloseHandle(HINTERNET handle) { return ::InternetCloseHandle(handle) != FALSE; }

DWORD GetLastError() { return ::GetLastError(); }

WString GetLastResponseLine() {
    WString text = WideResponse();
    if (text.empty()) text = AnsiResponse();
    // The last line: a multi-line reply ends with the one that carries its code.
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r')) text.pop_back();
    const WString::size_type start = text.find_last_of(L"\r\n");
    return start == WString::npos ? text : text.substr(start + 1);
}

}  // namespace platform
