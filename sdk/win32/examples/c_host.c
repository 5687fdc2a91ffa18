/* A host written in C: it copies the FTP site HOST into the folder DEST,
 * then tells what became of the files that were not copied.
 *   c_host HOST DEST        (c_host 192.0.2.7:2121 C:\scans)
 * C has no classes, so the manager is what the DLL hands out: a pointer to
 * an object whose first member points to a table of eight functions, called
 * with the thiscall convention (the object in ECX, the rest on the stack,
 * popped by the callee). ftpman.dll lies beside this program. */
#include <windows.h>

#include <stdint.h>
#include <stdio.h>

#define THISCALL __attribute__((thiscall)) /* MSVC: __thiscall */

typedef struct Manager Manager;

typedef struct {
    uint32_t folderMode;    /* 0 tree, 1 month folders, 2 day folders */
    uint32_t optionFlags;   /* 0x0001 today's folder, 0x0100 filter by type, N << 16 connections */
    uint32_t fileTypeMask;  /* read with the type filter on */
    uint32_t overwriteMode; /* 0 ask, 1 always, 2 only newer files, asking */
} DownloadOptions;

/* A job's tally (slot 7), when it was started with OptionKeepTally. */
typedef struct {
    int32_t result;
    uint32_t listed, copied, notFetched, notPlaced, kept, notReached;
    uint32_t named;   /* files slot 8 reads: 0 to named - 1 */
    uint32_t unnamed; /* more files not copied, beyond the ones named */
    const wchar_t* failureReason;
} JobTally;

/* One file the job did not copy (slot 8). */
typedef struct {
    uint32_t kind; /* 1 not fetched, 2 not placed, 3 kept, 4 not reached */
    int32_t code;
    const wchar_t* remotePath;
    const wchar_t* localPath;
    const wchar_t* reason;
} UncopiedFile;

typedef struct {
    void* (THISCALL* DeletingDestructor)(Manager* self, unsigned flags); /* slot 1 */
    void (THISCALL* Release)(Manager* self);                              /* slot 2 */
    BOOLEAN (THISCALL* OpenFtpFolder)(Manager* self, const wchar_t* host); /* slot 3 */
    int32_t (THISCALL* StartDownload)(Manager* self, HWND window, const DownloadOptions* options,
                                      const wchar_t* host, const wchar_t* destination,
                                      UINT message);                  /* slot 4 */
    BOOLEAN (THISCALL* Cancel)(Manager* self);                        /* slot 5 */
    int32_t (THISCALL* GetLastResult)(Manager* self);                 /* slot 6 */
    int32_t (THISCALL* GetJobTally)(Manager* self, JobTally* tally);  /* slot 7 */
    int32_t (THISCALL* GetUncopiedFile)(Manager* self, uint32_t index,
                                        UncopiedFile* file);          /* slot 8 */
} ManagerTable;

struct Manager {
    const ManagerTable* table;
};

typedef Manager* (*CreateFtpManDllClassFn)(void);

enum { kJobMessage = WM_APP + 1 };
enum { OptionKeepTally = 0x01000000 };
enum { NotifyStarted = 1, NotifyConnected = 2, NotifyProgress = 10,
       NotifyFinished = 20, NotifyCancelled = 21, NotifyFailed = 90 };

/* Prints `text` in the console's code page. */
static void PrintWide(const wchar_t* text) {
    char narrow[2048];
    if (WideCharToMultiByte(CP_ACP, 0, text, -1, narrow, sizeof narrow, NULL, NULL) == 0)
        narrow[0] = 0;
    fputs(narrow, stdout);
}

/* What the tally of the job just ended says: the counts, why it failed,
 * and each file that was not copied. Returns how many files are missing:
 * not fetched, not placed or not reached. */
static uint32_t PrintTally(Manager* manager) {
    static const char* const kinds[] = {"?", "not fetched", "not placed", "kept", "not reached"};
    JobTally tally;
    UncopiedFile file;
    uint32_t index;
    if (manager->table->GetJobTally(manager, &tally) != 0) return 0;
    printf("copied %u of %u files: %u not fetched, %u not placed, %u kept, %u not reached\n",
           tally.copied, tally.listed, tally.notFetched, tally.notPlaced, tally.kept,
           tally.notReached);
    if (tally.failureReason[0] != 0) {
        printf("failed: ");
        PrintWide(tally.failureReason);
        printf("\n");
    }
    for (index = 0; index < tally.named; ++index) {
        if (manager->table->GetUncopiedFile(manager, index, &file) != 0) break;
        printf("%s: ", file.kind <= 4 ? kinds[file.kind] : kinds[0]);
        PrintWide(file.remotePath);
        printf(" -> ");
        PrintWide(file.localPath);
        printf(" (%d): ", (int)file.code);
        PrintWide(file.reason);
        printf("\n");
    }
    if (tally.unnamed > 0) printf("and %u more files not copied\n", tally.unnamed);
    return tally.notFetched + tally.notPlaced + tally.notReached;
}

static wchar_t* Wide(const char* text) {
    int units = MultiByteToWideChar(CP_ACP, 0, text, -1, NULL, 0);
    wchar_t* wide = (wchar_t*)HeapAlloc(GetProcessHeap(), 0, units * sizeof(wchar_t));
    if (wide != NULL) MultiByteToWideChar(CP_ACP, 0, text, -1, wide, units);
    return wide;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: c_host HOST DEST\n");
        return 2;
    }
    HMODULE library = LoadLibraryW(L"ftpman.dll");
    CreateFtpManDllClassFn create =
        library ? (CreateFtpManDllClassFn)(void*)GetProcAddress(library, "CreateFtpManDllClass")
                : NULL;
    Manager* manager = create ? create() : NULL;
    if (manager == NULL) {
        fprintf(stderr, "c_host: ftpman.dll could not be loaded\n");
        return 1;
    }

    /* The job posts its notifications to a window of the thread that
     * started it; a message-only window is enough. */
    HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, NULL, NULL);
    /* The tree, every file, ask before replacing; keep the tally. */
    DownloadOptions options = {0, OptionKeepTally, 0, 0};
    wchar_t* host = Wide(argv[1]);
    wchar_t* destination = Wide(argv[2]);
    const int32_t started =
        manager->table->StartDownload(manager, window, &options, host, destination, kJobMessage);
    int32_t result = started;
    MSG message;
    while (result == 0 && GetMessageW(&message, NULL, 0, 0) > 0) {
        if (message.message != kJobMessage) {
            DispatchMessageW(&message);
            continue;
        }
        if (message.wParam == NotifyStarted) printf("started\n");
        if (message.wParam == NotifyConnected) printf("connected\n");
        if (message.wParam == NotifyProgress) printf("progress %d%%\n", (int)message.lParam);
        if (message.wParam == NotifyFinished) printf("finished\n");
        if (message.wParam == NotifyCancelled) printf("cancelled\n");
        if (message.wParam == NotifyFailed) printf("failed at %d%%\n", (int)message.lParam);
        fflush(stdout);
        if (message.wParam >= NotifyFinished) break;
    }
    /* A job that started has a tally, whatever its end. */
    uint32_t missing = 0;
    if (started == 0) {
        result = manager->table->GetLastResult(manager);
        missing = PrintTally(manager);
    }
    printf("result %d\n", (int)result);

    manager->table->Release(manager);
    DestroyWindow(window);
    HeapFree(GetProcessHeap(), 0, host);
    HeapFree(GetProcessHeap(), 0, destination);
    return result == 0 && missing == 0 ? 0 : 1;
}
