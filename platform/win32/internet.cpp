// The FTP client: the Windows internet client, called as the system expects.
#include "platform/internet.h"

#include <atomic>
#include <new>
#include <vector>

#include "platform/host_text.h"
#include "platform/portable/calendar.h"
#include "platform/strings.h"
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

// The server's last reply on this thread, every line of it.
WString LastResponse() {
    WString text = WideResponse();
    return text.empty() ? AnsiResponse() : text;
}

// The client holds the conversation out of sight: a traced connection
// tells the commands the library asks for and the reply the client reports
// after each call.
struct TracedConnection {
    HINTERNET connection = nullptr;
    HINTERNET internet = nullptr;  // closing it closes the connection too
    std::shared_ptr<ConversationTrace> trace;
    std::uint32_t number = 0;
};

// The connections opened with a trace, until they are closed.
class TracedConnections {
public:
    void Add(const TracedConnection& traced) {
        LockHolder hold(lock_);
        entries_.push_back(traced);
        count_ = entries_.size();
    }
    // Nothing to look up (no lock taken) while no connection is traced.
    TracedConnection Find(HINTERNET connection) {
        if (count_ == 0) return TracedConnection();
        LockHolder hold(lock_);
        for (const TracedConnection& traced : entries_)
            if (traced.connection == connection) return traced;
        return TracedConnection();
    }
    // Before `handle` is closed: the client may give its value to a later handle.
    void Closing(HINTERNET handle) {
        if (count_ == 0) return;
        LockHolder hold(lock_);
        std::erase_if(entries_, [&](const TracedConnection& traced) {
            return traced.connection == handle || traced.internet == handle;
        });
        count_ = entries_.size();
    }

private:
    Lock lock_;
    std::vector<TracedConnection> entries_;
    std::atomic<std::size_t> count_{0};
};

// Lives for the whole process, as the handles it names may.
// The fetches under way, by connection: a close of the connection from
// another thread (a Cancel) is seen between two pieces of a file.
class TransfersUnderWay {
public:
    void Begin(HINTERNET connection, std::atomic<bool>* closed) {
        LockHolder hold(lock_);
        entries_.push_back({connection, closed});
    }
    void End(const std::atomic<bool>* closed) {
        LockHolder hold(lock_);
        std::erase_if(entries_, [&](const Entry& entry) { return entry.closed == closed; });
    }
    // Before `handle` is closed.
    void Closing(HINTERNET handle) {
        LockHolder hold(lock_);
        for (const Entry& entry : entries_)
            if (entry.connection == handle) entry.closed->store(true);
    }

private:
    struct Entry {
        HINTERNET connection;
        std::atomic<bool>* closed;
    };
    Lock lock_;
    std::vector<Entry> entries_;
};

TransfersUnderWay& Transfers() {
    static TransfersUnderWay* transfers = new TransfersUnderWay;
    return *transfers;
}

TracedConnections& Traced() {
    static TracedConnections* traced = new TracedConnections;
    return *traced;
}

void TraceCommand(const TracedConnection& traced, const WString& command) {
    if (traced.trace) traced.trace->Sent(traced.number, Utf8FromWide(command));
}

// After a call that reached the server: its reply, where the client tells
// it. After any other failure the client may still hold an older reply.
bool TraceReply(const TracedConnection& traced, bool succeeded) {
    if (!traced.trace) return succeeded;
    const DWORD error = ::GetLastError();
    if (succeeded || error == ERROR_INTERNET_EXTENDED_ERROR ||
        error == ERROR_INTERNET_INCORRECT_PASSWORD) {
        try {
            const std::string text = Utf8FromWide(LastResponse());
            for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
                end = text.find_first_of("\r\n", start);
                if (end == std::string::npos) end = text.size();
                if (end > start) traced.trace->Received(traced.number, text.substr(start, end - start));
            }
        } catch (const std::bad_alloc&) {
            // The reply is left out of the trace; the call's outcome stands.
        }
    }
    ::SetLastError(error);  // the caller reads the call's own
    return succeeded;
}

// "DIR/*" lists DIR; "/*" the root.
WString ListedFolder(const WString& pattern) {
    WString folder = pattern;
    if (folder.size() >= 2 && folder.compare(folder.size() - 2, 2, L"/*") == 0)
        folder.resize(folder.size() - 2);
    return folder.empty() ? WString(L"/") : folder;
}

}  // namespace

HINTERNET InternetOpenW() {
    return ::InternetOpenW(kAgent, INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
}

bool InternetSetTimeout(HINTERNET internet, DWORD option, DWORD milliseconds) {
    return ::InternetSetOptionW(internet, option, &milliseconds, sizeof milliseconds) != FALSE;
}

// The request checks refuse the TLS and account settings for a Windows job:
// of the settings only the trace applies.
HINTERNET InternetConnectW(HINTERNET internet, const WString& host,
                           const ConnectSettings& settings) {
    WString name;
    INTERNET_PORT port;
    if (!SplitHostText(std::wstring_view(host), &name, &port)) {
        ::SetLastError(ERROR_INTERNET_INVALID_URL);
        return nullptr;
    }
    const TracedConnection traced{nullptr, internet, settings.trace, settings.connection};
    TraceCommand(traced, L"USER anonymous");
    // Neither user name nor password: the client logs in anonymously.
    HINTERNET connection = ::InternetConnectW(internet, name.c_str(), port, nullptr, nullptr,
                                              INTERNET_SERVICE_FTP, INTERNET_FLAG_PASSIVE, 0);
    TraceReply(traced, connection != nullptr);
    if (connection == nullptr || !settings.trace) return connection;
    try {
        Traced().Add({connection, internet, settings.trace, settings.connection});
    } catch (const std::bad_alloc&) {
        // Untraced from here on; the connection itself serves as well.
    }
    return connection;
}

// The client tells nothing of how much of a time its listing showed: its
// records say all of it, and the "newer" rule compares them as they stand,
// which a copy this DLL placed, stamped with the listing's time, matches.
namespace {

// A record as the core takes it. The client gives a listing time shown
// without a year ("Dec 08 00:34") the year of now, even where that puts it
// in the future: such a time is a year earlier, as the Linux parser has it.
void TakeRecord(WIN32_FIND_DATAW* record) {
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    record->ftLastWriteTime = U64ToFileTime(
        ListingTimeNotAhead(FileTimeToU64(record->ftLastWriteTime), FileTimeToU64(now)));
    SetListedTimePrecision(record, TimePrecision::Second);
}

}  // namespace

HINTERNET FtpFindFirstFileW(HINTERNET connection, const WString& pattern,
                            WIN32_FIND_DATAW* record) {
    const TracedConnection traced = Traced().Find(connection);
    // Listed from inside the folder: a server may split the listing
    // command's path at spaces, read a leading dash as options, expand its
    // globs or list the current folder whatever it names.
    const WString folder = ListedFolder(pattern);
    TraceCommand(traced, L"CWD " + folder);
    if (!TraceReply(traced, ::FtpSetCurrentDirectoryW(connection, folder.c_str()) != FALSE))
        return nullptr;
    TraceCommand(traced, L"LIST");
    HINTERNET find = ::FtpFindFirstFileW(connection, nullptr, record, kListingFlags, 0);
    TraceReply(traced, find != nullptr || ::GetLastError() == ERROR_NO_MORE_FILES);
    if (find != nullptr) TakeRecord(record);
    return find;
}

bool InternetFindNextFileW(HINTERNET find, WIN32_FIND_DATAW* record) {
    if (::InternetFindNextFileW(find, record) == FALSE) return false;
    TakeRecord(record);
    return true;
}

namespace {

// A file the client wrote whole counts at once: it tells nothing while it writes.
void CountFetched(StagedFile& file) {
    StagedFile::Native& native = *file.native();
    std::uint64_t size = 0;
    if (native.listener == nullptr || !file.Size(&size)) return;
    if (const std::uint64_t counted = native.arrivals.Wrote(size); counted > 0)
        native.listener->BytesArrived(counted);
}

}  // namespace

namespace {

// Reads the open remote `file` into the staged file in pieces, each counted
// as it is written; false with the last error set when a read or a write
// fails, or when the connection is closed meanwhile.
bool ReadInPieces(HINTERNET file, StagedFile::Native& native, const std::atomic<bool>& closed) {
    HANDLE out = ::CreateFileW(native.path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return false;
    char piece[16 * 1024];
    std::uint64_t total = 0;
    bool whole = true;
    for (;;) {
        if (closed.load()) {
            ::SetLastError(ERROR_INTERNET_OPERATION_CANCELLED);
            whole = false;
            break;
        }
        DWORD read = 0;
        if (::InternetReadFile(file, piece, sizeof piece, &read) == FALSE) {
            whole = false;
            break;
        }
        if (read == 0) break;
        DWORD written = 0;
        if (::WriteFile(out, piece, read, &written, nullptr) == FALSE || written != read) {
            whole = false;
            break;
        }
        total += read;
        if (native.listener != nullptr)
            if (const std::uint64_t counted = native.arrivals.Wrote(total); counted > 0)
                native.listener->BytesArrived(counted);
    }
    const DWORD error = ::GetLastError();
    ::CloseHandle(out);
    ::SetLastError(error);
    return whole;
}

}  // namespace

// The file is read in pieces, not fetched with the client's FtpGetFileW,
// which returns only once the whole file is in: a Cancel, which closes the
// connection from another thread, ends the transfer at the next piece. The
// staged file is created or replaced, so it is fetched into only while
// empty (carrying on would take a starting offset the client lacks). It
// asks no MDTM: the listing's time stands. Nor a hash: every file is
// checked by its size alone here (FtpCommandW could send HASH, but this
// build hashes no copy).
bool FtpGetFileW(HINTERNET connection, const WString& remotePath, StagedFile& into,
                 FILETIME* exactTime, FileHash* hash) {
    if (exactTime != nullptr) *exactTime = FILETIME{};
    if (hash != nullptr) *hash = FileHash{};
    StagedFile::Native* native = into.native();
    if (native == nullptr) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    std::atomic<bool> closed{false};
    try {
        Transfers().Begin(connection, &closed);
    } catch (const std::bad_alloc&) {
        ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    const TracedConnection traced = Traced().Find(connection);
    TraceCommand(traced, L"RETR " + remotePath);
    HINTERNET file = ::FtpOpenFileW(connection, remotePath.c_str(), GENERIC_READ, kFetchFlags, 0);
    bool whole = TraceReply(traced, file != nullptr) && ReadInPieces(file, *native, closed);
    DWORD error = whole ? 0 : ::GetLastError();
    Transfers().End(&closed);
    // Closing it reads the transfer's end; a connection closed meanwhile
    // took the file's handle with it.
    if (file != nullptr && !closed.load() && ::InternetCloseHandle(file) == FALSE && whole) {
        whole = false;
        error = ::GetLastError();
    }
    if (!whole) {
        ::SetLastError(error);
        return false;
    }
    CountFetched(into);
    return true;
}

// FtpGetFileW has no starting offset: the file always comes whole.
bool FtpResumeFileW(HINTERNET connection, const WString& remotePath, StagedFile& into,
                    std::uint64_t* startedAt, FILETIME* exactTime, FileHash* hash) {
    *startedAt = 0;
    return FtpGetFileW(connection, remotePath, into, exactTime, hash);
}

bool FtpHashFile(HINTERNET, const WString&, StagedFile&, FileHash* hash) {
    *hash = FileHash{};
    ::SetLastError(0);
    return true;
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

bool FtpQueryRemoteFile(HINTERNET, const WString&, RemoteFileFacts* facts) {
    *facts = RemoteFileFacts{};
    ::SetLastError(0);
    return true;
}

bool FtpDeleteFileW(HINTERNET connection, const WString& remotePath) {
    const TracedConnection traced = Traced().Find(connection);
    TraceCommand(traced, L"DELE " + remotePath);
    return TraceReply(traced, ::FtpDeleteFileW(connection, remotePath.c_str()) != FALSE);
}

bool InternetCloseHandle(HINTERNET handle) {
    Traced().Closing(handle);
    Transfers().Closing(handle);
    return ::InternetCloseHandle(handle) != FALSE;
}

DWORD GetLastError() { return ::GetLastError(); }

WString GetLastResponseLine() {
    WString text = LastResponse();
    // The last line: a multi-line reply ends with the one that carries its code.
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r')) text.pop_back();
    const WString::size_type start = text.find_last_of(L"\r\n");
    return start == WString::npos ? text : text.substr(start + 1);
}

}  // namespace platform
