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
#include <optional>

#include "platform/ftpclient/client.h"
#include "platform/posix/staging_native.h"
#include "platform/sysutil/sysutil.h"
#include "platform/strings.h"

namespace platform {
namespace {

using ftp::HandleKind;

// Each thread's last error, kept as the Windows services keep theirs, with
// the server's reply line behind it. In static TLS: a thread then owns no
// dynamically allocated TLS block of ours, which LeakSanitizer's scan at exit
// trips over while such a thread ends.
__attribute__((tls_model("initial-exec"))) thread_local DWORD lastError = 0;
__attribute__((tls_model("initial-exec"))) thread_local std::string lastResponse;

// Replaces both values at once, so a failure that passes no reply also wipes the reply of an
// earlier one. The catch keeps this usable from the bad_alloc handlers further down, which must
// not throw again.
void SetLastError(DWORD error, std::string_view response = {}) {
    lastError = error;
    try {
        lastResponse.assign(response);
    } catch (const std::bad_alloc&) {
        lastResponse.clear();  // the error itself still stands
    }
}

// The records of one listing, handed out one by one as the connection
// reads them; the listing stays open on its connection until it has ended
// or the handle goes.
class Listing final : public ftp::HandleObject {
public:
    explicit Listing(std::shared_ptr<ftp::Connection> connection)
        : HandleObject(HandleKind::Listing), connection_(std::move(connection)) {}
    // A listing left before its end leaves the connection out of step. When
    // another call has the connection, that call has left it already.
    ~Listing() override {
        std::unique_lock<std::mutex> hold(connection_->busy, std::try_to_lock);
        if (hold.owns_lock()) connection_->EndListing(serial);
    }

    // The next record; false at the end (ERROR_NO_MORE_FILES) or when
    // reading on failed (the client's error, and the server's reply).
    bool Next(WIN32_FIND_DATAW* record, DWORD* error, std::string* reply) {
        // Hands out a record that is already buffered, and reads from the connection only when the
        // buffer has none and the listing has not ended. It loops because one read need not
        // complete a record. ListMore's 0 for success overwrites `*error`, hence the reset to
        // ERROR_NO_MORE_FILES before the next round. `*reply` is written only when a read fails,
        // so callers pass an empty string.
        std::lock_guard<std::mutex> hold(connection_->busy);
        *error = ERROR_NO_MORE_FILES;
        while (!records.Next(record)) {
            if (records.Ended()) return false;
            if ((*error = connection_->ListMore(serial, &records)) != 0) {
                *reply = connection_->FailedReply();
                return false;
            }
            *error = ERROR_NO_MORE_FILES;
        }
        return true;
    }

    ftp::ListingRecords records;
    // Written by Connection::List and handed back to ListMore and EndListing to name this listing.
    std::uint64_t serial = 0;

private:
    // Shared ownership keeps the connection, and with it the mutex that the destructor locks,
    // alive as long as the listing.
    std::shared_ptr<ftp::Connection> connection_;
};

// Folds errno values into the few codes that callers tell apart. Whatever is not named, EIO for
// instance, becomes ERROR_WRITE_FAULT. No input gives 0, which matters because the sinks below
// return 0 for success.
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

// Writes a fetched file at the end of its staged file as it arrives. A
// transfer that begins elsewhere than where the file ends (the server would
// not restart after the part) cuts the file there first.
class StagedSink final : public ftp::DataSink {
public:
    StagedSink(StagedFile::Native& file, std::uint64_t end) : file_(file), startedAt_(end) {}
    DWORD Begin(std::uint64_t offset) override {
        // With 1000 bytes staged and a resume at 1000, Begin(1000) touches nothing. If the
        // transfer starts over, Begin(0) cuts the file to nothing and StartedAt() then reports 0,
        // which GetFile passes to its caller.
        if (offset == startedAt_) return 0;
        if (!file_.CutAt(offset)) return ErrorFromErrno(errno);
        startedAt_ = offset;
        return 0;
    }
    DWORD Take(std::string_view data) override {
        // The reason comes from the file's own writeError, not from errno; GetFile clears that
        // field before each transfer.
        return file_.Append(data) ? 0 : ErrorFromErrno(file_.writeError);
    }
    std::uint64_t StartedAt() const { return startedAt_; }

private:
    StagedFile::Native& file_;
    std::uint64_t startedAt_;
};

// Writes one range of a file into its staged file at the range's own
// offsets, beside the ranges that other connections write.
class RangeSink final : public ftp::DataSink {
public:
    RangeSink(StagedFile::Native& file, std::uint64_t offset) : file_(file), at_(offset) {}
    DWORD Take(std::string_view data) override {
        if (!file_.WriteAt(data, at_)) return ErrorFromErrno(errno);
        // Moves on only after a successful write. A range at 4096 that arrives in pieces of 1000
        // and 500 bytes puts them at 4096 and 5096, and the next piece goes to 5596.
        at_ += data.size();
        return 0;
    }

private:
    StagedFile::Native& file_;
    std::uint64_t at_;
};

// What the client learnt of a file's time, for the seam: zero for nothing.
FILETIME ExactTime(const std::optional<ftp::CivilTime>& time) {
    std::uint64_t ticks = 0;
    // Sets the ticks back to 0 as well when the conversion fails, so that a partly computed value
    // can't pass for a time.
    if (!time || !ftp::TicksFromCivil(*time, &ticks)) ticks = 0;
    return U64ToFileTime(ticks);
}

// The cast is unchecked: `kind` must be the kind that T registers under, or the pointer has the
// wrong type. The returned shared_ptr keeps the object alive for the whole call, even if another
// thread closes the handle meanwhile.
template <class T>
std::shared_ptr<T> Lookup(HINTERNET handle, HandleKind kind) {
    return std::static_pointer_cast<T>(ftp::LookupHandle(handle, kind));
}

bool Fail(DWORD error, std::string_view response = {}) {
    SetLastError(error, response);
    return false;
}

HINTERNET FailNull(DWORD error, std::string_view response = {}) {
    SetLastError(error, response);
    return nullptr;
}

// Handles form three levels: a session has no parent, a connection has its session, and a listing
// has its connection.
HINTERNET Register(std::shared_ptr<ftp::HandleObject> object, HINTERNET parent) {
    DWORD error = 0;
    HINTERNET handle = ftp::RegisterHandle(std::move(object), parent, &error);
    return handle ? handle : FailNull(error);
}

// Opens the listing and reads its first record before any handle exists. A folder without records
// therefore yields null with ERROR_NO_MORE_FILES, and the caller has nothing to close.
HINTERNET FindFirst(HINTERNET connection, const WString& pattern, WIN32_FIND_DATAW* record) {
    auto open = Lookup<ftp::Connection>(connection, HandleKind::Connection);
    if (!open) return FailNull(ERROR_INVALID_HANDLE);
    if (record == nullptr) return FailNull(ERROR_INVALID_PARAMETER);
    std::string folder = ftp::ListingFolder(Utf8FromWide(pattern));
    // Declared outside the locked block so that the early return releases the lock before the
    // listing is destroyed. ~Listing tries the same mutex, and try_lock on a std::mutex that the
    // thread already holds is undefined behaviour.
    auto listing = std::make_shared<Listing>(open);
    {
        std::lock_guard<std::mutex> hold(open->busy);
        if (DWORD error = open->List(folder, &listing->records, &listing->serial))
            return FailNull(error, open->FailedReply());
    }
    WIN32_FIND_DATAW first;
    DWORD error;
    std::string reply;
    // Next takes `busy` itself, and the mutex is not recursive, so the block above has to end
    // first.
    if (!listing->Next(&first, &error, &reply)) return FailNull(error, reply);
    HINTERNET find = Register(std::move(listing), connection);
    // Copied only once the handle exists; on any failure the caller's record stays as it was.
    if (find != nullptr) *record = first;
    return find;
}

// Fetches at the end of the staged file `into`: with `resume` only what
// follows the bytes it holds, where the server can restart there.
// What the server told of a file's hash, held beside the copy's: a hash
// of bytes other than the whole copy is no hash of it.
void TellHash(StagedFile::Native& file, const std::string& algorithm, const ftp::ServerHash& told,
              FileHash* hash) {
    hash->algorithm = algorithm;
    if (!told.refusal.empty()) {
        hash->refusal = told.refusal;
        return;
    }
    struct stat status;
    const std::uint64_t size = fstat(file.file.Get(), &status) == 0 ? status.st_size : 0;
    // Accepts a hash marked whole, or one whose range runs from 0 to the copy's size, the end
    // being exclusive. For a copy of 5000 bytes, 0 to 5000 passes, while 0 to 4999 becomes a
    // refusal and leaves `server` and `copy` unset.
    if (!told.told.whole && (told.told.from != 0 || told.told.to != size)) {
        hash->refusal = "the server hashed bytes " + std::to_string(told.told.from) + " to " +
                        std::to_string(told.told.to) + ", not the whole file of " +
                        std::to_string(size);
        return;
    }
    // Puts the two values side by side without comparing them; a mismatch is for the caller to
    // find.
    hash->server = told.told.hex;
    hash->copy = file.HashOfCopy(algorithm);
}

// Does the work of both the fresh and the resumed fetch. `*startedAt` and `*exactTime` are set
// only on success. A hash that the server refuses, or that covers other bytes, is noted in `*hash`
// and does not fail the fetch, but an error from SelectHash ends it before any data moves.
bool GetFile(HINTERNET connection, const WString& remotePath, StagedFile& into, bool resume,
             std::uint64_t* startedAt, FILETIME* exactTime, FileHash* hash) {
    if (hash != nullptr) *hash = FileHash{};
    auto open = Lookup<ftp::Connection>(connection, HandleKind::Connection);
    if (!open) return Fail(ERROR_INVALID_HANDLE);
    StagedFile::Native* file = into.native();
    if (file == nullptr || !file->file) return Fail(ERROR_INVALID_PARAMETER);
    // Seeking to the end both measures the staged part and leaves the file position behind it.
    // With 700 bytes staged, a resume asks the server for offset 700.
    off_t end = lseek(file->file.Get(), 0, SEEK_END);
    if (end < 0) return Fail(ErrorFromErrno(errno));
    file->writeError = 0;
    std::uint64_t offset = resume ? std::uint64_t(end) : 0;
    // Held until the return, so that choosing the hash, the transfer and reading FailedReply form
    // one exchange. Released sooner, another thread's call could replace the reply before it is
    // copied.
    std::lock_guard<std::mutex> hold(open->busy);
    if (hash != nullptr)
        if (DWORD error = open->SelectHash()) return Fail(error, open->FailedReply());
    // An empty algorithm name means there is no hash to work with: the fetch goes ahead without
    // one and `*hash` keeps its defaults.
    const bool hashed = hash != nullptr && !open->HashAlgorithm().empty();
    // Has to come before the first byte arrives. The offset tells the digest how much of the copy
    // this transfer will not bring.
    if (hashed) file->PrepareDigest(open->HashAlgorithm(), offset);
    StagedSink sink(*file, offset);
    std::optional<ftp::CivilTime> time;
    ftp::ServerHash told;
    DWORD error = open->Fetch(Utf8FromWide(remotePath), sink, offset,
                              exactTime != nullptr ? &time : nullptr, hashed ? &told : nullptr);
    if (error != 0) return Fail(error, open->FailedReply());
    *startedAt = sink.StartedAt();
    if (exactTime != nullptr) *exactTime = ExactTime(time);
    if (hashed) TellHash(*file, open->HashAlgorithm(), told, hash);
    return true;
}

// Asks for the hash apart from any transfer. True means only that the exchange worked: without an
// algorithm `*hash` stays at its defaults, and a refusal is also reported as true.
bool HashFile(HINTERNET connection, const WString& remotePath, StagedFile& into, FileHash* hash) {
    *hash = FileHash{};
    auto open = Lookup<ftp::Connection>(connection, HandleKind::Connection);
    if (!open) return Fail(ERROR_INVALID_HANDLE);
    StagedFile::Native* file = into.native();
    if (file == nullptr || !file->file) return Fail(ERROR_INVALID_PARAMETER);
    std::lock_guard<std::mutex> hold(open->busy);
    ftp::ServerHash told;
    if (DWORD error = open->HashFile(Utf8FromWide(remotePath), &told))
        return Fail(error, open->FailedReply());
    if (!open->HashAlgorithm().empty()) TellHash(*file, open->HashAlgorithm(), told, hash);
    return true;
}

// False has two meanings, which the last error separates. It is cleared first, so 0 afterwards
// means that the file is not fit for ranges, and any other value means that the question could not
// be answered.
bool CanFetchRanges(HINTERNET connection, const WString& remotePath, std::uint64_t listedSize) {
    SetLastError(0);
    auto open = Lookup<ftp::Connection>(connection, HandleKind::Connection);
    if (!open) return Fail(ERROR_INVALID_HANDLE);
    std::lock_guard<std::mutex> hold(open->busy);
    if (!open->RestartsAnywhere()) return false;
    ftp::RemoteFacts facts;
    // The size alone: its time costs a round trip, and the ranges learn it.
    if (DWORD error = open->QueryFile(Utf8FromWide(remotePath), &facts, /*withTime=*/false))
        return Fail(error);
    // A size the server does not tell, or one that differs from the listing, is a plain no with
    // the last error at 0.
    return facts.size && *facts.size == listedSize;
}

bool GetFileRange(HINTERNET connection, const WString& remotePath, StagedFile& into,
                  std::uint64_t offset, std::uint64_t length, bool last, std::uint64_t* received,
                  FILETIME* exactTime) {
    auto open = Lookup<ftp::Connection>(connection, HandleKind::Connection);
    if (!open) return Fail(ERROR_INVALID_HANDLE);
    StagedFile::Native* file = into.native();
    if (file == nullptr || !file->file) return Fail(ERROR_INVALID_PARAMETER);
    // The lock belongs to the connection, not to the staged file. Ranges of one file therefore run
    // side by side only over different connections; on the same one they queue here.
    std::lock_guard<std::mutex> hold(open->busy);
    RangeSink sink(*file, offset);
    std::optional<ftp::CivilTime> time;
    DWORD error = open->FetchRange(Utf8FromWide(remotePath), sink, offset, length, last, received,
                                   exactTime != nullptr ? &time : nullptr);
    if (error != 0) return Fail(error, open->FailedReply());
    if (exactTime != nullptr) *exactTime = ExactTime(time);
    return true;
}

// Unknown covers both a failed query and an answer that proves nothing. The last error is cleared
// at the start, so it is non-zero only in the first case.
RemoteFileState CheckRemoteFile(HINTERNET connection, const WString& remotePath,
                                std::uint64_t listedSize, const FILETIME& listedTime) {
    SetLastError(0);
    auto open = Lookup<ftp::Connection>(connection, HandleKind::Connection);
    if (!open) {
        SetLastError(ERROR_INVALID_HANDLE);
        return RemoteFileState::Unknown;
    }
    ftp::RemoteFacts facts;
    bool exactTimes;
    {
        std::lock_guard<std::mutex> hold(open->busy);
        if (DWORD error = open->QueryFile(Utf8FromWide(remotePath), &facts)) {
            SetLastError(error);
            return RemoteFileState::Unknown;
        }
        exactTimes = open->ListsMachineReadable();
    }
    // A different size settles the matter without a time: listed with 1000 bytes and now 1200 is
    // Changed, even where the server gives no exact times.
    if (facts.size && *facts.size != listedSize) return RemoteFileState::Changed;
    // A LIST time is the server's clock read in an unknown zone, to the
    // minute at best: no match for MDTM's UTC second. Without an exact time
    // the size alone proves nothing: a file rewritten at its size is
    // another file.
    std::uint64_t ticks;
    // The order matters: `*facts.time` may be read only after the test that it is set, and `ticks`
    // has a value only when TicksFromCivil, the last test, has succeeded.
    if (!facts.size || !facts.time || !exactTimes || FileTimeToU64(listedTime) == 0 ||
        !ftp::TicksFromCivil(*facts.time, &ticks))
        return RemoteFileState::Unknown;
    // Compares for equality, not for newer, so a file replaced by an older one is noticed too.
    return ticks == FileTimeToU64(listedTime) ? RemoteFileState::Unchanged
                                              : RemoteFileState::Changed;
}

bool QueryRemoteFile(HINTERNET connection, const WString& remotePath, RemoteFileFacts* facts) {
    *facts = RemoteFileFacts{};
    auto open = Lookup<ftp::Connection>(connection, HandleKind::Connection);
    if (!open) return Fail(ERROR_INVALID_HANDLE);
    ftp::RemoteFacts told;
    {
        std::lock_guard<std::mutex> hold(open->busy);
        if (DWORD error = open->QueryFile(Utf8FromWide(remotePath), &told))
            return Fail(error, open->FailedReply());
    }
    // `sized` tells an empty file from an unknown size: a reported 0 gives true and 0, no report
    // gives false. An unknown time is a FILETIME of zero.
    if (told.size) {
        facts->sized = true;
        facts->size = *told.size;
    }
    facts->time = ExactTime(told.time);
    return true;
}

bool DeleteFile(HINTERNET connection, const WString& remotePath) {
    auto open = Lookup<ftp::Connection>(connection, HandleKind::Connection);
    if (!open) return Fail(ERROR_INVALID_HANDLE);
    std::lock_guard<std::mutex> hold(open->busy);
    if (DWORD error = open->Delete(Utf8FromWide(remotePath)))
        return Fail(error, open->FailedReply());
    return true;
}

}  // namespace

HINTERNET InternetOpenW() {
    try {
        auto session = std::make_shared<ftp::Session>();
        if (!session->waker.Valid()) return FailNull(ErrorFromErrno(errno));
        return Register(std::move(session), nullptr);
    } catch (const std::bad_alloc&) {
        // Passes no reply, so reporting the lack of memory does not itself need any.
        return FailNull(ERROR_NOT_ENOUGH_MEMORY);
    }
}

// The timeouts are kept in the session, so `internet` must be a session handle. An option not
// listed here changes nothing and fails.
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

HINTERNET InternetConnectW(HINTERNET internet, const WString& host,
                           const ConnectSettings& settings) {
    try {
        auto session = Lookup<ftp::Session>(internet, HandleKind::Session);
        if (!session) return FailNull(ERROR_INVALID_HANDLE);
        auto connection = std::make_shared<ftp::Connection>(session);
        if (!connection->Valid()) return FailNull(ErrorFromErrno(errno));
        // The values are matched to LoginSettings by position, so their order must follow the
        // order of its members.
        ftp::LoginSettings login{settings.tlsMode,
                                 Utf8FromWide(settings.caFile),
                                 Utf8FromWide(settings.netrcFile),
                                 Utf8FromWide(settings.tlsFingerprint),
                                 settings.clearTextAccount,
                                 settings.rate,
                                 settings.trace,
                                 settings.connection};
        // Runs without taking `busy`, because no other thread can reach the connection before
        // Register gives it a handle. A failed login registers nothing, and the connection goes
        // with the last reference on return.
        if (DWORD error = connection->Open(Utf8FromWide(host), login))
            return FailNull(error, connection->FailedReply());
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
    try {
        DWORD error;
        std::string reply;
        // Fail runs only when Next returned false. The normal end of a listing also arrives this
        // way, so callers must check for ERROR_NO_MORE_FILES before treating false as a failure.
        return listing->Next(record, &error, &reply) || Fail(error, reply);
    } catch (const std::bad_alloc&) {
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
}

bool FtpGetFileW(HINTERNET connection, const WString& remotePath, StagedFile& into,
                 FILETIME* exactTime, FileHash* hash) {
    try {
        // Needed by GetFile but dropped here: only a resuming caller has to learn whether its old
        // bytes were kept.
        std::uint64_t startedAt;
        return GetFile(connection, remotePath, into, /*resume=*/false, &startedAt, exactTime,
                       hash);
    } catch (const std::bad_alloc&) {
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
}

bool FtpResumeFileW(HINTERNET connection, const WString& remotePath, StagedFile& into,
                    std::uint64_t* startedAt, FILETIME* exactTime, FileHash* hash) {
    try {
        return GetFile(connection, remotePath, into, /*resume=*/true, startedAt, exactTime, hash);
    } catch (const std::bad_alloc&) {
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
}

bool FtpHashFile(HINTERNET connection, const WString& remotePath, StagedFile& file,
                 FileHash* hash) {
    try {
        return HashFile(connection, remotePath, file, hash);
    } catch (const std::bad_alloc&) {
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
}

bool FtpCanFetchRanges(HINTERNET connection, const WString& remotePath, std::uint64_t listedSize) {
    try {
        return CanFetchRanges(connection, remotePath, listedSize);
    } catch (const std::bad_alloc&) {
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
}

bool FtpGetFileRangeW(HINTERNET connection, const WString& remotePath, StagedFile& into,
                      std::uint64_t offset, std::uint64_t length, bool last,
                      std::uint64_t* received, FILETIME* exactTime) {
    *received = 0;
    // `*received` is already zero here, so exits before FetchRange, such as a bad handle, report
    // no bytes.
    try {
        return GetFileRange(connection, remotePath, into, offset, length, last, received,
                            exactTime);
    } catch (const std::bad_alloc&) {
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
}

RemoteFileState FtpCheckRemoteFile(HINTERNET connection, const WString& remotePath,
                                   std::uint64_t listedSize, const FILETIME& listedTime) {
    try {
        return CheckRemoteFile(connection, remotePath, listedSize, listedTime);
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return RemoteFileState::Unknown;
    }
}

bool FtpQueryRemoteFile(HINTERNET connection, const WString& remotePath, RemoteFileFacts* facts) {
    try {
        return QueryRemoteFile(connection, remotePath, facts);
    } catch (const std::bad_alloc&) {
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
}

bool FtpDeleteFileW(HINTERNET connection, const WString& remotePath) {
    try {
        return DeleteFile(connection, remotePath);
    } catch (const std::bad_alloc&) {
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
}

// A handle that can't be closed gives false with ERROR_INVALID_HANDLE; success leaves the last
// error as it was.
bool InternetCloseHandle(HINTERNET handle) {
    return ftp::CloseRegisteredHandle(handle) || Fail(ERROR_INVALID_HANDLE);
}

// Must be read on the thread that made the call, and before its next one. Most functions here
// leave the old value standing on success, so it counts only after a failure; FtpCanFetchRanges
// and FtpCheckRemoteFile, which clear it first, are the exceptions.
DWORD GetLastError() { return lastError; }

// Belongs to the same failure as GetLastError and is empty when no server reply was involved, as
// with an invalid handle.
WString GetLastResponseLine() { return WideFromUtf8(lastResponse); }

}  // namespace platform
