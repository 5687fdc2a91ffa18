// The internet client's functions over our own FTP client. Every function
// leaves its reason for a failure in the thread's last error and lets no
// exception out.
#include "platform/internet.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <mutex>
#include <new>

#include "platform/ftpclient/client.h"
#include "platform/posix/sysutil.h"
#include "platform/strings.h"

namespace platform {
namespace {

using ftp::HandleKind;

// Each thread's last error, kept as the Windows services keep theirs.
thread_local DWORD lastError = 0;

void SetLastError(DWORD error) { lastError = error; }

// The records of one listing, handed out one by one.
class Listing final : public ftp::HandleObject {
public:
    Listing() : HandleObject(HandleKind::Listing) {}

    bool Next(WIN32_FIND_DATAW* record) {
        std::lock_guard<std::mutex> hold(lock_);
        return records.Next(record);
    }

    ftp::ListingRecords records;  // filled before the handle is registered

private:
    std::mutex lock_;
};

DWORD ErrorFromErrno(int error) {
    switch (error) {
    case EACCES: case EPERM: case EROFS: case ELOOP: case EISDIR: case ETXTBSY:
        return ERROR_ACCESS_DENIED;
    case ENOENT: case ENOTDIR: case ENAMETOOLONG:
        return ERROR_PATH_NOT_FOUND;
    case ENOSPC: case EDQUOT:
        return ERROR_DISK_FULL;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    default:
        return ERROR_WRITE_FAULT;
    }
}

// Writes a fetched file as it arrives.
class FileSink final : public ftp::DataSink {
public:
    explicit FileSink(int fd) : fd_(fd) {}
    DWORD Take(std::string_view data) override {
        return sysutil::WriteAll(fd_, data) ? 0 : ErrorFromErrno(errno);
    }

private:
    int fd_;
};

template <class T>
std::shared_ptr<T> Lookup(HINTERNET handle, HandleKind kind) {
    return std::static_pointer_cast<T>(ftp::LookupHandle(handle, kind));
}

bool Fail(DWORD error) {
    SetLastError(error);
    return false;
}

HINTERNET FailNull(DWORD error) {
    SetLastError(error);
    return nullptr;
}

HINTERNET Register(std::shared_ptr<ftp::HandleObject> object, HINTERNET parent) {
    DWORD error = 0;
    HINTERNET handle = ftp::RegisterHandle(std::move(object), parent, &error);
    return handle ? handle : FailNull(error);
}

HINTERNET FindFirst(HINTERNET connection, const WString& pattern, WIN32_FIND_DATAW* record) {
    auto open = Lookup<ftp::Connection>(connection, HandleKind::Connection);
    if (!open) return FailNull(ERROR_INVALID_HANDLE);
    if (record == nullptr) return FailNull(ERROR_INVALID_PARAMETER);
    std::string folder = ftp::ListingFolder(Utf8FromWide(pattern));
    auto listing = std::make_shared<Listing>();
    {
        std::lock_guard<std::mutex> hold(open->busy);
        if (DWORD error = open->List(folder, &listing->records)) return FailNull(error);
    }
    WIN32_FIND_DATAW first;
    if (!listing->Next(&first)) return FailNull(ERROR_NO_MORE_FILES);
    HINTERNET find = Register(std::move(listing), connection);
    if (find != nullptr) *record = first;
    return find;
}

// Creates or empties the regular file at `path`, never through a link;
// -1 with the reason in `*error`.
int CreateTarget(const std::string& path, DWORD* error) {
    // O_NONBLOCK: a FIFO planted at the path fails at once instead of waiting.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
                  0600);
    if (fd < 0) {
        *error = ErrorFromErrno(errno);
        return -1;
    }
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        *error = ERROR_ACCESS_DENIED;
        return -1;
    }
    return fd;
}

bool GetFile(HINTERNET connection, const WString& remotePath, const WString& localPath) {
    auto open = Lookup<ftp::Connection>(connection, HandleKind::Connection);
    if (!open) return Fail(ERROR_INVALID_HANDLE);
    std::string local = Utf8FromWide(localPath);
    if (local.empty() || local.find('\0') != std::string::npos) return Fail(ERROR_INVALID_PARAMETER);
    DWORD error = 0;
    int fd = CreateTarget(local, &error);
    if (fd < 0) return Fail(error);
    {
        std::lock_guard<std::mutex> hold(open->busy);
        FileSink sink(fd);
        try {
            error = open->Fetch(Utf8FromWide(remotePath), sink);
        } catch (const std::bad_alloc&) {
            error = ERROR_NOT_ENOUGH_MEMORY;  // the file must still be closed and removed
        }
    }
    if (close(fd) != 0 && error == 0) error = ErrorFromErrno(errno);
    if (error != 0) {
        unlink(local.c_str());  // no partial file stays behind
        return Fail(error);
    }
    return true;
}

}  // namespace

HINTERNET InternetOpenW() {
    try {
        auto session = std::make_shared<ftp::Session>();
        if (!session->waker.Valid()) return FailNull(ErrorFromErrno(errno));
        return Register(std::move(session), nullptr);
    } catch (const std::bad_alloc&) {
        return FailNull(ERROR_NOT_ENOUGH_MEMORY);
    }
}

bool InternetSetTimeout(HINTERNET internet, DWORD option, DWORD milliseconds) {
    auto session = Lookup<ftp::Session>(internet, HandleKind::Session);
    if (!session) return Fail(ERROR_INVALID_HANDLE);
    ftp::Timeouts& t = session->timeouts;
    switch (option) {
    case INTERNET_OPTION_CONTROL_SEND_TIMEOUT: t.controlSend = milliseconds; return true;
    case INTERNET_OPTION_CONTROL_RECEIVE_TIMEOUT: t.controlReceive = milliseconds; return true;
    case INTERNET_OPTION_DATA_SEND_TIMEOUT: t.dataSend = milliseconds; return true;
    case INTERNET_OPTION_DATA_RECEIVE_TIMEOUT: t.dataReceive = milliseconds; return true;
    default: return Fail(ERROR_INVALID_PARAMETER);
    }
}

HINTERNET InternetConnectW(HINTERNET internet, const WString& host) {
    try {
        auto session = Lookup<ftp::Session>(internet, HandleKind::Session);
        if (!session) return FailNull(ERROR_INVALID_HANDLE);
        auto connection = std::make_shared<ftp::Connection>(session);
        if (!connection->Valid()) return FailNull(ErrorFromErrno(errno));
        if (DWORD error = connection->Open(Utf8FromWide(host))) return FailNull(error);
        return Register(std::move(connection), internet);
    } catch (const std::bad_alloc&) {
        return FailNull(ERROR_NOT_ENOUGH_MEMORY);
    }
}

HINTERNET FtpFindFirstFileW(HINTERNET connection, const WString& pattern,
                            WIN32_FIND_DATAW* record) {
    try {
        return FindFirst(connection, pattern, record);
    } catch (const std::bad_alloc&) {
        return FailNull(ERROR_NOT_ENOUGH_MEMORY);
    }
}

bool InternetFindNextFileW(HINTERNET find, WIN32_FIND_DATAW* record) {
    auto listing = Lookup<Listing>(find, HandleKind::Listing);
    if (!listing) return Fail(ERROR_INVALID_HANDLE);
    if (record == nullptr) return Fail(ERROR_INVALID_PARAMETER);
    return listing->Next(record) || Fail(ERROR_NO_MORE_FILES);
}

bool FtpGetFileW(HINTERNET connection, const WString& remotePath, const WString& localPath) {
    try {
        return GetFile(connection, remotePath, localPath);
    } catch (const std::bad_alloc&) {
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
}

bool InternetCloseHandle(HINTERNET handle) {
    return ftp::CloseRegisteredHandle(handle) || Fail(ERROR_INVALID_HANDLE);
}

DWORD GetLastError() { return lastError; }

}  // namespace platform
