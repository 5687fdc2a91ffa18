// The remote file system over FTP, the core's one way to the server: it
// connects, lists and fetches. Anonymous, passive, with fixed time-outs and a
// watchdog on the connect.
#ifndef FTPMAN_FILESYSTEM_FILE_SYSTEM_FTP_H
#define FTPMAN_FILESYSTEM_FILE_SYSTEM_FTP_H

#include <atomic>
#include <cstdint>
#include <vector>

#include "filesystem/client_failure.h"
#include "filesystem/file_system.h"
#include "platform/lock.h"
#include "platform/thread.h"
#include "platform/staging.h"

class ConnectAttempt;

// The internet client's error numbers that a listing records, both included.
constexpr DWORD kInternetErrorFirst = 12000;
constexpr DWORD kInternetErrorLast = 12174;

class CFileSystemFtp final : public IFileSystem {
public:
    static constexpr std::uint32_t kConnectWaitMilliseconds = 10000;
    static constexpr DWORD kTimeoutMilliseconds = 180000;

    CFileSystemFtp() noexcept;
    // Tests shorten the connect watchdog's waits.
    explicit CFileSystemFtp(std::uint32_t connectWaitMilliseconds) noexcept;
    ~CFileSystemFtp() override;
    std::uint32_t ConnectWaitMilliseconds() const { return connectWaitMilliseconds_; }
    CFileSystemFtp(const CFileSystemFtp&) = delete;
    CFileSystemFtp& operator=(const CFileSystemFtp&) = delete;

    bool IsInvalidFindHandle(const HINTERNET& handle) override;
    HINTERNET FindFirst(const WString& pattern, WIN32_FIND_DATAW* record) override;
    bool FindNext(HINTERNET handle, WIN32_FIND_DATAW* record) override;
    bool FindClose(HINTERNET handle) override;
    WString GetRootPath() override;

    // How every later Connect logs in, beyond the host text. Job thread only.
    void UseSettings(const platform::ConnectSettings& settings) { settings_ = settings; }
    // With `on`, a folder whose listing the server refuses (a negative
    // reply) is told by RefusedListing and ends nothing: no listing error
    // is recorded and the connection stays. Not the walk's `start` folder
    // ("/" or "/a/b"): a job whose folder cannot be listed has nothing to do.
    void ListPastRefusals(bool on, const WString& start) {
        listPastRefusals_ = on;
        startFolder_ = start;
    }
    const WString* RefusedListing() override;
    const platform::ConnectSettings& Settings() const { return settings_; }

    // Drops any earlier connection, then connects to `host`. Called on the
    // job thread. A Disconnect while it runs makes it fail
    // (ResultConnectFailed) at once, whether or not it found a handle to close.
    ResultCode Connect(const WString& host);
    // Why the last Connect that returned ResultConnectFailed failed; for
    // ResultConnectTimeout, where the connect was when its time ran out
    // (the reply text alone, when the client told it).
    const ClientFailure& ConnectFailure() const { return connectFailure; }
    // Closes the handles and empties `host`; any thread. Always true.
    bool Disconnect();

    // Fetches `remotePath` over the current connection, adding its bytes at
    // the end of `file`. False without a connection (`failure->error` 0) or
    // when the fetch failed (the client's error and the server's reply);
    // std::bad_alloc when the client ran out of memory. Called on the job
    // thread. With `exactTime`, the file's exact last-write time (UTC) as the
    // server gave it beside the transfer, zero when it gave none
    // (platform::FtpGetFileW).
    // With `hash`, the server's hash of it beside the copy's, where offered
    // (platform::FtpGetFileW).
    bool FetchFile(const WString& remotePath, platform::StagedFile& file, ClientFailure* failure,
                   FILETIME* exactTime = nullptr, platform::FileHash* hash = nullptr);

    // Fetches the rest of `remotePath` after the bytes `file` holds, where
    // the server can restart there, else the whole file into it emptied;
    // `*startedAt` receives where the fetched bytes began (the part's size
    // or 0). Results and failures as FetchFile's.
    bool ResumeFile(const WString& remotePath, platform::StagedFile& file,
                    std::uint64_t* startedAt, ClientFailure* failure,
                    FILETIME* exactTime = nullptr, platform::FileHash* hash = nullptr);

    // The server's hash of the whole of `remotePath` beside that of all
    // `file` holds (platform::FtpHashFile). Failures as QueryFile's.
    bool HashFile(const WString& remotePath, platform::StagedFile& file, platform::FileHash* hash,
                  ClientFailure* failure);

    // Whether the file listed as `record` at `remotePath` can be fetched in
    // ranges over this connection (platform::FtpCanFetchRanges); false
    // without a connection. std::bad_alloc when the client ran out of memory.
    bool CanFetchRanges(const WString& remotePath, const WIN32_FIND_DATAW& record);

    // Fetches the `length` bytes of `remotePath` at `offset` into `file` at
    // that offset, beside other ranges of it (platform::FtpGetFileRangeW);
    // `*received` the bytes of the range that arrived. Failures and
    // `exactTime` as FetchFile's.
    bool FetchRange(const WString& remotePath, platform::StagedFile& file, std::uint64_t offset,
                    std::uint64_t length, bool last, std::uint64_t* received,
                    ClientFailure* failure, FILETIME* exactTime = nullptr);

    // Whether the file listed as `record` at `remotePath` is still the one
    // the listing described, as far as the server tells; Unknown without a
    // connection. std::bad_alloc when the client ran out of memory.
    platform::RemoteFileState CheckRemoteFile(const WString& remotePath,
                                              const WIN32_FIND_DATAW& record);

    // What the server says of `remotePath` now (platform::FtpQueryRemoteFile).
    // False when the question failed, with the client's error in `failure`
    // (`failure->error` 0 without a connection). std::bad_alloc when the
    // client ran out of memory.
    bool QueryFile(const WString& remotePath, platform::RemoteFileFacts* facts,
                   ClientFailure* failure);
    // Deletes the file at `remotePath` on the server (platform::FtpDeleteFileW);
    // failures as QueryFile's.
    bool DeleteFile(const WString& remotePath, ClientFailure* failure);

    // FindFirst and FindNext for a listing ahead of the walk: a failure is
    // neither recorded as the first listing error nor a cause to disconnect;
    // `*error` receives the client's error number of a failed call (0 at the
    // end of a listing, or without a connection).
    HINTERNET FindFirstQuietly(const WString& pattern, WIN32_FIND_DATAW* record, DWORD* error);
    bool FindNextQuietly(HINTERNET handle, WIN32_FIND_DATAW* record, DWORD* error);

    // The first of the client's error numbers that a listing met since the
    // last Connect; 0 when none.
    DWORD FirstListingError() const { return firstError.load(); }
    // The server's reply line behind it, when there was one, and the folder
    // whose listing met it ("/" for the root). Job thread only.
    const WString& FirstListingReply() const { return firstReply; }
    const WString& FirstListingFolder() const { return firstFolder; }

private:
    friend class FileSystemFtpProbe;  // the tests' view of the handles

    enum class ConnectWait { Ended, TimedOut, Disconnected };

    void CloseHandles();        // the steps of Disconnect, under handleLock
    void CloseHandlesLocked();
    // After a failed listing call: the client's error, 0 when the call only
    // met the end of a listing; std::bad_alloc when memory ran out.
    DWORD ListingFailure();
    // Keeps the first error (0: none) and disconnects.
    void RecordListingError(DWORD error);
    bool FetchFailed(ClientFailure* failure);  // after a failed fetch: false, and why
    // The connection for one call, read under the lock; null when there is none.
    HINTERNET CurrentConnection();
    // Stores a handle that Connect opened, unless a Disconnect came since
    // `epoch`; then it closes the handle and answers false.
    bool Keep(HINTERNET& slot, HINTERNET handle, std::uint32_t epoch);
    // Takes why the attempt failed into connectFailure; false when memory ran out.
    bool KeepFailure(ConnectAttempt& attempt);
    // Waits for the connect thread as long as the watchdog allows, ending
    // early when a Disconnect comes after `epoch`.
    ConnectWait AwaitConnect(const platform::Thread& thread, std::uint32_t epoch) const;
    ResultCode ConnectUnder(HINTERNET internet, const WString& newHost, std::uint32_t epoch);

    // Every handle is read, stored, closed and cleared under handleLock, and
    // no lock is held across a network call: a caller takes the value under
    // the lock and makes its call without it. Once closed, a handle is never
    // handed to the client again (the Windows client reuses the values).
    HINTERNET internetHandle;
    HINTERNET connection;
    std::vector<HINTERNET> listings;  // the listings open under `connection`
    WString host;
    platform::Lock handleLock;
    std::atomic<DWORD> firstError;
    // How many Disconnects there were; a connect in progress watches it.
    std::atomic<std::uint32_t> disconnects;
    WString firstReply;
    WString firstFolder;
    WString lastListed;  // the folder of the last FindFirst: the walk lists one at a time
    ClientFailure connectFailure;
    platform::ConnectSettings settings_;
    bool listPastRefusals_ = false;
    WString startFolder_;
    bool lastRefused_ = false;  // the last FindFirst's folder was refused, and passed
    WString refusal_;           // why, in words

    std::uint32_t connectWaitMilliseconds_;
};

#endif
