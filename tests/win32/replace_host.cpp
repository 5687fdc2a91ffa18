// One job onto a folder whose files exist already, with OverwriteAsk: the
// shell asks before each file is replaced, in its own window, which
// replace_question_test.sh answers. Prints the notifications, the result
// and how many files the tally counts copied and kept.
//   replace_host PORT DESTINATION
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "tests/win32/job_host.h"

using namespace wintest;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::printf("usage: replace_host PORT DESTINATION\n");
        return 2;
    }
    CreateFtpManDllClassFn create = LoadExport();
    IFtpMan* manager = create ? create() : nullptr;
    if (manager == nullptr) {
        std::printf("no manager\n");
        return 1;
    }
    HostWindow window;
    const std::wstring host = L"127.0.0.1:" + std::to_wstring(std::atoi(argv[1]));
    const std::string folder = argv[2];
    const std::wstring destination(folder.begin(), folder.end());
    const DownloadOptions options{FolderTree, OptionKeepTally, 0, OverwriteAsk};
    const ResultCode started =
        manager->StartDownload(window.Handle(), &options, host.c_str(), destination.c_str(),
                               kJobMessage);
    // Long enough for a person: the question waits for its answer.
    const std::vector<Notification> seen =
        started == ResultOk ? window.PumpUntilFinal(180000) : std::vector<Notification>{};
    JobTally tally;
    const ResultCode told = manager->GetJobTally(&tally);
    std::printf("started %d, notifications %s, result %d, tally %d: copied %u, kept %u\n", started,
                (std::ostringstream() << seen).str().c_str(), manager->GetLastResult(), told,
                unsigned(tally.copied), unsigned(tally.kept));
    const bool finished = !seen.empty() && seen.back().code == NotifyFinished;
    manager->Release();
    return finished ? 0 : 1;
}
