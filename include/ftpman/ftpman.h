// ftpman: copy the files of an FTP site into a local folder.
//
// A host creates a manager with CreateFtpManDllClass, starts a job with
// StartDownload, follows it through the notifications posted to its window,
// and destroys the manager with Release.
#ifndef FTPMAN_FTPMAN_H
#define FTPMAN_FTPMAN_H

#include <cstddef>
#include <cstdint>

#ifdef _WIN32
#include <windows.h>
#endif

// A job's progress in files and bytes (JobByteProgress), on both builds
// (Windows posts only its bytes, as NotifyBytes). Every count only grows
// from one report to the next. A file's bytes count as they reach its
// staged copy (on Windows once its fetch ends), up to its listed size; a
// file fetched again (a retry, a resume, a range the server would not give)
// counts only the bytes its new copy holds beyond what the earlier one
// held. So bytesDone never passes bytesListed, and ends equal to it when
// every file came whole; a file that could not be fetched keeps what it got.
struct JobProgress {
    std::uint32_t phase;          // Phase*
    std::uint32_t foldersListed;  // folders whose listing the walk has read
    std::uint32_t filesFound;     // files taken so far; once listed, the download list's
    std::uint32_t filesDone;      // files of the download list whose turn has passed
    std::uint64_t bytesDone;      // bytes fetched so far over every connection
    std::uint64_t bytesListed;    // the listed sizes of the files taken, summed
};

enum : std::uint32_t {
    PhaseConnecting = 1,  // logging in
    PhaseListing = 2,     // walking the tree (files may be fetched ahead meanwhile)
    PhaseFetching = 3,    // the walk is done: fetching and placing in list order
};

// ---------------------------------------------------------------------------
// Basic types. On Windows they are the system's own.
#ifndef _WIN32
typedef char16_t WCHAR;          // one UTF-16 unit
typedef unsigned int UINT;
typedef std::uintptr_t WPARAM;
typedef std::intptr_t LPARAM;

// The answer of a host to "may this existing file be replaced?".
enum ReplaceAnswer : int {
    ReplaceNo = 0,
    ReplaceYes = 1,
    ReplaceYesToAll = 2,
    ReplaceNoToAll = 3,
    // Nobody could be asked: the file is kept, and the job tells the host of
    // it through ReportFileNotFetched.
    ReplaceNotAsked = 4,
};

// What the library posts to and asks through. Every function returns at once
// except AskReplace, which may block the job until the host has answered.
// `message` is always the message number the job was started with, so that
// jobs sharing one window stay apart.
class IHostWindow {
public:
    // Queues one notification and returns at once; false when it cannot queue.
    virtual bool Post(UINT message, WPARAM wParam, LPARAM lParam) noexcept = 0;
    // Asked on the job's thread before an existing file at `path` is
    // replaced; only ReplaceYes and ReplaceYesToAll let it go. Every file is
    // asked about on its own: remembering an "all" is the window's business.
    virtual ReplaceAnswer AskReplace(UINT message, const WCHAR* path) noexcept = 0;
    // Tells the host that the file at `path` could not be placed, and why.
    virtual void ShowCopyError(UINT message, const WCHAR* path, const WCHAR* reason) noexcept = 0;
    // Tells the host that the file at `remotePath` was not fetched, so nothing
    // was placed at `localPath`; `cause` is the client's error and, where there
    // was one, the server's reply. The job's result code stays as it is.
    virtual void ReportFileNotFetched(UINT message, const WCHAR* remotePath,
                                      const WCHAR* localPath, const WCHAR* cause) noexcept = 0;
    // Why the job failed, in words, when the library knows more than the
    // result code (the server's reply, the system's error); sent before the
    // job's NotifyFailed. Also sent, before StartDownload returns, when it
    // refuses the destination (ResultDestinationUnavailable,
    // ResultDestinationNotWritable): the destination and the system's reason.
    virtual void ShowFailureReason(UINT message, const WCHAR* reason) noexcept = 0;
    // How many of the `listed` files the job's download loop left at their
    // local paths; sent after the loop, before the job's final notification.
    virtual void ReportFilesCopied(UINT message, std::uint32_t copied,
                                   std::uint32_t listed) noexcept = 0;
    // The job's progress in files and bytes, for a job started with
    // JobByteProgress only: at most about ten times a second, and once when
    // each phase begins and the fetching ends.
    virtual void ReportProgress(UINT message, const JobProgress& progress) noexcept {
        static_cast<void>(message);
        static_cast<void>(progress);
    }
    // For a job started with JobAnswersAhead only, on the job's thread,
    // before the file for an existing local file is fetched: true when the
    // answer to every question of the job is already no ("no to all" given,
    // or the host refuses every question), so that the file is kept without
    // being fetched. False, the default, leaves the question for its turn.
    virtual bool RefusesEveryReplace(UINT message) noexcept {
        static_cast<void>(message);
        return false;
    }

protected:
    ~IHostWindow() = default;
};

typedef IHostWindow* HWND;
#endif

// ---------------------------------------------------------------------------
// The option record a host fills for StartDownload.
struct DownloadOptions {
    std::uint32_t folderMode;     // FolderTree, FolderByMonth, FolderByDay
    // byte 0: use today's folder; byte 1: filter by type; byte 2: how many
    // connections the job may use (0 or 1: one, as before; at most 8). The
    // extra ones fetch listings and files ahead; the notifications, the
    // files placed and the result are the same as with one. Byte 3, bit 0:
    // keep the job's tally (OptionKeepTally).
    std::uint32_t optionFlags;
    std::uint32_t fileTypeMask;   // FileType* bits, read when the type filter is on
    std::uint32_t overwriteMode;  // OverwriteAsk, OverwriteAlways, OverwriteIfNewer
};

enum : std::uint32_t {
    FolderTree = 0,      // mirror the remote tree below the destination
    FolderByMonth = 1,   // one folder per month of the files' last-write dates
    FolderByDay = 2,     // one folder per day of the files' last-write dates
};

enum : std::uint32_t {
    OptionUseTodayFolder = 0x0001,  // FolderTree only: place the tree in today's folder
    OptionFilterByType = 0x0100,    // take only the types of fileTypeMask
    OptionConnectionsShift = 16,    // optionFlags |= N << OptionConnectionsShift: N connections
    // Keep the job's tally for GetJobTally and GetUncopiedFile. It changes no
    // notification, no placed file and no result.
    OptionKeepTally = 0x01000000,
};

enum : std::uint32_t {
    FileTypeBmp = 0x001,
    FileTypePng = 0x002,
    FileTypeJpg = 0x004,
    FileTypeJpeg = 0x008,
    FileTypeTif = 0x010,
    FileTypeTiff = 0x020,
    FileTypePdf = 0x100,
    FileTypeXps = 0x200,
};

enum : std::uint32_t {
    OverwriteAsk = 0,      // ask before replacing an existing file
    OverwriteAlways = 1,   // replace without asking
    OverwriteIfNewer = 2,  // take only files newer than the local copy; ask before replacing
};

// ---------------------------------------------------------------------------
// Result codes: returned by StartDownload, stored for GetLastResult.
// 0 is success, 1 is cancelled, every negative value an error.
typedef std::int32_t ResultCode;

enum : ResultCode {
    ResultOk = 0,
    ResultCancelled = 1,
    ResultOutOfMemory = -2,
    ResultInvalidArgument = -4,
    // GetJobTally, GetUncopiedFile: the job was started without OptionKeepTally.
    ResultNotAskedFor = -5,
    ResultDestinationNotWritable = -11,
    ResultTreeTooDeep = -12,
    ResultListingTooLarge = -13,  // a folder lists more than MaxEntriesPerListing entries
    ResultNoDateFolder = -14,
    ResultNoFileDateFolder = -15,
    ResultShellOpenFailed = -16,
    ResultDestinationUnavailable = -17,
    ResultTooManyEntries = -18,  // the site lists more than MaxEntriesPerJob entries
    ResultNamesTooLarge = -19,   // the names a job keeps pass MaxNameBytesPerJob bytes
    ResultBusy = -20,
    ResultThreadStartFailed = -21,
    ResultFileTimeFailed = -22,
    ResultDownloadFailed = -23,
    // A file of a tally, fetched but not placed; never a job's result.
    ResultPlaceFailed = -24,
    ResultInternetOpenFailed = -32,
    ResultConnectThreadFailed = -33,
    ResultConnectNoObject = -34,
    ResultConnectTimeout = -35,
    ResultConnectExitUnknown = -36,
    ResultConnectFailed = -38,
    // A listing error of the internet client is reported as this base minus
    // its error number (12000..12174), giving -100..-274.
    InternetResultBase = 11900,
};

// How much a job lists. Every listed entry counts, folders included; one
// more than a bound ends the job with the result named above, nothing fetched.
// The names a job keeps are those of the files it will fetch and of the
// folders it has yet to walk, at two bytes a character.
enum : std::uint32_t {
    MaxEntriesPerListing = 1000000,  // entries in the listing of one folder
    MaxEntriesPerJob = 10000000,     // entries in all the listings of one job
    MaxNameBytesPerJob = 256u << 20,  // bytes of the names one job keeps
};

// Notification codes: the wParam of every posted message.
enum : std::uint32_t {
    NotifyStarted = 1,     // lParam 0
    NotifyConnected = 2,   // lParam 0
    NotifyProgress = 10,   // lParam: percentage 0..100
    // Windows, JobByteProgress only, at most about ten times a second:
    // lParam, the bytes done in thousandths of the bytes listed (0..1000).
    NotifyBytes = 11,
    NotifyFinished = 20,   // lParam 100; result 0
    NotifyCancelled = 21,  // lParam: last percentage; result 1
    NotifyFailed = 90,     // lParam: last percentage; any other result
};

// Whether `code` is a job's last notification.
inline bool IsFinalNotification(std::uintptr_t code) {
    return code == NotifyFinished || code == NotifyCancelled || code == NotifyFailed;
}

// ---------------------------------------------------------------------------
// The tally of a job started with OptionKeepTally: what became of each file
// of its download list. listed = copied + notFetched + notPlaced + kept +
// notReached, always exactly. The files that were not copied are named in
// list order, the first MaxNamedUncopiedFiles of them; `unnamed` counts the rest.
enum : std::uint32_t { MaxNamedUncopiedFiles = 4096 };

struct JobTally {
    ResultCode result;           // the job's result, as it ended
    std::uint32_t listed;        // files in the download list; 0 when the job ended before it
    std::uint32_t copied;        // files that now stand at their local paths
    std::uint32_t notFetched;    // files that could not be fetched: nothing was placed
    std::uint32_t notPlaced;     // files fetched whole that could not be put at their local paths
    std::uint32_t kept;          // the file already at the local path kept: the answer was no,
                                 // or nobody could be asked
    std::uint32_t notReached;    // the job ended (cancelled, or it failed) before their turn
    std::uint32_t named;         // files GetUncopiedFile reads: indexes 0 to named - 1
    std::uint32_t unnamed;       // further files not copied, counted only
    const WCHAR* failureReason;  // why the job failed, in words, where more is known than
                                 // its result; empty otherwise
};

// What became of a file that was not copied: UncopiedFile::kind.
enum : std::uint32_t {
    UncopiedNotFetched = 1,
    UncopiedNotPlaced = 2,
    UncopiedKept = 3,
    UncopiedNotReached = 4,
};

struct UncopiedFile {
    std::uint32_t kind;       // Uncopied*
    ResultCode code;          // the file's own: the fetch's failure (ResultDownloadFailed,
                              // ResultFileTimeFailed, a reconnect's code), ResultPlaceFailed,
                              // ResultOk for a kept file, or the code that ended the job
    const WCHAR* remotePath;  // the file on the server
    const WCHAR* localPath;   // where it was to be placed
    const WCHAR* reason;      // why, in words: the server's reply, the system's error, ...
};

// ---------------------------------------------------------------------------
// Per-job settings, passed with a request through StartDownloadWith (slot 9).
// `size` comes first: a host sets it to sizeof(JobSettings) as it was built,
// so that a later release can add fields at the end. A record shorter than
// the first one (JobSettingsFirstSize: the fields up to netrcFile) is
// refused; bytes past the fields a library knows must be 0.
// Zeros and null strings everywhere give the job StartDownload gives.

// One pattern of JobSettings::rules: the first rule whose pattern matches a
// path decides whether it is taken.
struct FilterRule {
    std::uint32_t action;  // FilterInclude or FilterExclude
    const WCHAR* pattern;  // see StartDownloadWith
};

enum : std::uint32_t {
    FilterInclude = 1,
    FilterExclude = 2,
};

// JobSettings::tlsMode (Linux; the Windows build takes only TlsFromEnvironment).
enum : std::uint32_t {
    TlsFromEnvironment = 0,  // as FTPMAN_TLS says, auto without it
    TlsAuto = 1,             // TLS for an account, clear text for anonymous jobs
    TlsRequired = 2,         // TLS always
    TlsOff = 3,              // never: a job with an account is refused, unless the
                             // job's flags hold JobClearTextAccount
};

// JobSettings::flags.
enum : std::uint32_t {
    // List and choose as the job would (types, patterns, the "newer" rule,
    // date folders), then fetch nothing and write nothing, not even the
    // destination's folders or a probe (so it cannot tell whether the
    // destination takes files): each file of the download list is
    // reported to fileReport, in list order, with what the job would do with
    // it (FileWouldFetch, FileWouldReplace, FileWouldAsk, or UncopiedNotPlaced
    // with the reason for a name the local system cannot hold), after the walk
    // has ended well. Nobody is asked anything. The notifications and the
    // result are a job's, but ReportFilesCopied is not sent. A kept tally
    // lists the download list, copies nothing and counts every file as not
    // reached, named with the job's result as its code and the reason "a
    // dry run fetches nothing". Needs fileReport; JobReportFiles beside it
    // adds nothing.
    JobDryRun = 0x1,
    // Every connection's control conversation goes to traceLine, in order
    // for each connection: each command sent and each reply line read; a
    // password (and an ACCT) as "PASS ****", also where a server repeats it.
    // Costs nothing without the flag. Needs traceLine. The Windows client
    // holds the conversation out of sight: there the trace is coarser, the
    // commands the library asks for ("> USER anonymous", "> LIST /pub",
    // "> RETR /pub/a.pdf") and the server's reply lines as the client tells
    // them after each call.
    JobTrace = 0x2,
    // Bytes done and listed, at most about ten times a second: on Linux
    // through IHostWindow::ReportProgress; on Windows NotifyBytes is posted.
    JobByteProgress = 0x4,
    // Each file of the download list is reported to fileReport, in list
    // order, once its fate is known: as it is placed or given up, and the
    // files the job never came to (UncopiedNotReached) as it ends. These are
    // the files, outcomes, codes and reasons a kept tally holds, every one
    // of them, with or without OptionKeepTally; a job that ends before its
    // download list is made reports none. Needs fileReport.
    JobReportFiles = 0x8,
    // Before the file for an existing local file is fetched, the host's
    // window is asked whether its question is answered no already
    // (IHostWindow::RefusesEveryReplace, which a host built against an
    // earlier header does not have, hence the flag): then nothing is
    // fetched and the file there is kept. On Windows the shell asks at
    // placement, so every file is fetched first and the flag changes nothing.
    JobAnswersAhead = 0x10,
    // Linux: lets an account log in without TLS where tlsMode is TlsOff (the
    // job's own; FTPMAN_TLS=off alone never does), for the devices that
    // speak nothing else. The password then goes over the network in clear
    // text; without the flag such a job is refused before anything is sent.
    JobClearTextAccount = 0x20,
    // A folder whose listing the server refuses (a negative reply, such as
    // "550 Permission denied.") does not end the walk: it is reported to
    // fileReport (FolderNotListed, its remote path, the reason) as the walk
    // meets it, its files are never known, and the job goes on with the
    // rest. Without the flag the first listing error fails the job before
    // any file is fetched. A connection lost while listing still fails the
    // job. Needs fileReport.
    JobListPastRefusedFolders = 0x40,
    // After a file is placed (and recorded in the ledger, when there is
    // one), it is deleted on the server, once the server has confirmed its
    // size (SIZE) just before: never a file kept, refused or not placed,
    // never a folder, never after a walk that did not end well. A refusal
    // leaves the file there and is told to fileEvent. In a dry run each file
    // that would be removed is told instead. Needs fileEvent.
    JobRemoveSource = 0x80,
    // How each fetched file is checked beside its size. Without either flag,
    // where the server offers a hash (HASH, else XSHA256, XSHA1, XMD5,
    // XCRC, ...), the strongest it offers is asked of every file and held
    // against the copy's before the file is placed: a copy that differs is
    // fetched once more, and a second that differs is not placed, named; a
    // server that refuses a file's hash leaves it checked by its size.
    // JobVerifyRequired places only files whose hash matched: every other
    // is not fetched, named. JobVerifyOff asks no hash. Not both. The
    // Windows build asks none: every file there is checked by its size,
    // and with JobVerifyRequired none is placed.
    JobVerifyRequired = 0x100,
    JobVerifyOff = 0x200,
};

// What fileEvent hears: the ledger, the settling and the removal of files,
// beside (not in) the download list that fileReport and the tally hold.
struct FileEvent {
    std::uint32_t kind;       // FileEvent*
    const WCHAR* remotePath;  // the file on the server
    std::uint64_t bytes;      // its listed size
    const WCHAR* reason;      // why, for a refusal or a failure; empty otherwise
};

enum : std::uint32_t {
    // Still changing, or not yet seen unchanged across two listings
    // settleSeconds apart: not fetched by this job.
    FileEventWaiting = 1,
    // In the ledger at its listed size and time: not fetched again.
    FileEventInLedger = 2,
    FileEventRemoved = 3,        // deleted on the server after it was placed
    FileEventRemoveRefused = 4,  // not deleted: the server refused, or did not confirm the size
    FileEventWouldRemove = 5,    // dry run: would be deleted once placed
    // Placed, but its record could not be written to the ledger; so it is
    // not removed.
    FileEventLedgerFailed = 6,
};

// What fileReport hears of one file of the download list.
struct FileReport {
    std::uint32_t outcome;    // FileCopied, an Uncopied* kind, or in a dry run a FileWould*
    ResultCode code;          // as UncopiedFile::code; copied: ResultOk, or ResultFileTimeFailed
                              // when its time could not be set; ResultOk in a dry run
    const WCHAR* remotePath;  // the file on the server
    const WCHAR* localPath;   // where it is (or would be) placed
    std::uint64_t bytes;      // its listed size
    const WCHAR* reason;      // why it was not copied, in words; empty otherwise
    // Added after the first release (a host built before reads the fields
    // above only): for a copied file, what it was checked by beside its
    // size: the algorithm of the server's hash that it matched ("SHA-256",
    // "SHA-1", "MD5", "CRC32", ...) or "size-only"; empty otherwise.
    const WCHAR* verified;
};

// FileReport::outcome beside the Uncopied* kinds (1 to 4).
enum : std::uint32_t {
    FileCopied = 0,
    FileWouldFetch = 5,    // dry run: nothing stands at the local path
    FileWouldReplace = 6,  // dry run: the file there would be replaced without asking
    FileWouldAsk = 7,      // dry run: the host would be asked before replacing it
    FolderNotListed = 8,   // JobListPastRefusedFolders: a folder the server would not list
                           // (remotePath the folder, localPath where its tree would go, bytes 0)
};

struct JobSettings {
    std::uint32_t size;        // sizeof(JobSettings)
    std::uint32_t flags;       // Job* bits
    const WCHAR* startFolder;  // the remote folder whose tree is copied; null or "": "/"
    const FilterRule* rules;   // tried in order; null when ruleCount is 0
    std::uint32_t ruleCount;
    std::uint32_t tlsMode;     // Tls*
    // Linux: null or "" take the environment's (FTPMAN_CA_FILE, FTPMAN_NETRC),
    // else the defaults (the system's CA store, ~/.netrc). The Windows build
    // takes only null or "".
    const WCHAR* caFile;       // a PEM bundle of the CAs to trust
    const WCHAR* netrcFile;    // the netrc file an account's password is read from
    // From the second record on (JobSettingsFirstSize bytes before it). The callbacks
    // run on the job's threads, one call at a time, and must return promptly
    // without calling the manager; the strings they get live for the call.
    void* context;  // handed to each callback
    // One line of a control conversation: a command sent ("> RETR a.pdf") or
    // a reply line received ("< 226 Transfer complete."). `connection` is 1
    // for the job's own connection, 2 and up for the others; one that logs
    // in again (after a reset) keeps its number, its lines beginning again
    // with the greeting. Calls never overlap, and none comes after the
    // job's final notification.
    void (*traceLine)(void* context, std::uint32_t connection, const WCHAR* line);
    void (*fileReport)(void* context, const FileReport* file);
    // From the third record on (JobSettingsSecondSize bytes before it).
    // Linux: the SHA-256 fingerprint of the one server certificate to
    // trust, "SHA256:" then 64 hex digits (colons between pairs allowed) or
    // its 43 base64 characters (a trailing "=" allowed). A certificate of
    // that fingerprint is taken whoever signed it and whatever names it
    // holds (a device's own self-signed one); any other is refused, even
    // one the CA store trusts. TLS is spoken as tlsMode says. Null or "": the CA store decides.
    const WCHAR* tlsFingerprint;
    // Linux: the bytes a second that the job's transfers may take, shared by
    // all its connections; 0: no limit.
    std::uint32_t bytesPerSecond;
    // The ledger, a file of the host's: one JSON line for each file placed,
    // and one for each file removed, each written whole and flushed to disk
    // before the job goes on. A file it records at the size and the time
    // listed now is not fetched again, wherever its copy is; a new version
    // is fetched as the overwrite rule says. Null or "": no ledger.
    const WCHAR* ledgerFile;
    // A file is fetched only once it has shown the same size and time in two
    // listings at least this many seconds apart (the job lists, waits and
    // lists again), or once its listed time, where the listing gives
    // seconds, is older than that. 0: every file as listed. At most 86400.
    std::uint32_t settleSeconds;
    void (*fileEvent)(void* context, const FileEvent* event);
};

// The first record's size, and the second's; sizeof(JobSettings) is the third's.
constexpr std::uint32_t JobSettingsFirstSize = offsetof(JobSettings, context);
constexpr std::uint32_t JobSettingsSecondSize = offsetof(JobSettings, tlsFingerprint);
// The longest wait settleSeconds takes.
constexpr std::uint32_t MaxSettleSeconds = 86400;

// ---------------------------------------------------------------------------
// The interfaces. IFtpMan's table has the same slots on every compiler: the
// six of the original interface, then the tally's two, then
// StartDownloadWith. Slot 1 is spelled out
// as the deleting destructor a Windows compiler lays out there; hosts destroy
// a manager with Release.
class IClassDll {
public:
    // Destroys the object; frees its memory when bit 0 of `flags` is set.
    virtual void* DeletingDestructor(unsigned int flags) = 0;
    virtual void Release() = 0;

protected:
    ~IClassDll() = default;
};

class IFtpMan : public IClassDll {
public:
    // Opens ftp://host/ in the system's file browser.
    virtual bool OpenFtpFolder(const WCHAR* host) = 0;
    // Starts a download job; 0 when it started, else the reason.
    //
    // A null window is accepted. The job then posts nothing a host receives
    // (GetLastResult still gives its result), and before an existing file is
    // replaced (OverwriteAsk, OverwriteIfNewer) the two builds differ: the
    // Windows build lets the shell ask in a dialog that no window owns; the
    // Linux build has nobody to ask and keeps the file, and the host cannot
    // learn that it did. With a window, a file kept because nobody could be
    // asked (AskReplace answered ReplaceNotAsked) is reported to the host
    // through ReportFileNotFetched.
    virtual ResultCode StartDownload(HWND window, const DownloadOptions* options,
                                       const WCHAR* host, const WCHAR* destinationFolder,
                                       UINT message) = 0;
    // Asks the running job to stop and waits for it; true when it ended.
    virtual bool Cancel() = 0;
    // The code last stored by StartDownload, OpenFtpFolder or the job.
    virtual ResultCode GetLastResult() = 0;

    // Slots 7 and 8, after the six above. They store no result for
    // GetLastResult. The strings they hand out belong to the manager and
    // stay valid until its next accepted StartDownload (or one refused for
    // its destination) or its Release.
    //
    // The tally of the last job, once it has posted its final notification:
    // ResultOk; ResultNotAskedFor when it was started without OptionKeepTally
    // (or no job was started); ResultBusy while a job runs; ResultInvalidArgument
    // for a null `tally`. On any answer but ResultOk, *tally is all zeros with
    // an empty failureReason. A request with OptionKeepTally that StartDownload
    // refused for its destination leaves a tally of no files with its result
    // (-17, -11) and the destination's failureReason, for a host that has no
    // ShowFailureReason (the Windows DLL's).
    virtual ResultCode GetJobTally(JobTally* tally) = 0;
    // The file not copied at `index` (0 to JobTally::named - 1), answering as
    // GetJobTally does, and ResultInvalidArgument past the last named file.
    virtual ResultCode GetUncopiedFile(std::uint32_t index, UncopiedFile* file) = 0;

    // Slot 9: StartDownload with the job's settings. A null `settings` is
    // StartDownload itself. ResultInvalidArgument for a record it cannot
    // take: a size short of the first record's, a flag or a byte it does not
    // know, a tlsMode past TlsOff, a rule with another action, a null or
    // empty pattern.
    //
    // The start folder's tree is placed below the destination as the root's
    // is without one; a start folder that cannot be listed fails the job
    // with its listing error, naming the folder.
    //
    // Patterns apply to a path below the start folder ("scans/2025/a.pdf").
    // `*` and `?` match within one name, `**` across folders ("a/**/b" takes
    // "a/b" too). A pattern that starts with "/" is matched from the start
    // folder on; any other from any folder down ("*.tmp" is every .tmp file).
    // A pattern that ends with "/" names folders, any other names files.
    // A folder is walked unless its first matching folder rule excludes it:
    // then it is never listed. A file is taken when its first matching file
    // rule includes it; when none matches, unless there is a file rule that
    // includes. The type filter applies as well.
    virtual ResultCode StartDownloadWith(HWND window, const DownloadOptions* options,
                                         const WCHAR* host, const WCHAR* destinationFolder,
                                         UINT message, const JobSettings* settings) = 0;

protected:
    ~IFtpMan() = default;
};

#if defined(_WIN32) && defined(FTPMAN_BUILDING)
#define FTPMAN_EXPORT __declspec(dllexport)
#elif defined(_WIN32)
#define FTPMAN_EXPORT __declspec(dllimport)
#else
#define FTPMAN_EXPORT __attribute__((visibility("default")))
#endif

// The library's one export: a new manager, or null when memory runs out.
extern "C" FTPMAN_EXPORT IFtpMan* CreateFtpManDllClass();

// The export's type, for hosts that look it up at run time.
typedef IFtpMan* (*CreateFtpManDllClassFn)();

#endif
