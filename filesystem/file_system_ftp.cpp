#include "filesystem/file_system_ftp.h"

#include <new>

#include "filesystem/connect_attempt.h"
#include "platform/clock.h"
#include "platform/thread.h"

namespace {

// The characters that make a listed name unusable.
constexpr WCHAR kInvalidNameCharacters[] = WS(",/\\<>?;:]+*[=|!");

const DWORD kTimeoutOptions[] = {
    INTERNET_OPTION_CONTROL_SEND_TIMEOUT,
    INTERNET_OPTION_CONTROL_RECEIVE_TIMEOUT,
    INTERNET_OPTION_DATA_SEND_TIMEOUT,
    INTERNET_OPTION_DATA_RECEIVE_TIMEOUT,
};

// Closes a handle once, whichever thread gets to it first.
void CloseOnce(std::atomic<HINTERNET>& handle) {
    HINTERNET h = handle.exchange(nullptr);
    if (h != nullptr) platform::InternetCloseHandle(h);
}

// Listing times arrive as local file times; records carry UTC.
void ConvertToUtc(WIN32_FIND_DATAW* record) {
    FILETIME utc;
    if (record != nullptr && platform::LocalFileTimeToFileTime(record->ftLastWriteTime, &utc))
        record->ftLastWriteTime = utc;
}

}  // namespace

CFileSystemFtp::CFileSystemFtp() noexcept : CFileSystemFtp(kConnectWaitMilliseconds) {}

CFileSystemFtp::CFileSystemFtp(std::uint32_t connectWaitMilliseconds) noexcept
    : internetHandle(nullptr),
      connection(nullptr),
      firstError(0),
      connectWaitMilliseconds_(connectWaitMilliseconds) {}

// The job closes the handles at its end; this only guards against a leak.
CFileSystemFtp::~CFileSystemFtp() { CloseHandles(); }

ResultCode CFileSystemFtp::Connect(const WString& newHost) {
    firstError = 0;
    firstReply.clear();
    connectFailure = ClientFailure();
    CloseHandles();
    {
        platform::LockHolder hold(handleLock);
        host = newHost;
    }

    ResultCode result = ResultOk;
    platform::Thread thread;
    ConnectAttempt* attempt = nullptr;

    HINTERNET internet = platform::InternetOpenW();
    internetHandle = internet;
    if (internet == nullptr) {
        result = ResultInternetOpenFailed;
    } else {
        for (DWORD option : kTimeoutOptions)
            platform::InternetSetTimeout(internet, option, kTimeoutMilliseconds);

        connection = nullptr;
        attempt = ConnectAttempt::Create(internet, newHost);
        if (attempt != nullptr) thread = platform::Thread::Start(ConnectThreadProc, attempt);
        if (!thread) {
            result = ResultConnectThreadFailed;
        } else if (thread.Wait(connectWaitMilliseconds_) == platform::WaitResult::TimedOut) {
            // Closing the internet handle makes the blocked connect fail.
            CloseOnce(internetHandle);
            thread.Wait(connectWaitMilliseconds_);
            result = ResultConnectTimeout;
        } else {
            std::int32_t exitCode;
            if (!thread.GetExitCode(&exitCode))
                result = ResultConnectExitUnknown;
            else if (exitCode != 0)
                result = exitCode;
            if (result == ResultConnectFailed) connectFailure = attempt->Failure();
            else
                result = (connection = attempt->Adopt()) != nullptr ? ResultOk : ResultConnectFailed;
        }
    }

    // A thread that is still running, or a connection not adopted, is closed
    // by the attempt itself.
    if (attempt != nullptr) attempt->Abandon(/*threadStarted=*/bool(thread));
    thread.Reset();

    if (result != ResultOk) CloseHandles();
    return result;
}

bool CFileSystemFtp::Disconnect() {
    CloseHandles();
    return true;
}

void CFileSystemFtp::CloseHandles() {
    platform::LockHolder hold(handleLock);
    CloseOnce(connection);
    CloseOnce(internetHandle);
    host.clear();
}

void CFileSystemFtp::RecordListingError() {
    DWORD error = platform::GetLastError();
    // Memory ran out in the client: the job reports that, not an empty folder.
    if (error == ERROR_NOT_ENOUGH_MEMORY) throw std::bad_alloc();
    if (error < kInternetErrorFirst || error > kInternetErrorLast) return;
    DWORD none = 0;
    // The first code is never replaced.
    if (firstError.compare_exchange_strong(none, error)) firstReply = platform::GetLastResponseLine();
    Disconnect();
}

bool CFileSystemFtp::IsInvalidFindHandle(const HINTERNET& handle) { return handle == nullptr; }

HINTERNET CFileSystemFtp::FindFirst(const WString& pattern, WIN32_FIND_DATAW* record) {
    HINTERNET current = connection;
    if (current == nullptr) return nullptr;
    HINTERNET find = platform::FtpFindFirstFileW(current, pattern, record);
    if (find == nullptr) {
        RecordListingError();
        return nullptr;
    }
    ConvertToUtc(record);
    return find;
}

bool CFileSystemFtp::FindNext(HINTERNET handle, WIN32_FIND_DATAW* record) {
    if (connection.load() == nullptr) return false;
    if (!platform::InternetFindNextFileW(handle, record)) {
        RecordListingError();
        return false;
    }
    ConvertToUtc(record);
    return true;
}

bool CFileSystemFtp::FindClose(HINTERNET handle) { return platform::InternetCloseHandle(handle); }

bool CFileSystemFtp::IsValidName(const WString& name) {
    if (!name.empty() && (name[0] == WCHAR('.') || name[0] == WCHAR('-'))) return false;
    return name.find_first_of(kInvalidNameCharacters) == WString::npos;
}

WString CFileSystemFtp::GetRootPath() { return WS("/"); }

bool CFileSystemFtp::FetchFile(const WString& remotePath, platform::StagedFile& file,
                               ClientFailure* failure) {
    *failure = ClientFailure();
    HINTERNET current = connection;
    if (current == nullptr) return false;
    if (platform::FtpGetFileW(current, remotePath, file)) return true;
    *failure = LastClientFailure();
    // Memory ran out in the client: the job reports that, not a lost file.
    if (failure->error == ERROR_NOT_ENOUGH_MEMORY) throw std::bad_alloc();
    return false;
}
