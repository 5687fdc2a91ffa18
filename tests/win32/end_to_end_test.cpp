// End-to-end cases of ftpman.dll under Windows (Wine): real jobs against
// real FTP servers on loopback, started by run_wine_tests.sh, which passes
//   PLAIN_PORT FAIL_LIST_PORT SLOW_PORT SAME_PORT REFUSED_PORT RECENT_SECONDS CONNECTIONS
// PLAIN serves the site below; FAIL_LIST serves it too but answers 550 to a
// listing of /old; SLOW serves eight files slowly; SAME serves /a/same.bin to
// /f/same.bin, each holding "same in a\n" to "same in f\n"; nothing listens
// on REFUSED. Every job uses CONNECTIONS connections. The site's recent files carry RECENT_SECONDS (a whole minute);
// the files in /old are from 2011, which a listing gives to the day only
// (Wine's internet client then takes noon).
//   top.jpg notes.txt sub/deep.pdf old/may.jpg old/june.png
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/win32/case_runner.h"
#include "tests/win32/job_host.h"
#include "tests/win32/test_files.h"

using namespace wintest;

namespace {

constexpr DWORD kJobTimeout = 60000;
constexpr std::int64_t kMay23 = 1306152000;  // 2011-05-23 12:00 UTC
constexpr std::int64_t kJune2 = 1307016000;  // 2011-06-02 12:00 UTC; 08:30 on the server

struct Setup {
    std::wstring plainHost, failListHost, slowHost, sameHost, refusedHost;
    std::int64_t recent = 0;
    std::uint32_t connections = 1;  // every job's, in byte 2 of its option flags
} setup;

std::wstring Loopback(const char* port) {
    return L"127.0.0.1:" + std::wstring(port, port + std::strlen(port));
}

DownloadOptions Options(std::uint32_t folderMode, std::uint32_t optionFlags,
                        std::uint32_t fileTypeMask, std::uint32_t overwriteMode) {
    return DownloadOptions{folderMode, optionFlags | setup.connections << OptionConnectionsShift,
                           fileTypeMask, overwriteMode};
}

// One manager for one case, released at its end.
class Manager {
public:
    Manager() : manager_(LoadExport() ? LoadExport()() : nullptr) {}
    ~Manager() {
        if (manager_ != nullptr) manager_->Release();
    }
    IFtpMan* operator->() const { return manager_; }
    explicit operator bool() const { return manager_ != nullptr; }

private:
    IFtpMan* manager_;
};

struct JobOutcome {
    ResultCode started = ResultInvalidArgument;
    std::vector<Notification> notifications;
    ResultCode result = ResultInvalidArgument;
};

// Runs one whole job and waits for its final notification.
JobOutcome RunJob(const std::wstring& host, const std::wstring& destination,
                  const DownloadOptions& options) {
    JobOutcome outcome;
    Manager manager;
    HostWindow window;
    if (!manager) return outcome;
    outcome.started = manager->StartDownload(window.Handle(), &options, host.c_str(),
                                             destination.c_str(), kJobMessage);
    if (outcome.started == ResultOk) outcome.notifications = window.PumpUntilFinal(kJobTimeout);
    outcome.result = manager->GetLastResult();
    return outcome;
}

std::vector<Notification> Succeeded(std::vector<LPARAM> progress) {
    std::vector<Notification> list{{NotifyStarted, 0}, {NotifyConnected, 0}};
    for (LPARAM percent : progress) list.push_back({NotifyProgress, percent});
    list.push_back({NotifyFinished, 100});
    return list;
}

struct PlacedFile {
    std::wstring path;  // below the destination
    std::string content;
    std::int64_t lastWrite;
};

void ExpectPlaced(Failures& failures, const std::wstring& destination,
                  const std::vector<PlacedFile>& files) {
    for (const PlacedFile& file : files) {
        const std::wstring path = destination + file.path;
        EXPECT_EQUAL(failures, ReadFile(path), file.content);
        EXPECT_EQUAL(failures, LastWriteSeconds(path), file.lastWrite);
    }
}

void ExpectAbsent(Failures& failures, const std::wstring& destination,
                  const std::vector<std::wstring>& paths) {
    for (const std::wstring& path : paths)
        if (Exists(destination + path)) failures.Add("unexpected " + Narrow(path));
}

void TreeMirrorsTheSiteWithRemoteTimes(Failures& failures) {
    const std::wstring destination = NewFolder(L"tree");
    JobOutcome job = RunJob(setup.plainHost, destination, Options(FolderTree, 0, 0, OverwriteAsk));
    EXPECT_EQUAL(failures, job.started, ResultOk);
    EXPECT_EQUAL(failures, job.notifications, Succeeded({20, 40, 60, 80, 100}));
    EXPECT_EQUAL(failures, job.result, ResultOk);
    ExpectPlaced(failures, destination,
                 {{L"top.jpg", "top jpg\n", setup.recent},
                  {L"notes.txt", "notes\n", setup.recent},
                  {L"sub\\deep.pdf", "deep pdf\n", setup.recent},
                  {L"old\\may.jpg", "may jpg\n", kMay23},
                  {L"old\\june.png", "june png\n", kJune2}});
    // Neither the probe nor the job's private temporary folder stays behind.
    EXPECT_HOLDS(failures, Names(destination, L"~QV*").empty());
    EXPECT_HOLDS(failures, Names(TempFolder(), L"ftpman-*").empty());
}

void TodayFolderHoldsTheFilteredTree(Failures& failures) {
    const std::wstring destination = NewFolder(L"today");
    JobOutcome job = RunJob(setup.plainHost, destination,
                            Options(FolderTree, OptionUseTodayFolder | OptionFilterByType,
                                    FileTypeJpg, OverwriteAsk));
    EXPECT_EQUAL(failures, job.notifications, Succeeded({50, 100}));
    SYSTEMTIME today;
    GetLocalTime(&today);
    const std::wstring folder = DayFolder(today) + L"\\";
    ExpectPlaced(failures, destination,
                 {{folder + L"top.jpg", "top jpg\n", setup.recent},
                  {folder + L"old\\may.jpg", "may jpg\n", kMay23}});
    ExpectAbsent(failures, destination, {folder + L"notes.txt", folder + L"old\\june.png"});
}

void MonthFoldersByLastWriteDate(Failures& failures) {
    const std::wstring destination = NewFolder(L"month");
    JobOutcome job = RunJob(setup.plainHost, destination,
                            Options(FolderByMonth, OptionFilterByType,
                                    FileTypeJpg | FileTypePng, OverwriteAsk));
    EXPECT_EQUAL(failures, job.notifications, Succeeded({33, 66, 100}));
    ExpectPlaced(failures, destination,
                 {{MonthFolder(UtcDate(setup.recent)) + L"\\top.jpg", "top jpg\n", setup.recent},
                  {L"052011\\may.jpg", "may jpg\n", kMay23},
                  {L"062011\\june.png", "june png\n", kJune2}});
}

void DayFoldersByLastWriteDate(Failures& failures) {
    const std::wstring destination = NewFolder(L"day");
    JobOutcome job = RunJob(setup.plainHost, destination,
                            Options(FolderByDay, OptionFilterByType,
                                    FileTypePdf | FileTypePng, OverwriteAsk));
    EXPECT_EQUAL(failures, job.notifications, Succeeded({50, 100}));
    ExpectPlaced(failures, destination,
                 {{DayFolder(UtcDate(setup.recent)) + L"\\deep.pdf", "deep pdf\n", setup.recent},
                  {L"06022011\\june.png", "june png\n", kJune2}});
    ExpectAbsent(failures, destination, {L"sub", L"old"});
}

void AlwaysReplacesWithoutAsking(Failures& failures) {
    const std::wstring destination = NewFolder(L"always");
    CreateDirectoryW((destination + L"old").c_str(), nullptr);
    EXPECT_HOLDS(failures, WriteFile(destination + L"top.jpg", "stale\n", setup.recent + 3600));
    EXPECT_HOLDS(failures, WriteFile(destination + L"old\\may.jpg", "stale\n", kMay23 - 86400));
    JobOutcome job = RunJob(setup.plainHost, destination,
                            Options(FolderTree, OptionFilterByType, FileTypeJpg, OverwriteAlways));
    EXPECT_EQUAL(failures, job.notifications, Succeeded({50, 100}));
    ExpectPlaced(failures, destination,
                 {{L"top.jpg", "top jpg\n", setup.recent},
                  {L"old\\may.jpg", "may jpg\n", kMay23}});
}

void NewerOnlyKeepsACurrentLocalCopy(Failures& failures) {
    const std::wstring destination = NewFolder(L"newer");
    // top.jpg here is newer than the server's: it is not even fetched.
    EXPECT_HOLDS(failures, WriteFile(destination + L"top.jpg", "local\n", setup.recent + 60));
    JobOutcome job = RunJob(setup.plainHost, destination,
                            Options(FolderTree, OptionFilterByType, FileTypeJpg, OverwriteIfNewer));
    EXPECT_EQUAL(failures, job.notifications, Succeeded({100}));
    ExpectPlaced(failures, destination,
                 {{L"top.jpg", "local\n", setup.recent + 60},
                  {L"old\\may.jpg", "may jpg\n", kMay23}});
}

void OneNameInSeveralFoldersPlacesEveryFile(Failures& failures) {
    const std::wstring destination = NewFolder(L"same-name");
    JobOutcome job =
        RunJob(setup.sameHost, destination, Options(FolderTree, 0, 0, OverwriteAlways));
    EXPECT_EQUAL(failures, job.notifications, Succeeded({16, 33, 50, 66, 83, 100}));
    EXPECT_EQUAL(failures, job.result, ResultOk);
    for (const wchar_t* folder : {L"a", L"b", L"c", L"d", L"e", L"f"}) {
        const std::wstring name = std::wstring(folder) + L"\\same.bin";
        EXPECT_EQUAL(failures, ReadFile(destination + name), "same in " + Narrow(folder) + "\n");
    }
}

void ConnectFailures(Failures& failures) {
    // A label longer than 63 characters: the resolver refuses it unasked.
    const std::wstring unknown = std::wstring(64, L'a') + L".example";
    for (const std::wstring& host : {unknown, setup.refusedHost}) {
        const std::wstring destination = NewFolder(L"unreachable");
        JobOutcome job = RunJob(host, destination, Options(FolderTree, 0, 0, OverwriteAsk));
        const std::vector<Notification> expected{{NotifyStarted, 0}, {NotifyFailed, 0}};
        EXPECT_EQUAL(failures, job.notifications, expected);
        EXPECT_EQUAL(failures, job.result, ResultConnectFailed);
    }
}

void RefusedListingFailsTheJob(Failures& failures) {
    const std::wstring destination = NewFolder(L"refused-listing");
    JobOutcome job =
        RunJob(setup.failListHost, destination, Options(FolderTree, 0, 0, OverwriteAsk));
    const std::vector<Notification> expected{
        {NotifyStarted, 0}, {NotifyConnected, 0}, {NotifyFailed, 0}};
    EXPECT_EQUAL(failures, job.notifications, expected);
    // 11900 minus ERROR_INTERNET_EXTENDED_ERROR (12003).
    EXPECT_EQUAL(failures, job.result, ResultCode(-103));
    // The files collected before the refusal are not fetched either.
    ExpectAbsent(failures, destination, {L"top.jpg", L"notes.txt", L"sub"});
}

void CancelStopsARunningJob(Failures& failures) {
    const std::wstring destination = NewFolder(L"cancel");
    Manager manager;
    HostWindow window;
    const DownloadOptions options = Options(FolderTree, 0, 0, OverwriteAlways);
    EXPECT_EQUAL(failures,
                 manager->StartDownload(window.Handle(), &options, setup.slowHost.c_str(),
                                        destination.c_str(), kJobMessage),
                 ResultOk);
    std::vector<Notification> seen;
    if (!window.PumpUntil(NotifyProgress, kJobTimeout, &seen)) {
        failures.Add("no progress before the end: " + Text(seen));
        return;
    }
    // A second request while the job runs is refused and leaves it alone.
    EXPECT_EQUAL(failures,
                 manager->StartDownload(window.Handle(), &options, setup.plainHost.c_str(),
                                        destination.c_str(), kJobMessage),
                 ResultBusy);
    EXPECT_HOLDS(failures, manager->Cancel());
    EXPECT_EQUAL(failures, manager->GetLastResult(), ResultCancelled);
    const std::vector<Notification> rest = window.PumpUntilFinal(kJobTimeout);
    seen.insert(seen.end(), rest.begin(), rest.end());
    // The final notification carries the last percentage posted before it.
    EXPECT_EQUAL(failures, seen.back().code, WPARAM(NotifyCancelled));
    const Notification& lastProgress = seen[seen.size() - 2];
    EXPECT_EQUAL(failures, lastProgress.code, WPARAM(NotifyProgress));
    EXPECT_EQUAL(failures, seen.back().percent, lastProgress.percent);
    EXPECT_HOLDS(failures, lastProgress.percent < 100);
    EXPECT_HOLDS(failures, !Exists(destination + L"slow8.bin"));
    EXPECT_HOLDS(failures, !manager->Cancel());  // nothing runs any more
}

void RefusedRequestsStartNothing(Failures& failures) {
    Manager manager;
    HostWindow window;
    const std::wstring destination = NewFolder(L"refused");
    const std::wstring file = destination + L"a-file";
    EXPECT_HOLDS(failures, WriteFile(file, "x", setup.recent));
    const DownloadOptions good = Options(FolderTree, 0, 0, OverwriteAsk);
    const DownloadOptions badMode = Options(3, 0, 0, OverwriteAsk);
    struct Request {
        const DownloadOptions* options;
        std::wstring destination;
        ResultCode expected;
    };
    const Request requests[] = {
        {nullptr, destination, ResultInvalidArgument},
        {&badMode, destination, ResultInvalidArgument},
        {&good, L"Q:\\no-such-drive", ResultDestinationUnavailable},
        {&good, file + L"\\below-a-file", ResultDestinationNotWritable},
    };
    for (const Request& request : requests) {
        const ResultCode started =
            manager->StartDownload(window.Handle(), request.options, setup.plainHost.c_str(),
                                   request.destination.c_str(), kJobMessage);
        EXPECT_EQUAL(failures, started, request.expected);
        EXPECT_EQUAL(failures, manager->GetLastResult(), request.expected);
    }
    EXPECT_HOLDS(failures, window.PumpUntilFinal(500).empty());
    EXPECT_HOLDS(failures, !manager->Cancel());
}

void OpenFolderRefusesBadHosts(Failures& failures) {
    Manager manager;
    EXPECT_HOLDS(failures, !manager->OpenFtpFolder(nullptr));
    EXPECT_EQUAL(failures, manager->GetLastResult(), ResultInvalidArgument);
    EXPECT_HOLDS(failures, !manager->OpenFtpFolder(L"host\"quoted"));
    EXPECT_EQUAL(failures, manager->GetLastResult(), ResultInvalidArgument);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 8 || LoadExport() == nullptr) {
        std::printf("usage: wine_end_to_end PLAIN FAIL_LIST SLOW SAME REFUSED RECENT CONNECTIONS\n"
                    "(with ftpman.dll beside it)\n");
        return 2;
    }
    setup.plainHost = Loopback(argv[1]);
    setup.failListHost = Loopback(argv[2]);
    setup.slowHost = Loopback(argv[3]);
    setup.sameHost = Loopback(argv[4]);
    setup.refusedHost = Loopback(argv[5]);
    setup.recent = std::strtoll(argv[6], nullptr, 10);
    setup.connections = std::uint32_t(std::strtoul(argv[7], nullptr, 10));
    std::printf("every job with %u connection(s)\n", unsigned(setup.connections));
    return RunCases({
        {"tree: the site mirrored with the remote times", TreeMirrorsTheSiteWithRemoteTimes},
        {"tree: inside today's folder, filtered by type", TodayFolderHoldsTheFilteredTree},
        {"month folders by last-write date", MonthFoldersByLastWriteDate},
        {"day folders by last-write date", DayFoldersByLastWriteDate},
        {"overwrite always: replaced without a question", AlwaysReplacesWithoutAsking},
        {"overwrite if newer: a current local copy stays", NewerOnlyKeepsACurrentLocalCopy},
        {"one name in six folders: every file placed", OneNameInSeveralFoldersPlacesEveryFile},
        {"connect failures: unknown host, refused port", ConnectFailures},
        {"a refused listing fails the job with -103", RefusedListingFailsTheJob},
        {"cancel while downloading; busy while running", CancelStopsARunningJob},
        {"refused requests start nothing", RefusedRequestsStartNothing},
        {"the file browser refuses bad hosts", OpenFolderRefusesBadHosts},
    });
}
