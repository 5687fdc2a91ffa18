/* A host written in C, as one built by another compiler would be: it knows
 * the manager only as a pointer to a table of six thiscall functions, laid
 * out here by hand, and drives whole jobs through it against the server on
 * the loopback port given as its argument. At the end it releases a manager
 * and unloads the library from its handler of a job's final notification,
 * while the job's thread is still winding down in the library, and goes on
 * with a newly loaded copy. */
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
    void* (THISCALL* DeletingDestructor)(Manager* self, unsigned flags);
    void (THISCALL* Release)(Manager* self);
    _Bool (THISCALL* OpenFtpFolder)(Manager* self, const wchar_t* host);
    int32_t (THISCALL* StartDownload)(Manager* self, HWND window, const Options* options,
                                      const wchar_t* host, const wchar_t* destination,
                                      UINT message);
    _Bool (THISCALL* Cancel)(Manager* self);
    int32_t (THISCALL* GetLastResult)(Manager* self);
} ManagerTable;

struct Manager {
    const ManagerTable* table;
};

typedef Manager* (*CreateFn)(void);

enum { kMessage = WM_APP + 7, kTimer = 1, kTimeoutMs = 60000 };
enum { NotifyStarted = 1, NotifyConnected = 2, NotifyProgress = 10, NotifyFinished = 20 };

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

int main(int argc, char** argv) {
    if (argc != 2) {
        printf("usage: c_host PORT\n");
        return 2;
    }
    HMODULE library = LoadLibraryW(L"ftpman.dll");
    CreateFn create = library ? (CreateFn)(void*)GetProcAddress(library, "CreateFtpManDllClass")
                              : NULL;
    Check(create != NULL, "the one export is found by its plain name");
    if (create == NULL) return 1;

    HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, NULL, NULL);
    wchar_t host[64], destination[MAX_PATH], placed[MAX_PATH];
    swprintf(host, 64, L"127.0.0.1:%d", atoi(argv[1]));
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
