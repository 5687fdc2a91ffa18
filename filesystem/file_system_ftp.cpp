/*
 * Runs one FTP connection for a job: login, folder listings, and the fetching, checking and
 * deleting of files. The open handles and the host sit behind handleLock. Network calls run
 * outside that lock on a copy of the handle, so that Disconnect can get in and close the
 * connection under a blocked call. Each Disconnect raises a count; Connect notes it at its start
 * and keeps a new handle only while it still stands. Listing errors outside a tolerated refusal
 * are recorded and end the connection, while file calls report through a ClientFailure. Running
 * out of memory is a result code in Connect and std::bad_alloc elsewhere.
 */
#include "filesystem/file_system_ftp.h"

#include <algorithm>
#include <new>

#include "filesystem/connect_attempt.h"
#include "platform/clock.h"

namespace {

// The characters that make a listed name unusable.

const DWORD kTimeoutOptions[] = {
    INTERNET_OPTION_CONTROL_SEND_TIMEOUT,
    INTERNET_OPTION_CONTROL_RECEIVE_TIMEOUT,
    INTERNET_OPTION_DATA_SEND_TIMEOUT,
    INTERNET_OPTION_DATA_RECEIVE_TIMEOUT,
};

// How often a connect in progress looks whether it was disconnected: a
// connect thread blocked in name resolution cannot be freed by a close.
constexpr std::uint32_t kDisconnectPollMilliseconds = 50;

// Closes a handle once; the caller holds handleLock.
void CloseOnce(HINTERNET& handle) {
    if (handle != nullptr) platform::InternetCloseHandle(handle);
    handle = nullptr;
}

// Listing times arrive as local file times; records carry UTC.
void ConvertToUtc(WIN32_FIND_DATAW* record) {
    // Only the last write time is converted. Where the conversion fails, the record keeps the time
    // it came with.
    FILETIME utc;
    if (record != nullptr && platform::LocalFileTimeToFileTime(record->ftLastWriteTime, &utc))
        record->ftLastWriteTime = utc;
}

// Out of memory in the client: the job reports that, not what failed with it.
void ThrowIfOutOfMemory(DWORD error) {
    if (error == ERROR_NOT_ENOUGH_MEMORY) throw std::bad_alloc();
}

}  // namespace

CFileSystemFtp::CFileSystemFtp() noexcept : CFileSystemFtp(kConnectWaitMilliseconds) {}

CFileSystemFtp::CFileSystemFtp(std::uint32_t connectWaitMilliseconds) noexcept
    : internetHandle(nullptr),
      connection(nullptr),
      firstError(0),
      disconnects(0),
      connectWaitMilliseconds_(connectWaitMilliseconds) {}

// The job closes the handles at its end; this only guards against a leak.
CFileSystemFtp::~CFileSystemFtp() { CloseHandles(); }

// Replaces whatever was open with a new login to newHost and forgets the errors of the connection
// before. On any failure every handle is closed again and the host is empty, which also tells
// FindFirst that there is nothing to log in to again.
ResultCode CFileSystemFtp::Connect(const WString& newHost) {
    firstError = 0;
    firstReply.clear();
    firstFolder.clear();
    connectFailure = ClientFailure();
    WString copy;
    std::uint32_t epoch;
    try {
        // The copy, which may throw, is made before the lock is taken; the swap under the lock
        // then cannot fail halfway.
        copy = newHost;
    } catch (const std::bad_alloc&) {
        CloseHandles();
        return ResultOutOfMemory;
    }
    {
        platform::LockHolder hold(handleLock);
        CloseHandlesLocked();
        host.swap(copy);
        // Read under the same lock that Disconnect counts under: any Disconnect from here on makes
        // the count differ, and Keep then refuses the handles of this login.
        epoch = disconnects;
    }

    ResultCode result;
    HINTERNET internet = platform::InternetOpenW();
    if (internet == nullptr) {
        result = platform::GetLastError() == ERROR_NOT_ENOUGH_MEMORY ? ResultOutOfMemory
                                                                     : ResultInternetOpenFailed;
    } else {
        for (DWORD option : kTimeoutOptions)
            platform::InternetSetTimeout(internet, option, kTimeoutMilliseconds);
        result = Keep(internetHandle, internet, epoch) ? ConnectUnder(internet, newHost, epoch)
                                                       : ResultConnectFailed;
    }
    if (result != ResultOk) CloseHandles();
    return result;
}

// Runs the blocking connect on its own thread and turns the way it ended into a result code. Each
// path out gives up Connect's share of the attempt through Abandon, so a thread still stuck in
// name resolution can be left behind without a wait for it.
ResultCode CFileSystemFtp::ConnectUnder(HINTERNET internet, const WString& newHost,
                                        std::uint32_t epoch) {
    ConnectAttempt* attempt = ConnectAttempt::Create(internet, newHost, settings_);
    if (attempt == nullptr) return ResultOutOfMemory;
    platform::Thread thread;
    bool started;
    try {
        started = thread.Start(ConnectThreadProc, attempt);
    } catch (const std::bad_alloc&) {
        // No thread holds the attempt, so both of its shares are dropped here.
        attempt->Abandon(/*threadStarted=*/false);
        return ResultOutOfMemory;
    }

    ResultCode result;
    if (!started) {
        result = ResultConnectThreadFailed;
    } else {
        switch (AwaitConnect(thread, epoch)) {
        case ConnectWait::Disconnected:
            // The thread may still be running. It is not waited for, since the abandoned attempt
            // closes whatever it opens later.
            result = ResultConnectFailed;
            break;
        case ConnectWait::TimedOut: {
            // Closing the internet handle makes the blocked connect fail.
            {
                platform::LockHolder hold(handleLock);
                // Taken under the lock and set to null, so that a Disconnect at the same moment
                // does not close the handle a second time.
                CloseOnce(internetHandle);
            }
            // Where the closed connect stopped tells why it took so long.
            if (AwaitConnect(thread, epoch) == ConnectWait::Ended && !KeepFailure(*attempt))
                result = ResultOutOfMemory;
            else
                result = ResultConnectTimeout;
            // The second wait may last as long as the first, so a connect that times out can take
            // up to twice connectWaitMilliseconds_. It stays a timeout even if the thread
            // connected in the meantime: nothing is adopted, and Abandon closes that connection.
            break;
        }
        case ConnectWait::Ended: {
            std::int32_t exitCode;
            // The thread has ended but its outcome cannot be read. Nothing is adopted, so a
            // connection it delivered is closed by Abandon.
            if (!thread.GetExitCode(&exitCode)) {
                result = ResultConnectExitUnknown;
            } else if (exitCode != 0) {
                // The thread's exit code is itself a result code. Only a plain connect failure has
                // a reason worth copying from the attempt.
                result = exitCode;
                if (result == ResultConnectFailed && !KeepFailure(*attempt))
                    result = ResultOutOfMemory;
            } else {
                // Adopting moves ownership here. Keep then either stores the connection or, after
                // a Disconnect, closes it, so it is not left without an owner.
                HINTERNET adopted = attempt->Adopt();
                bool kept = adopted != nullptr && Keep(connection, adopted, epoch);
                result = kept ? ResultOk : ResultConnectFailed;
            }
            break;
        }
        }
    }
    // A thread that is still running, or a connection not adopted, is closed
    // by the attempt itself.
    attempt->Abandon(started);
    return result;
}

// Copies the reason out of the attempt before it is abandoned. False means only that memory ran
// out during the copy.
bool CFileSystemFtp::KeepFailure(ConnectAttempt& attempt) {
    try {
        connectFailure = attempt.Failure();
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Stores a newly opened handle unless a Disconnect came since epoch was read. Count and slot are
// handled under one lock: either the handle is stored first and Disconnect finds and closes it, or
// the count has changed and it is closed here.
bool CFileSystemFtp::Keep(HINTERNET& slot, HINTERNET handle, std::uint32_t epoch) {
    {
        platform::LockHolder hold(handleLock);
        if (disconnects == epoch) {
            slot = handle;
            return true;
        }
    }
    platform::InternetCloseHandle(handle);  // nobody else has seen it
    return false;
}

// Waits in slices so that a Disconnect is noticed within about 50 ms. With a limit of 120 the
// slices are 50, 50 and 20; the last is cut so that the limit is not overrun. A limit of 0 gives
// TimedOut without looking at the thread.
CFileSystemFtp::ConnectWait CFileSystemFtp::AwaitConnect(const platform::Thread& thread,
                                                          std::uint32_t epoch) const {
    for (std::uint32_t waited = 0; waited < connectWaitMilliseconds_;
         waited += kDisconnectPollMilliseconds) {
        std::uint32_t slice =
            std::min(kDisconnectPollMilliseconds, connectWaitMilliseconds_ - waited);
        if (thread.Wait(slice) == platform::WaitResult::Ended) return ConnectWait::Ended;
        if (disconnects != epoch) return ConnectWait::Disconnected;
    }
    return ConnectWait::TimedOut;
}

// May be called while another thread is inside a network call or a connect. The count stops a
// login in progress from keeping its handles; the closing makes calls on the open ones fail.
bool CFileSystemFtp::Disconnect() {
    platform::LockHolder hold(handleLock);
    ++disconnects;
    CloseHandlesLocked();
    return true;
}

void CFileSystemFtp::CloseHandles() {
    platform::LockHolder hold(handleLock);
    CloseHandlesLocked();
}

// The caller holds handleLock. Handles are closed from the innermost outwards: listings, then the
// connection they came over, then the internet handle.
void CFileSystemFtp::CloseHandlesLocked() {
    for (HINTERNET& open : listings) CloseOnce(open);
    listings.clear();
    CloseOnce(connection);
    CloseOnce(internetHandle);
    host.clear();
}

// Gives a snapshot: the handle may be closed by Disconnect as soon as the lock is released, and a
// call using it then fails.
HINTERNET CFileSystemFtp::CurrentConnection() {
    platform::LockHolder hold(handleLock);
    return connection;
}

// Must directly follow the failed call, before another call replaces the thread's last error.
// Codes outside the internet client's range, such as the plain end of a listing, give 0 and so do
// not count as a failure.
DWORD CFileSystemFtp::ListingFailure() {
    DWORD error = platform::GetLastError();
    ThrowIfOutOfMemory(error);
    return error >= kInternetErrorFirst && error <= kInternetErrorLast ? error : 0;
}

void CFileSystemFtp::RecordListingError(DWORD error) {
    if (error == 0) return;
    DWORD none = 0;
    // The first code is never replaced.
    if (firstError.compare_exchange_strong(none, error)) {
        firstReply = platform::GetLastResponseLine();
        firstFolder = lastListed;
    }
    // After an error the listings still open are closed too, and later calls find no connection
    // until the next Connect.
    Disconnect();
}

bool CFileSystemFtp::IsInvalidFindHandle(const HINTERNET& handle) { return handle == nullptr; }

HINTERNET CFileSystemFtp::FindFirst(const WString& pattern, WIN32_FIND_DATAW* record) {
    // "DIR/*" lists DIR; the root's pattern is "/*".
    const WString::size_type folderEnd = pattern.rfind(WCHAR('/'));
    if (folderEnd == 0 || folderEnd == WString::npos) lastListed.assign(1, WCHAR('/'));
    else lastListed.assign(pattern, 0, folderEnd);
    DWORD error;
    lastRefused_ = false;
    HINTERNET find = FindFirstQuietly(pattern, record, &error);
    if (find == nullptr && error == ERROR_INTERNET_CONNECTION_ABORTED && firstError == 0) {
        // What came before left the connection unusable (a listing ahead
        // left unfinished; the server's word, unasked, on a passive
        // listener a refused CWD left unused): the listing never reached
        // the server. One new login, and the listing once more.
        WString again;
        {
            platform::LockHolder hold(handleLock);
            again = host;
        }
        // Connect takes handleLock itself, so the host is copied out first. If the login fails,
        // error still holds the abort and is recorded below.
        if (!again.empty() && Connect(again) == ResultOk)
            find = FindFirstQuietly(pattern, record, &error);
    }
    // A refusal leaves the connection as it was: the walk may go on.
    if (error == ERROR_INTERNET_EXTENDED_ERROR && listPastRefusals_ && lastListed != startFolder_) {
        // The error is nonzero only when no listing was opened, so nothing needs closing here. A
        // refused start folder does not come this way: it is recorded as an error and ends the
        // walk.
        refusal_ = DescribeClientFailure({error, platform::GetLastResponseLine()});
        lastRefused_ = true;
        return nullptr;
    }
    RecordListingError(error);
    return find;
}

// The text belongs to this object, and the next FindFirst resets the answer.
const WString* CFileSystemFtp::RefusedListing() { return lastRefused_ ? &refusal_ : nullptr; }

// False both at the end and on failure; only a failure leaves a recorded error and closes the
// connection.
bool CFileSystemFtp::FindNext(HINTERNET handle, WIN32_FIND_DATAW* record) {
    DWORD error;
    bool found = FindNextQuietly(handle, record, &error);
    RecordListingError(error);
    return found;
}

// Null with an error of 0 means no connection, one closed meanwhile, or a listing without an
// entry; none of these is recorded as a failure.
HINTERNET CFileSystemFtp::FindFirstQuietly(const WString& pattern, WIN32_FIND_DATAW* record,
                                           DWORD* error) {
    *error = 0;
    HINTERNET current = CurrentConnection();
    if (current == nullptr) return nullptr;
    HINTERNET find = platform::FtpFindFirstFileW(current, pattern, record);
    if (find == nullptr) {
        *error = ListingFailure();
        return nullptr;
    }
    {
        // Only the job opens connections, so the same one still open is the
        // one the listing came over; once it was closed, the listing was
        // closed with it.
        platform::LockHolder hold(handleLock);
        if (connection != current) return nullptr;
        try {
            // Listed so that closing the connection closes it as well. If the list cannot grow,
            // the handle has no owner and is closed before the exception goes on.
            listings.push_back(find);
        } catch (const std::bad_alloc&) {
            platform::InternetCloseHandle(find);
            throw;
        }
    }
    ConvertToUtc(record);
    return find;
}

bool CFileSystemFtp::FindNextQuietly(HINTERNET handle, WIN32_FIND_DATAW* record, DWORD* error) {
    *error = 0;
    {
        platform::LockHolder hold(handleLock);
        // A handle closed along with its connection is no longer in the list, so it is turned away
        // here and not passed to the client.
        if (std::find(listings.begin(), listings.end(), handle) == listings.end()) return false;
    }
    if (!platform::InternetFindNextFileW(handle, record)) {
        *error = ListingFailure();
        return false;
    }
    ConvertToUtc(record);
    return true;
}

bool CFileSystemFtp::FindClose(HINTERNET handle) {
    platform::LockHolder hold(handleLock);
    auto open = std::find(listings.begin(), listings.end(), handle);
    if (open == listings.end()) return false;  // closed with its connection
    // Taken off the list before it is closed, under one lock, so that Disconnect cannot close it
    // again.
    listings.erase(open);
    return platform::InternetCloseHandle(handle);
}

WString CFileSystemFtp::GetRootPath() { return WS("/"); }

// Without a connection this returns false with failure->error at 0, the mark that no call was
// made. The other file calls that fill a ClientFailure do the same. Otherwise FetchFailed, reached
// only when the transfer fails, fills in the reason.
bool CFileSystemFtp::FetchFile(const WString& remotePath, platform::StagedFile& file,
                               ClientFailure* failure, FILETIME* exactTime,
                               platform::FileHash* hash) {
    *failure = ClientFailure();
    HINTERNET current = CurrentConnection();
    if (current == nullptr) return false;
    return platform::FtpGetFileW(current, remotePath, file, exactTime, hash) ||
           FetchFailed(failure);
}

bool CFileSystemFtp::HashFile(const WString& remotePath, platform::StagedFile& file,
                              platform::FileHash* hash, ClientFailure* failure) {
    *failure = ClientFailure();
    *hash = platform::FileHash{};
    HINTERNET current = CurrentConnection();
    if (current == nullptr) return false;
    return platform::FtpHashFile(current, remotePath, file, hash) || FetchFailed(failure);
}

bool CFileSystemFtp::ResumeFile(const WString& remotePath, platform::StagedFile& file,
                                std::uint64_t* startedAt, ClientFailure* failure,
                                FILETIME* exactTime, platform::FileHash* hash) {
    *failure = ClientFailure();
    *startedAt = 0;
    // startedAt is already 0 here, so a caller without a connection reads a defined value.
    HINTERNET current = CurrentConnection();
    if (current == nullptr) return false;
    return platform::FtpResumeFileW(current, remotePath, file, startedAt, exactTime, hash) ||
           FetchFailed(failure);
}

bool CFileSystemFtp::FetchRange(const WString& remotePath, platform::StagedFile& file,
                                std::uint64_t offset, std::uint64_t length, bool last,
                                std::uint64_t* received, ClientFailure* failure,
                                FILETIME* exactTime) {
    *failure = ClientFailure();
    *received = 0;
    HINTERNET current = CurrentConnection();
    if (current == nullptr) return false;
    return platform::FtpGetFileRangeW(current, remotePath, file, offset, length, last, received,
                                      exactTime) ||
           FetchFailed(failure);
}

// False covers a missing connection as well as a server that cannot do it, so it is no proof about
// the server.
bool CFileSystemFtp::CanFetchRanges(const WString& remotePath, const WIN32_FIND_DATAW& record) {
    HINTERNET current = CurrentConnection();
    if (current == nullptr) return false;
    if (platform::FtpCanFetchRanges(current, remotePath, FileSizeOf(record))) return true;
    ThrowIfOutOfMemory(platform::GetLastError());
    return false;
}

// Always returns false, so that callers can chain it with || behind the client call. It has to run
// on the same thread right after that call, whose error it reads.
bool CFileSystemFtp::FetchFailed(ClientFailure* failure) {
    *failure = LastClientFailure();
    ThrowIfOutOfMemory(failure->error);  // the job reports that, not a lost file
    return false;
}

// Compares the server's file with the size and UTC time in the record. Unknown also stands for a
// missing connection.
platform::RemoteFileState CFileSystemFtp::CheckRemoteFile(const WString& remotePath,
                                                          const WIN32_FIND_DATAW& record) {
    HINTERNET current = CurrentConnection();
    if (current == nullptr) return platform::RemoteFileState::Unknown;
    platform::RemoteFileState state = platform::FtpCheckRemoteFile(
        current, remotePath, FileSizeOf(record), record.ftLastWriteTime);
    if (state == platform::RemoteFileState::Unknown) ThrowIfOutOfMemory(platform::GetLastError());
    return state;
}

bool CFileSystemFtp::QueryFile(const WString& remotePath, platform::RemoteFileFacts* facts,
                               ClientFailure* failure) {
    *failure = ClientFailure();
    *facts = platform::RemoteFileFacts{};
    HINTERNET current = CurrentConnection();
    if (current == nullptr) return false;
    return platform::FtpQueryRemoteFile(current, remotePath, facts) || FetchFailed(failure);
}

bool CFileSystemFtp::DeleteFile(const WString& remotePath, ClientFailure* failure) {
    *failure = ClientFailure();
    HINTERNET current = CurrentConnection();
    if (current == nullptr) return false;
    return platform::FtpDeleteFileW(current, remotePath) || FetchFailed(failure);
}
