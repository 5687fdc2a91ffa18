// The FTP client: the Windows internet client on Windows, our own
// (platform/ftpclient/) elsewhere.
// Handles may be closed from any thread; a call blocked on a handle, or on a
// handle opened under it, then fails promptly with
// ERROR_INTERNET_OPERATION_CANCELLED. Failures leave their reason in the
// calling thread's last error (GetLastError).
#ifndef FTPMAN_PLATFORM_INTERNET_H
#define FTPMAN_PLATFORM_INTERNET_H

#include <memory>
#include <string>

#include "platform/conversation_trace.h"
#include "platform/rate_limit.h"
#include "platform/staging.h"
#include "platform/types.h"

#ifdef _WIN32
#include <wininet.h>
#else
typedef struct InternetHandle* HINTERNET;

enum : DWORD {
    ERROR_PATH_NOT_FOUND = 3,
    ERROR_ACCESS_DENIED = 5,
    ERROR_INVALID_HANDLE = 6,
    ERROR_NOT_ENOUGH_MEMORY = 8,
    ERROR_NO_MORE_FILES = 18,
    ERROR_WRITE_FAULT = 29,
    ERROR_INVALID_PARAMETER = 87,
    ERROR_DISK_FULL = 112,
    INTERNET_ERROR_BASE = 12000,
    ERROR_INTERNET_TIMEOUT = 12002,
    ERROR_INTERNET_EXTENDED_ERROR = 12003,
    ERROR_INTERNET_INVALID_URL = 12005,
    ERROR_INTERNET_NAME_NOT_RESOLVED = 12007,
    ERROR_INTERNET_INCORRECT_PASSWORD = 12014,
    ERROR_INTERNET_OPERATION_CANCELLED = 12017,
    ERROR_INTERNET_CANNOT_CONNECT = 12029,
    // The connection takes no more commands: an earlier call left it out of
    // step. Unlike a reset, this call never reached the server.
    ERROR_INTERNET_CONNECTION_ABORTED = 12030,
    ERROR_INTERNET_CONNECTION_RESET = 12031,
    ERROR_INTERNET_SEC_CERT_DATE_INVALID = 12037,
    ERROR_INTERNET_SEC_CERT_CN_INVALID = 12038,
    ERROR_INTERNET_INVALID_CA = 12045,
    ERROR_HTTP_INVALID_SERVER_RESPONSE = 12152,
    ERROR_INTERNET_SECURITY_CHANNEL_ERROR = 12157,
    // The POSIX client's own, for accounts and TLS, beyond the Windows
    // client's numbers; each ends a connect before anything is listed.
    ERROR_FTPMAN_TLS_REFUSED = 12301,         // AUTH TLS, PBSZ or PROT refused
    ERROR_FTPMAN_NO_PASSWORD = 12302,         // none in the netrc file for the account
    ERROR_FTPMAN_CLEAR_TEXT_REFUSED = 12303,  // an account with FTPMAN_TLS=off
    ERROR_FTPMAN_TLS_SETTING_INVALID = 12304, // FTPMAN_TLS holds another word
};

enum : DWORD {
    INTERNET_OPTION_CONTROL_SEND_TIMEOUT = 5,
    INTERNET_OPTION_CONTROL_RECEIVE_TIMEOUT = 6,
    INTERNET_OPTION_DATA_SEND_TIMEOUT = 7,
    INTERNET_OPTION_DATA_RECEIVE_TIMEOUT = 8,
};
#endif

// Our own numbers for a fetch in ranges, on every build (the Windows client
// never fetches one). Each leaves the connection in step.
enum : DWORD {
    ERROR_FTPMAN_RESTART_REFUSED = 12305,  // no restart at the range's offset
    ERROR_FTPMAN_RANGE_TOO_LONG = 12306,   // more bytes came than the range holds
};

namespace platform {

// An internet handle for direct connections (agent "NetKRT", no proxy);
// null on failure.
HINTERNET InternetOpenW();

// Sets one of the four INTERNET_OPTION_*_TIMEOUT options, in milliseconds,
// for every connection and transfer made under `internet`.
bool InternetSetTimeout(HINTERNET internet, DWORD option, DWORD milliseconds);

// How a connection logs in beyond its host text: the POSIX client's TLS and
// account settings, a job's own. 0 and empty strings take the environment's
// (FTPMAN_TLS, FTPMAN_CA_FILE, FTPMAN_NETRC), else the defaults.
// How each fetched file is checked beside its size: against the server's
// hash of it where the server offers one (Auto), only so (Required: a file
// that cannot be checked so is not placed), or by its size alone (Off).
enum class VerifyMode : std::uint8_t { Auto, Required, Off };

struct ConnectSettings {
    std::uint32_t tlsMode = TlsFromEnvironment;
    VerifyMode verify = VerifyMode::Auto;
    WString caFile;
    WString netrcFile;
    // The one certificate to trust ("SHA256:..."), in place of the CA store; empty: none.
    WString tlsFingerprint;
    // An account may log in without TLS where tlsMode is TlsOff.
    bool clearTextAccount = false;
    // The bound the job's transfers share; null: none.
    std::shared_ptr<RateLimit> rate;
    // Where the connection tells its control conversation, on every build;
    // null when the job is not traced.
    std::shared_ptr<ConversationTrace> trace;
    // The connection's number in the trace: 1 for the job's own, 2 and up
    // for the pool's. A reconnect keeps the number of the connection it
    // replaces.
    std::uint32_t connection = 1;
};

// Whether the client takes the TLS and account settings of ConnectSettings;
// the Windows client takes only the trace.
#ifdef _WIN32
constexpr bool kClientTakesConnectSettings = false;
#else
constexpr bool kClientTakesConnectSettings = true;
#endif

// Connects and logs in, passive mode, to `host`: a name or an address with
// an optional ":port" ("[v6]:port" for IPv6), port 21 without one. Anonymous
// on Windows; on POSIX "user@" before it logs in to that account, with the
// password from the netrc file and over TLS only, as `settings` say (see
// platform/ftpclient/client.h). Blocks until logged in; null on failure.
HINTERNET InternetConnectW(HINTERNET internet, const WString& host,
                           const ConnectSettings& settings = ConnectSettings());

// Lists the folder that `pattern` ("DIR/*") names, always from the server.
// Returns the listing handle with the first entry in `record`, or null; an
// empty listing gives ERROR_NO_MORE_FILES.
HINTERNET FtpFindFirstFileW(HINTERNET connection, const WString& pattern,
                            WIN32_FIND_DATAW* record);

// The next entry of a listing; false with ERROR_NO_MORE_FILES at its end.
bool InternetFindNextFileW(HINTERNET find, WIN32_FIND_DATAW* record);

// Fetches `remotePath` byte for byte, always from the server, adding its
// bytes at the end of the staged file `into`. With `exactTime`, the server
// is also asked for the file's last-write time (MDTM, where it offers it),
// beside the transfer and at no round trip of its own: `*exactTime`
// receives it (UTC) once the fetch succeeded, or zero when the server gave
// none (a refusal, a reply that does not parse). Worth asking only where
// the listing gave the time coarser than a second. The Windows client asks
// nothing: zero there, and the listing's time stands.
//
// With `hash`, where the server offers a hash of a file (HASH, XSHA256,
// ...), it is asked for the file's beside the transfer, and the copy's is
// computed as it is written: `*hash` tells both, or why there is none.
// The Windows client asks none: `hash` stays empty there.
struct FileHash {
    std::string algorithm;  // "SHA-256", ...; empty: the server offers none
    std::string server;     // its hash of the whole file, lower-case hex; empty when refused
    std::string copy;       // the staged copy's, lower-case hex
    std::string refusal;    // why the server gave none for this file: its reply, or what was wrong
};
bool FtpGetFileW(HINTERNET connection, const WString& remotePath, StagedFile& into,
                 FILETIME* exactTime = nullptr, FileHash* hash = nullptr);

// Fetches the rest of `remotePath` after the bytes the staged file `into`
// already holds, where the server can restart a transfer there; otherwise it
// empties the file before the first byte and fetches it whole. `*startedAt`
// receives the offset the server's bytes began at: the part's size or 0.
// What arrived stays in the file when the fetch fails. The Windows client
// cannot restart: always whole there. `exactTime` as FtpGetFileW's.
bool FtpResumeFileW(HINTERNET connection, const WString& remotePath, StagedFile& into,
                    std::uint64_t* startedAt, FILETIME* exactTime = nullptr,
                    FileHash* hash = nullptr);

// The server's hash of the whole of `remotePath` (its own round trip) and
// the hash of all that `file` holds, read back, as FtpGetFileW's `hash`: for
// a file that came in ranges. False, with the reason in the last error, when
// the question itself failed. The Windows client asks nothing: true, and
// `hash` empty.
bool FtpHashFile(HINTERNET connection, const WString& remotePath, StagedFile& file,
                 FileHash* hash);

// Whether `remotePath` can be fetched in ranges over this connection: the
// server restarts a transfer anywhere (REST STREAM) and says that the file
// holds exactly `listedSize` bytes (SIZE). False with the reason in the last
// error (0 when the server only cannot), and always false with the Windows
// client, which fetches a file whole.
bool FtpCanFetchRanges(HINTERNET connection, const WString& remotePath, std::uint64_t listedSize);

// Fetches the `length` bytes of `remotePath` from byte `offset` on into the
// staged file `into`, each written at its own offset, so that several
// ranges of one file may be fetched into it at once, each over its own
// connection. `*received`: how many of the range's bytes were written, also
// when it fails. With `last` the range ends the file, and a byte past it
// fails the fetch (ERROR_FTPMAN_RANGE_TOO_LONG: the server sent from
// elsewhere, or the file grew); otherwise the transfer is ended once the
// range is in, and the server's reply to that read. A server that will not
// restart at `offset` fails it before the file is asked for
// (ERROR_FTPMAN_RESTART_REFUSED). `exactTime` as FtpGetFileW's: every
// range of a file may ask. Never with the Windows client.
bool FtpGetFileRangeW(HINTERNET connection, const WString& remotePath, StagedFile& into,
                      std::uint64_t offset, std::uint64_t length, bool last,
                      std::uint64_t* received, FILETIME* exactTime = nullptr);

// What the server says of a listed file now, held against its listing.
enum class RemoteFileState {
    Unchanged,  // its size and its exact time agree with the listing's
    Changed,    // its size or its time differs from the listing's
    Unknown,    // it tells too little to hold against the listing (a size alone)
};

// Whether the file at `remotePath` still has the size and the last-write
// time (UTC) it was listed with, as far as the server tells (SIZE, MDTM).
// Times count only where the listing gave exact ones. Unknown, with the
// reason in the last error (0 when the server only could not tell), when
// the question failed. Always Unknown with the Windows client.
RemoteFileState FtpCheckRemoteFile(HINTERNET connection, const WString& remotePath,
                                   std::uint64_t listedSize, const FILETIME& listedTime);

// What the server says of a file now (SIZE, MDTM): a version to hold the
// file's later transfers against.
struct RemoteFileFacts {
    bool sized = false;      // whether it told the size
    std::uint64_t size = 0;
    FILETIME time{};         // its last-write time (UTC); zero where it told none
};

// Asks the server for the size and the last-write time of `remotePath`,
// each where it offers the command and answers it. False, with the
// reason in the last error, when the question itself failed (the
// connection dropped or out of step); true with nothing told where the
// server only could not tell. The Windows client asks nothing: true, and
// nothing told.
bool FtpQueryRemoteFile(HINTERNET connection, const WString& remotePath, RemoteFileFacts* facts);

// Deletes the file at `remotePath` on the server (DELE). False with the
// reason in the last error and the server's line in GetLastResponseLine
// when it refused or the question failed.
bool FtpDeleteFileW(HINTERNET connection, const WString& remotePath);

bool InternetCloseHandle(HINTERNET handle);

// The calling thread's last error.
DWORD GetLastError();

// The last line of the server's reply behind the calling thread's last
// failed call; empty when that failure came without one (a time-out, a
// reset, a local error).
WString GetLastResponseLine();

}  // namespace platform

#endif
