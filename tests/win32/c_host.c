/* A host written in C, as one built by another compiler would be: it knows
 * the manager only as a pointer to a table of nine thiscall functions, laid
 * out here by hand, and drives whole jobs through it against the servers on
 * the loopback ports given as its arguments: PLAIN serves the site, REFUSE
 * the same site answering 550 to a fetch of its third file, old/june.png.
 * A job on REFUSE with the tally's option bit and without shows what slots
 * 7 and 8 tell; one with slot 9's settings copies one folder; others with
 * the settings' second record tell each file's fate, or only what a dry run
 * would do. At the end it releases a manager and unloads the library
 * from its handler of a job's final notification, while the job's thread is
 * still winding down in the library, and goes on with a newly loaded copy. */
#include <windows.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#define THISCALL __attribute__((thiscall))

typedef struct Manager Manager;

typedef struct {
    uint32_t folderMode, optionFlags, fileTypeMask, overwriteMode;
} Options;

typedef struct {
    int32_t result;
    uint32_t listed, copied, notFetched, notPlaced, kept, notReached, named, unnamed;
    const wchar_t* failureReason;
} Tally;

typedef struct {
    uint32_t kind;
    int32_t code;
    const wchar_t* remotePath;
    const wchar_t* localPath;
    const wchar_t* reason;
} Uncopied;

typedef struct {
    uint32_t action;
    const wchar_t* pattern;
} FilterRule;

typedef struct {
    uint32_t size, flags;
    const wchar_t* startFolder;
    const FilterRule* rules;
    uint32_t ruleCount, tlsMode;
    const wchar_t* caFile;
    const wchar_t* netrcFile;
} JobSettings;

typedef struct {
    uint32_t outcome;
    int32_t code;
    const wchar_t* remotePath;
    const wchar_t* localPath;
    uint64_t bytes;
    const wchar_t* reason;
} FileReport;

/* The second record: the first, then the callbacks. */
typedef struct {
    JobSettings first;
    void* context;
    void (*traceLine)(void* context, uint32_t connection, const wchar_t* line);
    void (*fileReport)(void* context, const FileReport* file);
} JobSettingsWithCallbacks;

typedef struct {
    void* (THISCALL* DeletingDestructor)(Manager* self, unsigned flags);
    void (THISCALL* Release)(Manager* self);
    _Bool (THISCALL* OpenFtpFolder)(Manager* self, const wchar_t* host);
    int32_t (THISCALL* StartDownload)(Manager* self, HWND window, const Options* options,
                                      const wchar_t* host, const wchar_t* destination,
                                      UINT message);
    _Bool (THISCALL* Cancel)(Manager* self);
    int32_t (THISCALL* GetLastResult)(Manager* self);
    int32_t (THISCALL* GetJobTally)(Manager* self, Tally* tally);
    int32_t (THISCALL* GetUncopiedFile)(Manager* self, uint32_t index, Uncopied* file);
    int32_t (THISCALL* StartDownloadWith)(Manager* self, HWND window, const Options* options,
                                          const wchar_t* host, const wchar_t* destination,
                                          UINT message, const JobSettings* settings);
} ManagerTable;

struct Manager {
    const ManagerTable* table;
};

typedef Manager* (*CreateFn)(void);

enum { kMessage = WM_APP + 7, kTimer = 1, kTimeoutMs = 60000 };
enum { NotifyStarted = 1, NotifyConnected = 2, NotifyProgress = 10, NotifyFinished = 20 };
enum { OptionKeepTally = 0x01000000, UncopiedNotFetched = 1 };
enum { ResultOk = 0, ResultInvalidArgument = -4, ResultNotAskedFor = -5 };
enum { ResultDownloadFailed = -23 };

static int passed, failed;

static void Check(int ok, const char* what) {
    printf("%s %s\n", ok ? "ok  " : "FAIL", what);
    fflush(stdout);
    if (ok) passed++; else failed++;
}

/* Receives the job's notifications until the final one; the last code and
 * percentage, whether the first two were "started" and "connected", and
 * whether every one in between was a progress notification. */
static void PumpJob(HWND window, WPARAM* lastCode, LPARAM* lastPercent, int* inOrder) {
    MSG message;
    int count = 0;
    *lastCode = 0;
    *lastPercent = -1;
    *inOrder = 1;
    SetTimer(window, kTimer, kTimeoutMs, NULL);
    while (GetMessageW(&message, NULL, 0, 0) > 0) {
        if (message.message == WM_TIMER && message.wParam == kTimer) break;
        if (message.message != kMessage) {
            DispatchMessageW(&message);
            continue;
        }
        WPARAM code = message.wParam;
        if ((count == 0 && code != NotifyStarted) || (count == 1 && code != NotifyConnected) ||
            (count > 1 && code != NotifyProgress && code < NotifyFinished))
            *inOrder = 0;
        count++;
        *lastCode = code;
        *lastPercent = message.lParam;
        if (code >= NotifyFinished) break;
    }
    KillTimer(window, kTimer);
}

/* Whether no notification arrives within `milliseconds`: a job posts
 * nothing after its final notification. */
static int StaysQuiet(HWND window, UINT milliseconds) {
    MSG message;
    int quiet = 1;
    SetTimer(window, kTimer, milliseconds, NULL);
    while (GetMessageW(&message, NULL, 0, 0) > 0) {
        if (message.message == WM_TIMER && message.wParam == kTimer) break;
        if (message.message == kMessage) quiet = 0;
        else DispatchMessageW(&message);
    }
    KillTimer(window, kTimer);
    return quiet;
}

/* One whole job on a new manager: its final notification is "finished" with
 * 100 and the only one. */
static int RunsAJob(CreateFn create, HWND window, const wchar_t* host,
                    const wchar_t* destination, Manager** kept) {
    Options options = {0, 0x0100, 0x004, 1};
    WPARAM lastCode;
    LPARAM lastPercent;
    int inOrder;
    Manager* manager = create();
    if (manager == NULL) return 0;
    *kept = manager;
    if (manager->table->StartDownload(manager, window, &options, host, destination, kMessage) != 0)
        return 0;
    PumpJob(window, &lastCode, &lastPercent, &inOrder);
    return lastCode == NotifyFinished && lastPercent == 100 && inOrder;
}

/* One job on the whole site, the tree replaced silently: whether its
 * notifications were "started", "connected", five progress notifications
 * and "finished" with 100, and whether GetLastResult then gave 0. */
static int RunsTheWholeSite(Manager* manager, HWND window, const wchar_t* host,
                            const wchar_t* destination, uint32_t optionFlags) {
    Options options = {0, optionFlags, 0, 1};
    WPARAM lastCode;
    LPARAM lastPercent;
    int inOrder;
    if (manager->table->StartDownload(manager, window, &options, host, destination, kMessage) != 0)
        return 0;
    PumpJob(window, &lastCode, &lastPercent, &inOrder);
    return lastCode == NotifyFinished && lastPercent == 100 && inOrder &&
           manager->table->GetLastResult(manager) == ResultOk;
}

static int Contains(const wchar_t* text, const wchar_t* part) {
    return text != NULL && wcsstr(text, part) != NULL;
}

static int FileHolds(const wchar_t* path, const char* expected) {
    char buffer[64] = {0};
    DWORD got = 0;
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE) return 0;
    ReadFile(file, buffer, sizeof buffer - 1, &got, NULL);
    CloseHandle(file);
    return strcmp(buffer, expected) == 0;
}

/* Slots 7 and 8 after a job on REFUSE, with the tally's option bit and
 * without: the same notifications, files and result either way; without
 * it, "not asked for"; with it, the refused file named. */
static void TellsTheTally(CreateFn create, HWND window, const wchar_t* refuseHost,
                          const wchar_t* destination) {
    wchar_t placed[MAX_PATH], refused[MAX_PATH];
    swprintf(placed, MAX_PATH, L"%ls\\sub\\deep.pdf", destination);
    swprintf(refused, MAX_PATH, L"%ls\\old\\june.png", destination);
    Manager* manager = create();
    Tally tally;
    Uncopied file;
    memset(&tally, 0xA5, sizeof tally);
    Check(manager->table->GetJobTally(manager, &tally) == ResultNotAskedFor && tally.listed == 0 &&
              tally.failureReason != NULL && tally.failureReason[0] == 0,
          "slot 7 GetJobTally before a job: not asked for, an empty record");
    Check(manager->table->GetJobTally(manager, NULL) == ResultInvalidArgument,
          "slot 7 GetJobTally(NULL): -4");

    Check(RunsTheWholeSite(manager, window, refuseHost, destination, 0),
          "a 550 in the middle, without the bit: finished, result 0, as ever");
    Check(FileHolds(placed, "deep pdf\n") && GetFileAttributesW(refused) == INVALID_FILE_ATTRIBUTES,
          "the other files placed, the refused one not");
    Check(manager->table->GetJobTally(manager, &tally) == ResultNotAskedFor &&
              manager->table->GetUncopiedFile(manager, 0, &file) == ResultNotAskedFor,
          "slots 7 and 8 without the bit: not asked for");

    Check(RunsTheWholeSite(manager, window, refuseHost, destination, OptionKeepTally),
          "the same job with the bit: the same notifications and result");
    Check(manager->table->GetJobTally(manager, &tally) == ResultOk && tally.result == ResultOk &&
              tally.listed == 5 && tally.copied == 4 && tally.notFetched == 1 &&
              tally.notPlaced == 0 && tally.kept == 0 && tally.notReached == 0 &&
              tally.named == 1 && tally.unnamed == 0 && tally.failureReason[0] == 0,
          "slot 7 GetJobTally: 5 listed, 4 copied, 1 not fetched, named");
    Check(manager->table->GetUncopiedFile(manager, 0, &file) == ResultOk &&
              file.kind == UncopiedNotFetched && file.code == ResultDownloadFailed &&
              wcscmp(file.remotePath, L"/old/june.png") == 0 &&
              wcscmp(file.localPath, refused) == 0 && Contains(file.reason, L"550"),
          "slot 8 GetUncopiedFile(0): /old/june.png, its local path, -23, the server's 550");
    Check(manager->table->GetUncopiedFile(manager, 1, &file) == ResultInvalidArgument,
          "slot 8 GetUncopiedFile past the last: -4");
    manager->table->Release(manager);
}

/* What a job told its fileReport, file by file. */
typedef struct {
    int count;
    uint32_t outcome[8];
    int32_t code[8];
    uint64_t bytes[8];
    wchar_t remotePath[8][64];
    int reasonNames550;
} Reports;

static void TakeReport(void* context, const FileReport* file) {
    Reports* reports = (Reports*)context;
    int n = reports->count++;
    if (n >= 8) return;
    reports->outcome[n] = file->outcome;
    reports->code[n] = file->code;
    reports->bytes[n] = file->bytes;
    wcsncpy(reports->remotePath[n], file->remotePath, 63);
    if (Contains(file->reason, L"550")) reports->reasonNames550 = 1;
}

/* One job with the second record's `flags` and TakeReport, to its end. */
static int RunsReporting(CreateFn create, HWND window, const wchar_t* host,
                         const wchar_t* destination, uint32_t flags, Reports* reports) {
    JobSettingsWithCallbacks settings;
    memset(&settings, 0, sizeof settings);
    memset(reports, 0, sizeof *reports);
    settings.first.size = sizeof settings;
    settings.first.flags = flags;
    settings.context = reports;
    settings.fileReport = TakeReport;
    Options options = {0, 0, 0, 1};
    WPARAM lastCode;
    LPARAM lastPercent;
    int inOrder;
    Manager* manager = create();
    int started = manager->table->StartDownloadWith(manager, window, &options, host, destination,
                                                    kMessage, &settings.first) == 0;
    if (started) PumpJob(window, &lastCode, &lastPercent, &inOrder);
    int ok = started && lastCode == NotifyFinished && inOrder &&
             manager->table->GetLastResult(manager) == 0;
    manager->table->Release(manager);
    return ok;
}

/* Whether the five files were told in list order, /old/june.png third with
 * `june` as its outcome and the others with `others`. */
static int ToldAll(const Reports* r, uint32_t june, uint32_t others) {
    if (r->count != 5 || wcscmp(r->remotePath[2], L"/old/june.png") != 0) return 0;
    for (int i = 0; i < 5; i++)
        if (r->outcome[i] != (i == 2 ? june : others) || r->bytes[i] == 0) return 0;
    return 1;
}

/* The second record's file report on REFUSE, then dry runs: one into a
 * destination that does not exist, which stays so, and one onto the files
 * the first job placed, which would be replaced. */
static void ReportsEachFile(CreateFn create, HWND window, const wchar_t* refuseHost,
                            const wchar_t* destination) {
    enum { FileCopied = 0, FileWouldFetch = 5, FileWouldReplace = 6 };
    enum { JobDryRun = 0x1, JobReportFiles = 0x8 };
    Reports reports;
    wchar_t fresh[MAX_PATH];
    swprintf(fresh, MAX_PATH, L"%ls\not-yet\there", destination);
    Check(sizeof(FileReport) == 32 && sizeof(JobSettingsWithCallbacks) == 44,
          "FileReport: 32 bytes; the second JobSettings record: 44 bytes");
    Check(RunsReporting(create, window, refuseHost, destination, JobReportFiles, &reports) &&
              ToldAll(&reports, UncopiedNotFetched, FileCopied) &&
              reports.code[2] == ResultDownloadFailed && reports.reasonNames550,
          "slot 9, each file's fate: five told in order, /old/june.png not fetched with its 550");
    Check(RunsReporting(create, window, refuseHost, fresh, JobDryRun, &reports) &&
              ToldAll(&reports, FileWouldFetch, FileWouldFetch) &&
              GetFileAttributesW(fresh) == INVALID_FILE_ATTRIBUTES,
          "slot 9, a dry run: five would be fetched, the destination not made");
    Check(RunsReporting(create, window, refuseHost, destination, JobDryRun, &reports) &&
              ToldAll(&reports, FileWouldFetch, FileWouldReplace),
          "slot 9, a dry run onto the files there: four would be replaced, june.png fetched");
}

/* Slot 9: the folder /sub alone, its files placed below the destination as
 * the root's are; a TLS setting, which the Windows build does not take,
 * refused. */
static void CopiesOneFolder(CreateFn create, HWND window, const wchar_t* host,
                            const wchar_t* destination) {
    JobSettings settings = {sizeof settings, 0, L"/sub", NULL, 0, 0, NULL, NULL};
    Options options = {0, 0, 0, 1};
    wchar_t placed[MAX_PATH], top[MAX_PATH];
    WPARAM lastCode;
    LPARAM lastPercent;
    int inOrder;
    swprintf(placed, MAX_PATH, L"%ls\\deep.pdf", destination);
    swprintf(top, MAX_PATH, L"%ls\\top.jpg", destination);
    DeleteFileW(top);
    Manager* manager = create();
    Check(sizeof settings == 32, "JobSettings: 32 bytes");
    Check(manager->table->StartDownloadWith(manager, window, &options, host, destination,
                                            kMessage, &settings) == 0,
          "slot 9 StartDownloadWith: the job starts");
    PumpJob(window, &lastCode, &lastPercent, &inOrder);
    Check(lastCode == NotifyFinished && inOrder && manager->table->GetLastResult(manager) == 0,
          "slot 9: finished, result 0");
    Check(FileHolds(placed, "deep pdf\n") && GetFileAttributesW(top) == INVALID_FILE_ATTRIBUTES,
          "slot 9: /sub/deep.pdf placed at the destination's top, nothing from outside /sub");
    settings.tlsMode = 2;
    Check(manager->table->StartDownloadWith(manager, window, &options, host, destination,
                                            kMessage, &settings) == ResultInvalidArgument,
          "slot 9 with a TLS mode: -4, the Windows build takes none");
    manager->table->Release(manager);
}

int main(int argc, char** argv) {
    if (argc != 3) {
        printf("usage: c_host PLAIN_PORT REFUSE_PORT\n");
        return 2;
    }
    HMODULE library = LoadLibraryW(L"ftpman.dll");
    CreateFn create = library ? (CreateFn)(void*)GetProcAddress(library, "CreateFtpManDllClass")
                              : NULL;
    Check(create != NULL, "the one export is found by its plain name");
    if (create == NULL) return 1;

    HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, NULL, NULL);
    wchar_t host[64], refuseHost[64], destination[MAX_PATH], placed[MAX_PATH];
    swprintf(host, 64, L"127.0.0.1:%d", atoi(argv[1]));
    swprintf(refuseHost, 64, L"127.0.0.1:%d", atoi(argv[2]));
    GetTempPathW(MAX_PATH, destination);
    wcscat(destination, L"wine-c-host");
    swprintf(placed, MAX_PATH, L"%ls\\top.jpg", destination);

    Manager* manager = create();
    Check(manager != NULL, "slot table: a new manager");
    Check(manager->table->GetLastResult(manager) == 0, "slot 6 GetLastResult: 0 at first");
    Check(!manager->table->Cancel(manager), "slot 5 Cancel: false without a job");
    Check(!manager->table->OpenFtpFolder(manager, NULL) &&
              manager->table->GetLastResult(manager) == -4,
          "slot 3 OpenFtpFolder(NULL): false, -4");

    Options options = {0, 0x0100, 0x004, 1}; /* the tree, JPG only, replace silently */
    Check(manager->table->StartDownload(manager, window, NULL, host, destination, kMessage) == -4,
          "slot 4 StartDownload without options: -4");
    int32_t started =
        manager->table->StartDownload(manager, window, &options, host, destination, kMessage);
    Check(started == 0, "slot 4 StartDownload: the job starts");
    WPARAM lastCode;
    LPARAM lastPercent;
    int inOrder;
    PumpJob(window, &lastCode, &lastPercent, &inOrder);
    Check(lastCode == NotifyFinished && lastPercent == 100 && inOrder,
          "notifications: started, connected, progress, finished with 100");
    Check(manager->table->GetLastResult(manager) == 0, "slot 6 GetLastResult: 0 after the job");
    Check(FileHolds(placed, "top jpg\n"), "the file is placed in the destination");
    manager->table->Release(manager);

    TellsTheTally(create, window, refuseHost, destination);
    ReportsEachFile(create, window, refuseHost, destination);
    CopiesOneFolder(create, window, host, destination);

    Manager* second = create();
    uintptr_t address = (uintptr_t)second;
    Check(second != NULL && (uintptr_t)second->table->DeletingDestructor(second, 1) == address,
          "slot 1 DeletingDestructor(1) destroys a manager and answers its address");

    /* The final handler releases the manager and unloads the library: this
     * host's only load of it. */
    Manager* last = NULL;
    Check(RunsAJob(create, window, host, destination, &last), "a job before the unload");
    if (last != NULL) last->table->Release(last);
    FreeLibrary(library);
    Check(GetModuleHandleW(L"ftpman.dll") != NULL,
          "the library stays mapped after its last FreeLibrary: it pinned itself");
    Check(StaysQuiet(window, 500), "nothing more from the job, which ended in the library");
    library = LoadLibraryW(L"ftpman.dll");
    create = library ? (CreateFn)(void*)GetProcAddress(library, "CreateFtpManDllClass") : NULL;
    Check(create != NULL, "the library loads anew");
    if (create != NULL) {
        last = NULL;
        Check(RunsAJob(create, window, host, destination, &last) && StaysQuiet(window, 300),
              "the new copy runs a whole job");
        if (last != NULL) last->table->Release(last);
    }

    printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
