/* A host written in C: it copies the FTP site HOST into the folder DEST.
 *   c_host HOST DEST        (c_host 192.0.2.7:2121 C:\scans)
 * C has no classes, so the manager is what the DLL hands out: a pointer to
 * an object whose first member points to a table of six functions, called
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

typedef struct {
    void* (THISCALL* DeletingDestructor)(Manager* self, unsigned flags); /* slot 1 */
    void (THISCALL* Release)(Manager* self);                              /* slot 2 */
    BOOLEAN (THISCALL* OpenFtpFolder)(Manager* self, const wchar_t* host); /* slot 3 */
    int32_t (THISCALL* StartDownload)(Manager* self, HWND window, const DownloadOptions* options,
                                      const wchar_t* host, const wchar_t* destination,
                                      UINT message);                  /* slot 4 */
    BOOLEAN (THISCALL* Cancel)(Manager* self);                        /* slot 5 */
    int32_t (THISCALL* GetLastResult)(Manager* self);                 /* slot 6 */
} ManagerTable;

struct Manager {
    const ManagerTable* table;
};

typedef Manager* (*CreateFtpManDllClassFn)(void);

enum { kJobMessage = WM_APP + 1 };
enum { NotifyStarted = 1, NotifyConnected = 2, NotifyProgress = 10,
       NotifyFinished = 20, NotifyCancelled = 21, NotifyFailed = 90 };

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
    DownloadOptions options = {0, 0, 0, 0}; /* the tree, every file, ask before replacing */
    wchar_t* host = Wide(argv[1]);
    wchar_t* destination = Wide(argv[2]);
    int32_t result =
        manager->table->StartDownload(manager, window, &options, host, destination, kJobMessage);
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
    if (result == 0) result = manager->table->GetLastResult(manager);
    printf("result %d\n", (int)result);

    manager->table->Release(manager);
    DestroyWindow(window);
    HeapFree(GetProcessHeap(), 0, host);
    HeapFree(GetProcessHeap(), 0, destination);
    return result == 0 ? 0 : 1;
}
