// The remote file system over FTP: anonymous, passive, with fixed time-outs
// and a watchdog on the connect.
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

    std::atomic<HINTERNET> internetHandle;
    std::atomic<HINTERNET> connection;  // read directly by the download loop
    WString host;
    platform::Lock handleLock;
    std::atomic<DWORD> firstError;

private:
    void CloseHandles();        // the steps of Disconnect, under handleLock
    void RecordListingError();  // after a failed listing call

    std::uint32_t connectWaitMilliseconds_;
};

#endif
