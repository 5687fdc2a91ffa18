// A host written in C++: it copies the FTP site HOST into the folder DEST,
// then tells what became of the files that were not copied.
//   cpp_host HOST DEST        (cpp_host 192.0.2.7:2121 C:\scans)
// ftpman.h declares the manager as a class of virtual functions whose table
// has the eight slots of the DLL on every compiler, so the host calls it as
// a C++ object. ftpman.dll lies beside this program; it is loaded at run
// time and reached through its one export.
#include <windows.h>

#include <cstdio>
#include <string>

#include "ftpman/ftpman.h"

namespace {

constexpr UINT kJobMessage = WM_APP + 1;

std::wstring Wide(const char* text) {
    std::wstring wide(MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), int(wide.size()));
    wide.pop_back();  // the terminating NUL
    return wide;
}

// `text` in the console's code page.
std::string Narrow(const wchar_t* text) {
    const int bytes = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string narrow(bytes, '\0');
    WideCharToMultiByte(CP_ACP, 0, text, -1, narrow.data(), int(narrow.size()), nullptr, nullptr);
    narrow.pop_back();  // the terminating NUL
    return narrow;
}

const char* KindName(std::uint32_t kind) {
    switch (kind) {
        case UncopiedNotFetched: return "not fetched";
        case UncopiedNotPlaced: return "not placed";
        case UncopiedKept: return "kept";
        case UncopiedNotReached: return "not reached";
    }
    return "?";
}

// The manager for one job: created through the export, released at the end.
class Download {
public:
    explicit Download(CreateFtpManDllClassFn create) : manager_(create ? create() : nullptr) {}
    ~Download() {
        if (manager_ != nullptr) manager_->Release();
    }
    Download(const Download&) = delete;
    Download& operator=(const Download&) = delete;

    explicit operator bool() const { return manager_ != nullptr; }

    // Runs the job to its end, printing its notifications; its result code.
    // `started` tells whether the job ran, and so left a tally.
    ResultCode Run(const std::wstring& host, const std::wstring& destination, bool* started) {
        // The notifications go to a window of this thread; a message-only
        // window is enough.
        HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      nullptr, nullptr);
        const DownloadOptions options{FolderTree, OptionKeepTally, 0, OverwriteAsk};
        ResultCode result = manager_->StartDownload(window, &options, host.c_str(),
                                                    destination.c_str(), kJobMessage);
        *started = result == ResultOk;
        MSG message;
        while (result == ResultOk && GetMessageW(&message, nullptr, 0, 0) > 0) {
            if (message.message != kJobMessage) {
                DispatchMessageW(&message);
                continue;
            }
            Print(message.wParam, message.lParam);
            if (IsFinalNotification(message.wParam)) break;
        }
        if (result == ResultOk) result = manager_->GetLastResult();
        DestroyWindow(window);
        return result;
    }

    // What the tally of the job just ended says: the counts, why it failed,
    // and each file that was not copied. How many files are missing: not
    // fetched, not placed or not reached.
    std::uint32_t PrintTally() {
        JobTally tally;
        if (manager_->GetJobTally(&tally) != ResultOk) return 0;
        std::printf("copied %u of %u files: %u not fetched, %u not placed, %u kept, "
                    "%u not reached\n",
                    unsigned(tally.copied), unsigned(tally.listed), unsigned(tally.notFetched),
                    unsigned(tally.notPlaced), unsigned(tally.kept), unsigned(tally.notReached));
        if (tally.failureReason[0] != L'\0')
            std::printf("failed: %s\n", Narrow(tally.failureReason).c_str());
        for (std::uint32_t index = 0; index < tally.named; ++index) {
            UncopiedFile file;
            if (manager_->GetUncopiedFile(index, &file) != ResultOk) break;
            std::printf("%s: %s -> %s (%d): %s\n", KindName(file.kind),
                        Narrow(file.remotePath).c_str(), Narrow(file.localPath).c_str(),
                        int(file.code), Narrow(file.reason).c_str());
        }
        if (tally.unnamed > 0)
            std::printf("and %u more files not copied\n", unsigned(tally.unnamed));
        return tally.notFetched + tally.notPlaced + tally.notReached;
    }

private:
    static void Print(WPARAM code, LPARAM percent) {
        switch (code) {
            case NotifyStarted: std::printf("started\n"); break;
            case NotifyConnected: std::printf("connected\n"); break;
            case NotifyProgress: std::printf("progress %d%%\n", int(percent)); break;
            case NotifyFinished: std::printf("finished\n"); break;
            case NotifyCancelled: std::printf("cancelled\n"); break;
            case NotifyFailed: std::printf("failed at %d%%\n", int(percent)); break;
        }
        std::fflush(stdout);
    }

    IFtpMan* manager_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: cpp_host HOST DEST\n");
        return 2;
    }
    HMODULE library = LoadLibraryW(L"ftpman.dll");
    auto create = library ? reinterpret_cast<CreateFtpManDllClassFn>(reinterpret_cast<void*>(
                                GetProcAddress(library, "CreateFtpManDllClass")))
                          : nullptr;
    Download download(create);
    if (!download) {
        std::fprintf(stderr, "cpp_host: ftpman.dll could not be loaded\n");
        return 1;
    }
    bool started = false;
    const ResultCode result = download.Run(Wide(argv[1]), Wide(argv[2]), &started);
    const std::uint32_t missing = started ? download.PrintTally() : 0;
    std::printf("result %d\n", int(result));
    return result == ResultOk && missing == 0 ? 0 : 1;
}
