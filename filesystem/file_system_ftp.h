// The remote file system over FTP, the core's one way to the server: it
// connects, lists and fetches. Anonymous, passive, with fixed time-outs and a
// watchdog on the connect.
#ifndef FTPMAN_FILESYSTEM_FILE_SYSTEM_FTP_H
#define FTPMAN_FILESYSTEM_FILE_SYSTEM_FTP_H

#include <atomic>
#include <cstdint>

#include "filesystem/file_system.h"
#include "platform/lock.h"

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
    CFileSystemFtp(const CFileSystemFtp&) = delete;
    CFileSystemFtp& operator=(const CFileSystemFtp&) = delete;

    bool IsInvalidFindHandle(const HINTERNET& handle) override;
    HINTERNET FindFirst(const WString& pattern, WIN32_FIND_DATAW* record) override;
    bool FindNext(HINTERNET handle, WIN32_FIND_DATAW* record) override;
    bool FindClose(HINTERNET handle) override;
    bool IsValidName(const WString& name) override;
    WString GetRootPath() override;

    // Drops any earlier connection, then connects to `host`. Called on the job thread.
    ResultCode Connect(const WString& host);
    // Closes both handles and empties `host`; any thread. Always true.
    bool Disconnect();

    // Fetches `remotePath` over the current connection into a file created or
    // replaced at `localPath`. False without a connection (`*error` 0) or when
    // the fetch failed (`*error` the client's error number); std::bad_alloc
    // when the client ran out of memory. Called on the job thread.
    bool FetchFile(const WString& remotePath, const WString& localPath, DWORD* error);

    // Fetches `remotePath` into the file at `localPath`, keeping its first
    // `offset` bytes and fetching only the rest where the server can restart
    // there, else whole; `*startedAt` receives where the fetched bytes began
    // (`offset` or 0). What arrived stays in the file when the fetch fails.
    // Results and errors as FetchFile's.
    bool ResumeFile(const WString& remotePath, const WString& localPath, std::uint64_t offset,
                    std::uint64_t* startedAt, DWORD* error);

    // Whether the file listed as `record` at `remotePath` is still the one
    // the listing described, as far as the server tells; Unknown without a
    // connection. std::bad_alloc when the client ran out of memory.
    platform::RemoteFileState CheckRemoteFile(const WString& remotePath,
                                              const WIN32_FIND_DATAW& record);

    // The first of the client's error numbers that a listing met since the
    // last Connect; 0 when none.
    DWORD FirstListingError() const { return firstError.load(); }

private:
    friend class FileSystemFtpProbe;  // the tests' view of the handles

    void CloseHandles();        // the steps of Disconnect, under handleLock
    void RecordListingError();  // after a failed listing call
    bool FetchFailed(DWORD* error);  // after a failed fetch: false, the client's error in `*error`

    // The handles are read without the lock on the job thread, and closed
    // and cleared under it from any thread (Cancel).
    std::atomic<HINTERNET> internetHandle;
    std::atomic<HINTERNET> connection;
    WString host;
    platform::Lock handleLock;
    std::atomic<DWORD> firstError;

    std::uint32_t connectWaitMilliseconds_;
};

#endif
