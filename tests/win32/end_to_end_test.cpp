// End-to-end cases of ftpman.dll under Windows (Wine): real jobs against
// real FTP servers on loopback, started by run_wine_tests.sh, which passes
//   PLAIN_PORT FAIL_LIST_PORT REFUSE_PORT SLOW_PORT SAME_PORT REFUSED_PORT RECENT_SECONDS
//   CONNECTIONS
// PLAIN serves the site below; FAIL_LIST serves it too but answers 550 to a
// listing of /old; REFUSE serves it and answers 550 to a fetch of june.png,
// the third of its five files (a folder's files come before its folders);
// SLOW serves eight files slowly; SAME serves /a/same.bin to /f/same.bin,
// each holding "same in a\n" to "same in f\n"; nothing listens on REFUSED.
// Every job uses CONNECTIONS connections. The site's recent files carry
// RECENT_SECONDS (a whole minute); the files in /old are from 2011, which a
// listing gives to the day only (Wine's internet client then takes noon).
//   top.jpg notes.txt sub/deep.pdf old/may.jpg old/june.png
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "tests/win32/case_runner.h"
#include "tests/win32/job_host.h"
#include "tests/win32/test_files.h"

using namespace wintest;

namespace {

// Bounds each wait for a job's notifications, so a job that hangs ends as a failed case and does
// not stall the whole run.
constexpr DWORD kJobTimeout = 60000;
// The listing gives no time of day for this file, so the expected time is noon: 15117 whole days
// after 1970 plus 43200 seconds.
constexpr std::int64_t kMay23 = 1306152000;  // 2011-05-23 12:00 UTC
constexpr std::int64_t kJune2 = 1307016000;  // 2011-06-02 12:00 UTC; 08:30 on the server

// Filled in by main before RunCases starts and read by the cases afterwards. It has to stay a
// global or outlive every case: FailureReasonsInWords binds references to its host strings.
struct Setup {
    std::wstring plainHost, failListHost, refuseHost, slowHost, sameHost, refusedHost, oddHost,
        slowBigHost;
    std::int64_t recent = 0;
    // The value is shifted into the flags without a mask, so it has to fit one byte. From 256 on
    // it would spill into byte 3, where OptionKeepTally (0x01000000) lies, and cases that expect
    // no tally would get one.
    std::uint32_t connections = 1;  // every job's, in byte 2 of its option flags
} setup;

std::wstring Loopback(const char* port) {
    return L"127.0.0.1:" + std::wstring(port, port + std::strlen(port));
}

// Cases build their options here and not by hand, so that the connection count from the command
// line reaches every job and the whole suite can be run again with another count.
DownloadOptions Options(std::uint32_t folderMode, std::uint32_t optionFlags,
                        std::uint32_t fileTypeMask, std::uint32_t overwriteMode) {
    // The shift binds tighter than the |, so just the connection count is moved. With 4
    // connections and no other flag, byte 2 holds 4 and the flags are 0x00040000.
    return DownloadOptions{folderMode, optionFlags | setup.connections << OptionConnectionsShift,
                           fileTypeMask, overwriteMode};
}

// One manager for one case, released at its end.
class Manager {
public:
    // LoadExport gives the DLL's create function, or null when it could not be had. The first call
    // tests for that, the second fetches the function again and calls it. The pointer has one
    // owner: a copy of this object would release the manager a second time, so cases keep it as a
    // local.
    Manager() : manager_(LoadExport() ? LoadExport()() : nullptr) {}
    // Cases declare the manager before the window and any callback context, so those are destroyed
    // first and this runs last. A case therefore has to wait for its job's final notification
    // before it returns, or the job could outlive what it reports to.
    ~Manager() {
        if (manager_ != nullptr) manager_->Release();
    }
    // Gives the raw pointer, null if no manager was made. Most cases use it untested, relying on
    // main having refused to run without the export. Calling operator-> by name is also how
    // ReadTally is handed the pointer, which stays owned here.
    IFtpMan* operator->() const { return manager_; }
    explicit operator bool() const { return manager_ != nullptr; }

private:
    IFtpMan* manager_;
};

// A file of a job's tally that was not copied, with its own strings.
struct Uncopied {
    std::uint32_t kind;
    ResultCode code;
    // Copies, because the record the DLL fills in holds plain pointers, while a JobOutcome is read
    // after RunJob has released the manager.
    std::wstring remotePath, localPath, reason;
};

// Leaves out failureReason, which lets the Counts printer below pass a null there. It has to stay
// declared above that printer, which calls it.
std::ostream& operator<<(std::ostream& out, const JobTally& t) {
    return out << "result " << t.result << ", listed " << t.listed << ", copied " << t.copied
               << ", not fetched " << t.notFetched << ", not placed " << t.notPlaced << ", kept "
               << t.kept << ", not reached " << t.notReached << ", named " << t.named
               << ", unnamed " << t.unnamed;
}

// The counts of a tally, for comparing whole.
struct Counts {
    // The text pointer of JobTally is left out on purpose: comparing it would compare addresses,
    // so cases check the reason separately. The member order matters, since expected values are
    // written by position: {ResultOk, 5, 4, 1, 0, 0, 0, 1, 0} reads as 5 listed, 4 copied, 1 not
    // fetched and 1 named.
    ResultCode result;
    std::uint32_t listed, copied, notFetched, notPlaced, kept, notReached, named, unnamed;
    // Compares all nine members, so a case that expects one count also pins the others, zeros
    // included.
    bool operator==(const Counts&) const = default;
};
Counts CountsOf(const JobTally& t) {
    // By position again: a member added to or moved in Counts has to be moved here and in the
    // printer below too.
    return {t.result, t.listed, t.copied, t.notFetched, t.notPlaced, t.kept,
            t.notReached, t.named, t.unnamed};
}
// Needed by EXPECT_EQUAL, which turns both values into text for its message. It rebuilds a
// JobTally to reuse the printer above.
std::ostream& operator<<(std::ostream& out, const Counts& c) {
    JobTally t{c.result, c.listed, c.copied, c.notFetched, c.notPlaced, c.kept,
               c.notReached, c.named, c.unnamed, nullptr};
    return out << t;
}

// The defaults are chosen to fail: a case that finds them unchanged, as when no manager could be
// created, does not take them for a successful job.
struct JobOutcome {
    ResultCode started = ResultInvalidArgument;
    std::vector<Notification> notifications;
    // GetLastResult after the wait. When StartDownload refused the request, it is read straight
    // after the refusal instead.
    ResultCode result = ResultInvalidArgument;
    // What the tally's slots answered after the final notification.
    ResultCode tallyAnswer = ResultInvalidArgument;
    // Its own failureReason pointer comes from the manager, which RunJob has released by the time
    // the outcome is returned. Use the copy in the next member, and just the counts from here.
    JobTally tally{};
    std::wstring failureReason;
    std::vector<Uncopied> uncopied;  // every named file
    // Starts as ResultOk because no case expects that here: past the last file the answer is
    // ResultInvalidArgument, and without a tally ResultNotAskedFor.
    ResultCode pastTheLastAnswer = ResultOk;  // GetUncopiedFile(named)
};

// Reads the tally of the manager's last job into `outcome`.
void ReadTally(IFtpMan* manager, JobOutcome* outcome) {
    // The record is used whatever the answer is. Without a tally the DLL still fills in an empty
    // one whose failureReason points to an empty string, and the next line depends on that, since
    // a wstring cannot be built from null.
    outcome->tallyAnswer = manager->GetJobTally(&outcome->tally);
    outcome->failureReason = outcome->tally.failureReason;
    // Runs over the named files, not over all that were not copied, since a tally may count some
    // as unnamed. Without a tally named is 0 and nothing is asked. If a call fails, the list stays
    // shorter than named, which shows up in the cases that check its size.
    for (std::uint32_t index = 0; index < outcome->tally.named; ++index) {
        UncopiedFile file;
        if (manager->GetUncopiedFile(index, &file) != ResultOk) break;
        // The strings are copied inside the loop, because the next call is given a fresh record
        // and the manager does not outlive the outcome.
        outcome->uncopied.push_back(
            {file.kind, file.code, file.remotePath, file.localPath, file.reason});
    }
    UncopiedFile past;
    // Valid indexes run from 0 to named - 1, so this one is just past the end: with one named file
    // it asks for index 1, with none for index 0.
    outcome->pastTheLastAnswer = manager->GetUncopiedFile(outcome->tally.named, &past);
}

// Runs one whole job, waits for its final notification and reads its tally.
JobOutcome RunJob(const std::wstring& host, const std::wstring& destination,
                  const DownloadOptions& options) {
    JobOutcome outcome;
    Manager manager;
    HostWindow window;
    // Returns the failing defaults, so the case reports its own expectations and no null pointer
    // is called.
    if (!manager) return outcome;
    outcome.started = manager->StartDownload(window.Handle(), &options, host.c_str(),
                                             destination.c_str(), kJobMessage);
    // A refused start posts no notification, so waiting for one would just use up the timeout. The
    // list then stays empty.
    if (outcome.started == ResultOk) outcome.notifications = window.PumpUntilFinal(kJobTimeout);
    outcome.result = manager->GetLastResult();
    // Has to come before the return, which releases the manager, and after the wait, since a
    // running job answers ResultBusy to GetJobTally.
    ReadTally(manager.operator->(), &outcome);
    return outcome;
}

// Without OptionKeepTally the tally's slots answer "not asked for", with
// empty records.
void ExpectNoTally(Failures& failures, const JobOutcome& job) {
    EXPECT_EQUAL(failures, job.tallyAnswer, ResultNotAskedFor);
    // Counts{} is all zeros, and a zero result is ResultOk, so the record has to be empty and not
    // merely marked as unavailable.
    EXPECT_EQUAL(failures, CountsOf(job.tally), Counts{});
    // Wide strings are narrowed before they are compared, here and in the cases, because
    // EXPECT_EQUAL prints both values to a narrow stream, which does not take a std::wstring.
    EXPECT_EQUAL(failures, Narrow(job.failureReason), std::string());
    EXPECT_EQUAL(failures, job.pastTheLastAnswer, ResultNotAskedFor);
}

// A plain search for a part, case included, used where the rest of the message is not pinned down
// by the test.
bool Holds(const std::wstring& text, const wchar_t* part) {
    return text.find(part) != std::wstring::npos;
}

// Builds the full sequence a successful job posts, given the percentages in the middle: {50, 100}
// becomes started 0, connected 0, progress 50, progress 100, finished 100. Comparing whole lists
// also catches a missing, repeated or misplaced notification.
std::vector<Notification> Succeeded(std::vector<LPARAM> progress) {
    std::vector<Notification> list{{NotifyStarted, 0}, {NotifyConnected, 0}};
    for (LPARAM percent : progress) list.push_back({NotifyProgress, percent});
    list.push_back({NotifyFinished, 100});
    return list;
}

// The path is joined to the destination with nothing in between, so it starts without a backslash
// and the destination has to end in one.
struct PlacedFile {
    std::wstring path;  // below the destination
    std::string content;
    // In seconds since 1970, UTC, and compared exactly, so a placed file has to carry the server's
    // time and not the time of the download.
    std::int64_t lastWrite;
};

// Checks just the files it is given and does not notice extra ones. Cases that care about those
// add ExpectAbsent.
void ExpectPlaced(Failures& failures, const std::wstring& destination,
                  const std::vector<PlacedFile>& files) {
    for (const PlacedFile& file : files) {
        const std::wstring path = destination + file.path;
        EXPECT_EQUAL(failures, ReadFile(path), file.content);
        EXPECT_EQUAL(failures, LastWriteSeconds(path), file.lastWrite);
    }
}

// Takes folders as well as files, as with L"sub" and L"old". Failures are added directly and not
// through a macro, so that the message names the path that was found.
void ExpectAbsent(Failures& failures, const std::wstring& destination,
                  const std::vector<std::wstring>& paths) {
    for (const std::wstring& path : paths)
        if (Exists(destination + path)) failures.Add("unexpected " + Narrow(path));
}

void TreeMirrorsTheSiteWithRemoteTimes(Failures& failures) {
    const std::wstring destination = NewFolder(L"tree");
    // With no OptionFilterByType among the flags, the mask of 0 does not exclude anything: all
    // five files come.
    JobOutcome job = RunJob(setup.plainHost, destination, Options(FolderTree, 0, 0, OverwriteAsk));
    EXPECT_EQUAL(failures, job.started, ResultOk);
    // One step for each file finished, as a share of all files: 1 of 5 is 20, 2 of 5 is 40, up to
    // 100.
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
    // Looks at the user's whole temporary folder, so a folder left there by any other job would
    // fail this too. It holds because cases run one after another and wait for their jobs.
    EXPECT_HOLDS(failures, Names(TempFolder(), L"ftpman-*").empty());
    ExpectNoTally(failures, job);
}

// With JobByteProgress, NotifyBytes joins the notifications, ending at
// every listed byte; the others are those of a job without
// it. Settings without the flag post nothing new.
void ByteProgressOnlyWhenAsked(Failures& failures) {
    // Both values are converted to one type because a braced list in a for loop needs elements of
    // a single type.
    for (const std::uint32_t flags : {std::uint32_t(JobByteProgress), std::uint32_t(0)}) {
        Manager manager;
        HostWindow window;
        // The braces zero every member, so settings this case does not name stay off. The size has
        // to be set before the call: the DLL takes records of more than one length, as the C
        // host's 32 and 44 bytes show.
        JobSettings settings{};
        settings.size = sizeof settings;
        settings.flags = flags;
        // Each pass gets its own folder. With OverwriteAsk a file already there is kept, so files
        // from the first pass could change what the second one posts.
        const std::wstring destination = NewFolder(flags ? L"bytes" : L"no-bytes");
        const DownloadOptions options = Options(FolderTree, 0, 0, OverwriteAsk);
        EXPECT_EQUAL(failures,
                     manager->StartDownloadWith(window.Handle(), &options, setup.plainHost.c_str(),
                                                destination.c_str(), kJobMessage, &settings),
                     ResultOk);
        std::vector<Notification> others;
        std::vector<LPARAM> bytes;
        // The notifications are split in two because the byte ones fall in between the others at
        // points that depend on timing. With them taken out, the rest can be compared as an exact
        // sequence.
        for (const Notification& n : window.PumpUntilFinal(kJobTimeout)) {
            if (n.code == NotifyBytes)
                bytes.push_back(n.percent);
            else
                others.push_back(n);
        }
        EXPECT_EQUAL(failures, others, Succeeded({20, 40, 60, 80, 100}));
        if (flags == 0) {
            EXPECT_HOLDS(failures, bytes.empty());
            continue;
        }
        // Each phase's start and the fetching's end, at the least. While the
        // walk lists, files found lower the share that files fetched ahead raise.
        EXPECT_HOLDS(failures, bytes.size() >= 4);
        // Shares are in thousandths, so 1000 means all bytes. An empty list would pass here, which
        // is why the size is checked first.
        EXPECT_HOLDS(failures, std::all_of(bytes.begin(), bytes.end(),
                                           [](LPARAM share) { return share >= 0 && share <= 1000; }));
        // Failed expectations do not end the case, so the list may be empty here, and back() on an
        // empty vector is undefined. The -1 stands in for it and still fails the comparison.
        EXPECT_EQUAL(failures, bytes.empty() ? LPARAM(-1) : bytes.back(), LPARAM(1000));
    }
}

void TodayFolderHoldsTheFilteredTree(Failures& failures) {
    const std::wstring destination = NewFolder(L"today");
    // The mask takes effect together with OptionFilterByType. Of the five files two are JPGs,
    // top.jpg and old/may.jpg, so the percentages step by 50: files filtered out do not count.
    JobOutcome job = RunJob(setup.plainHost, destination,
                            Options(FolderTree, OptionUseTodayFolder | OptionFilterByType,
                                    FileTypeJpg, OverwriteAsk));
    EXPECT_EQUAL(failures, job.notifications, Succeeded({50, 100}));
    SYSTEMTIME today;
    // The folder is named after the local date of the machine running the job, unlike the folders
    // named by last-write date below, which are worked out in UTC.
    GetLocalTime(&today);
    const std::wstring folder = DayFolder(today) + L"\\";
    ExpectPlaced(failures, destination,
                 {{folder + L"top.jpg", "top jpg\n", setup.recent},
                  {folder + L"old\\may.jpg", "may jpg\n", kMay23}});
    // These two would be in the same folders if the filter had not been applied: a text file at
    // the top and a PNG beside may.jpg.
    ExpectAbsent(failures, destination, {folder + L"notes.txt", folder + L"old\\june.png"});
}

void MonthFoldersByLastWriteDate(Failures& failures) {
    const std::wstring destination = NewFolder(L"month");
    JobOutcome job = RunJob(setup.plainHost, destination,
                            Options(FolderByMonth, OptionFilterByType,
                                    FileTypeJpg | FileTypePng, OverwriteAsk));
    // Percentages are rounded down: of three files, one is 33 and two are 66.
    EXPECT_EQUAL(failures, job.notifications, Succeeded({33, 66, 100}));
    // The folder name is the month and then the year, so 2011-05-23 gives 052011. The remote
    // folder plays no part: may.jpg lies directly in 052011, not below an old folder.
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
    // Month, day and year: 2011-06-02 gives 06022011. The noon assumed for old files keeps them on
    // the listed day.
    ExpectPlaced(failures, destination,
                 {{DayFolder(UtcDate(setup.recent)) + L"\\deep.pdf", "deep pdf\n", setup.recent},
                  {L"06022011\\june.png", "june png\n", kJune2}});
    // Sorting by date must not also recreate the remote folders, not even as empty ones.
    ExpectAbsent(failures, destination, {L"sub", L"old"});
}

void AlwaysReplacesWithoutAsking(Failures& failures) {
    const std::wstring destination = NewFolder(L"always");
    // Has to exist before the stale may.jpg can be written into it.
    CreateDirectoryW((destination + L"old").c_str(), nullptr);
    // One stale copy is an hour newer than the server's file and the next a day older, so the case
    // shows that OverwriteAlways does not look at the age in either direction.
    EXPECT_HOLDS(failures, WriteFile(destination + L"top.jpg", "stale\n", setup.recent + 3600));
    EXPECT_HOLDS(failures, WriteFile(destination + L"old\\may.jpg", "stale\n", kMay23 - 86400));
    JobOutcome job = RunJob(setup.plainHost, destination,
                            Options(FolderTree, OptionFilterByType, FileTypeJpg, OverwriteAlways));
    EXPECT_EQUAL(failures, job.notifications, Succeeded({50, 100}));
    // The times are checked as well as the contents: a replaced file takes on the server's time,
    // not the one the stale copy had.
    ExpectPlaced(failures, destination,
                 {{L"top.jpg", "top jpg\n", setup.recent},
                  {L"old\\may.jpg", "may jpg\n", kMay23}});
}

// Both contents are 8 bytes long, "local j\n" and "top jpg\n", so the time alone separates the two
// copies and no difference in size can lead to a fetch.
void NewerOnlyKeepsACurrentLocalCopy(Failures& failures) {
    const std::wstring destination = NewFolder(L"newer");
    // top.jpg here is newer than the server's and of its size: it is not
    // even fetched.
    EXPECT_HOLDS(failures, WriteFile(destination + L"top.jpg", "local j\n", setup.recent + 60));
    JobOutcome job = RunJob(setup.plainHost, destination,
                            Options(FolderTree, OptionFilterByType, FileTypeJpg, OverwriteIfNewer));
    // The skipped top.jpg leaves the count altogether: may.jpg is the one file to fetch, so the
    // first step is already 100.
    EXPECT_EQUAL(failures, job.notifications, Succeeded({100}));
    ExpectPlaced(failures, destination,
                 {{L"top.jpg", "local j\n", setup.recent + 60},
                  {L"old\\may.jpg", "may jpg\n", kMay23}});
}

void OneNameInSeveralFoldersPlacesEveryFile(Failures& failures) {
    const std::wstring destination = NewFolder(L"same-name");
    JobOutcome job =
        RunJob(setup.sameHost, destination, Options(FolderTree, 0, 0, OverwriteAlways));
    // Sixths rounded down: 100 / 6 is 16, 200 / 6 is 33, 500 / 6 is 83.
    EXPECT_EQUAL(failures, job.notifications, Succeeded({16, 33, 50, 66, 83, 100}));
    EXPECT_EQUAL(failures, job.result, ResultOk);
    // The six files share their name and their length, so just the letter inside shows whether one
    // was overwritten by, or swapped with, another, for instance when several connections fetch
    // them at once.
    for (const wchar_t* folder : {L"a", L"b", L"c", L"d", L"e", L"f"}) {
        const std::wstring name = std::wstring(folder) + L"\\same.bin";
        EXPECT_EQUAL(failures, ReadFile(destination + name), "same in " + Narrow(folder) + "\n");
    }
}

// Every listed name is taken: one Windows can hold is placed, one it cannot
// is a file not placed, named in the tally with the reason.
void OddNamesPlacedOrNamed(Failures& failures) {
    // The tally is asked for because it is where the files that cannot be placed show up. The
    // job's result stays 0 in spite of them.
    const std::wstring destination = NewFolder(L"odd-names");
    JobOutcome job =
        RunJob(setup.oddHost, destination, Options(FolderTree, OptionKeepTally, 0, OverwriteAlways));
    EXPECT_EQUAL(failures, job.result, ResultOk);
    for (const wchar_t* name : {L"x,y.pdf", L"A+B.pdf", L"eq=1.pdf", L"wow!.jpg", L"-dash.pdf",
                                L".hidden.pdf", L"[a].pdf", L"-drafts\\d.pdf", L".dotted\\e.pdf"}) {
        // Each file on this server holds its own remote path without the leading slash, so the
        // local name is turned back into it: L"-drafts\\d.pdf" has to contain "-drafts/d.pdf\n".
        std::wstring listed = name;
        std::replace(listed.begin(), listed.end(), L'\\', L'/');
        EXPECT_EQUAL(failures, ReadFile(destination + name), Narrow(listed) + "\n");
    }
    std::vector<std::string> named;
    for (const auto& file : job.uncopied) {
        // These names cause trouble on the local side, so the files count as not placed and not as
        // refused by the server.
        EXPECT_EQUAL(failures, file.kind, std::uint32_t(UncopiedNotPlaced));
        EXPECT_HOLDS(failures, !file.reason.empty());
        named.push_back(Narrow(file.remotePath));
    }
    // Sorted so that the comparison does not depend on the order of the server's listing. Capitals
    // sort before small letters, which puts /CON.pdf first.
    std::sort(named.begin(), named.end());
    std::string all;
    for (const std::string& name : named) all += name + " ";
    // One string compares all names at once and prints them all on a mismatch. A blank follows
    // each name, so the last one is "/trail." with its dot. Windows reserves CON as a device name,
    // forbids : < and | in file names, and drops a dot at the end.
    EXPECT_EQUAL(failures, all, std::string("/CON.pdf /a:b.pdf /lt<gt.pdf /pipe|x.pdf /trail. "));
}

// The site's five files, the third refused with a 550: the job ends with
// "finished" and 0 all the same, as the last file came. Without the tally
// that is all a host learns; with it, the refused file is named.
void RefusedFileInTheMiddle(Failures& failures) {
    for (bool keepTally : {false, true}) {
        const std::wstring destination = NewFolder(keepTally ? L"refused-tally" : L"refused-file");
        const std::uint32_t flags = keepTally ? std::uint32_t(OptionKeepTally) : 0u;
        JobOutcome job =
            RunJob(setup.refuseHost, destination, Options(FolderTree, flags, 0, OverwriteAsk));
        // The refused file still moves the percentage on: five steps for five files, although four
        // arrive.
        EXPECT_EQUAL(failures, job.notifications, Succeeded({20, 40, 60, 80, 100}));
        EXPECT_EQUAL(failures, job.result, ResultOk);
        ExpectPlaced(failures, destination,
                     {{L"top.jpg", "top jpg\n", setup.recent},
                      {L"notes.txt", "notes\n", setup.recent},
                      {L"sub\\deep.pdf", "deep pdf\n", setup.recent},
                      {L"old\\may.jpg", "may jpg\n", kMay23}});
        ExpectAbsent(failures, destination, {L"old\\june.png"});
        if (!keepTally) {
            ExpectNoTally(failures, job);
            continue;
        }
        EXPECT_EQUAL(failures, job.tallyAnswer, ResultOk);
        // Four copied and one not fetched make up the five listed. The extra parentheses around
        // Counts{...} are needed: the preprocessor does not see braces as grouping and would split
        // the macro's argument at each comma.
        EXPECT_EQUAL(failures, CountsOf(job.tally), (Counts{ResultOk, 5, 4, 1, 0, 0, 0, 1, 0}));
        EXPECT_EQUAL(failures, Narrow(job.failureReason), std::string());
        EXPECT_EQUAL(failures, job.uncopied.size(), std::size_t(1));
        // A failed expectation does not leave the loop, so this guards the index 0 below.
        if (job.uncopied.size() != 1) continue;
        const Uncopied& refused = job.uncopied[0];
        EXPECT_EQUAL(failures, refused.kind, std::uint32_t(UncopiedNotFetched));
        EXPECT_EQUAL(failures, refused.code, ResultDownloadFailed);
        EXPECT_EQUAL(failures, Narrow(refused.remotePath), std::string("/old/june.png"));
        // The tally tells where the file would have gone, even though nothing was written there.
        EXPECT_EQUAL(failures, Narrow(refused.localPath), Narrow(destination + L"old\\june.png"));
        // The client's error and the server's own words.
        if (!Holds(refused.reason, L"the server refused the request (error 12003): "
                                   L"550 june.png: permission denied"))
            failures.Add("the reason lacks the server's reply: " + Narrow(refused.reason));
        // One file is named, so this was the answer for index 1.
        EXPECT_EQUAL(failures, job.pastTheLastAnswer, ResultInvalidArgument);
    }
}

// A folder in the way of one file, and a file already there that nobody
// may replace: one not placed, one kept; the result stays 0.
void NotPlacedAndKeptAreToldApart(Failures& failures) {
    const std::wstring destination = NewFolder(L"not-placed");
    // A folder with the file's name makes the placing fail, while the fetch itself succeeds.
    CreateDirectoryW((destination + L"top.jpg").c_str(), nullptr);
    // Carries the same time as the server's file, so its different content is what shows that it
    // was left alone.
    EXPECT_HOLDS(failures, WriteFile(destination + L"notes.txt", "the user's own\n", setup.recent));
    JobOutcome job = RunJob(setup.plainHost, destination,
                            Options(FolderTree, OptionKeepTally, 0, OverwriteAsk));
    // Files kept or not placed count as done in the percentages, just as copied ones do.
    EXPECT_EQUAL(failures, job.notifications, Succeeded({20, 40, 60, 80, 100}));
    EXPECT_EQUAL(failures, job.result, ResultOk);
    EXPECT_EQUAL(failures, ReadFile(destination + L"notes.txt"), std::string("the user's own\n"));
    // Nothing was copied into the folder in the way.
    EXPECT_HOLDS(failures, Names(destination + L"top.jpg\\", L"*").empty());
    // 3 copied, 0 not fetched, 1 not placed, 1 kept and 0 not reached add up to the 5 listed. Both
    // files that were not copied are named.
    EXPECT_EQUAL(failures, CountsOf(job.tally), (Counts{ResultOk, 5, 3, 0, 1, 1, 0, 2, 0}));
    if (job.uncopied.size() != 2) return;
    // In list order: notes.txt first, top.jpg last.
    EXPECT_EQUAL(failures, job.uncopied[0].kind, std::uint32_t(UncopiedKept));
    // Keeping a file is not a failure, so its entry carries ResultOk. The entry below, which did
    // fail, carries an error code.
    EXPECT_EQUAL(failures, job.uncopied[0].code, ResultOk);
    EXPECT_EQUAL(failures, Narrow(job.uncopied[0].remotePath), std::string("/notes.txt"));
    EXPECT_EQUAL(failures, job.uncopied[1].kind, std::uint32_t(UncopiedNotPlaced));
    EXPECT_EQUAL(failures, job.uncopied[1].code, ResultPlaceFailed);
    EXPECT_EQUAL(failures, Narrow(job.uncopied[1].localPath), Narrow(destination + L"top.jpg"));
    EXPECT_EQUAL(failures, Narrow(job.uncopied[1].reason),
                 std::string("a folder of that name is in the way"));
}

// Why a job failed, in words, where the code says less: a refused
// connection, a refused listing.
void FailureReasonsInWords(Failures& failures) {
    struct Row {
        const char* what;
        // A reference, bound to a string in the global setup, which outlives these rows.
        const std::wstring& host;
        ResultCode result;
        std::vector<Notification> notifications;
        const wchar_t* words;
    };
    const Row rows[] = {
        {"a refused connection", setup.refusedHost, ResultConnectFailed,
         {{NotifyStarted, 0}, {NotifyFailed, 0}}, L"no connection could be made to the server"},
        {"a refused listing", setup.failListHost, ResultCode(-103),
         {{NotifyStarted, 0}, {NotifyConnected, 0}, {NotifyFailed, 0}}, L"550"},
    };
    for (const Row& row : rows) {
        const std::wstring destination = NewFolder(L"failure-reason");
        JobOutcome job =
            RunJob(row.host, destination, Options(FolderTree, OptionKeepTally, 0, OverwriteAsk));
        EXPECT_EQUAL(failures, job.notifications, row.notifications);
        // ResultOk here just says that a tally exists. The job's own failure is in the tally's
        // result, checked on the next line.
        EXPECT_EQUAL(failures, job.tallyAnswer, ResultOk);
        // Nothing counts as listed when the job fails before its list is complete. That holds for
        // the refused listing too, where the top folder's files had already been seen.
        EXPECT_EQUAL(failures, CountsOf(job.tally), (Counts{row.result, 0, 0, 0, 0, 0, 0, 0, 0}));
        if (!Holds(job.failureReason, row.words))
            failures.Add(std::string(row.what) + ": the reason is \"" + Narrow(job.failureReason) +
                         "\"");
    }
}

void ConnectFailures(Failures& failures) {
    // A label longer than 63 characters: the resolver refuses it unasked.
    const std::wstring unknown = std::wstring(64, L'a') + L".example";
    // A name that does not resolve and a port nobody listens on are to look the same to the host:
    // ResultConnectFailed, and no NotifyConnected in between.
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
    // The connection succeeds, so NotifyConnected comes before the failure. Unlike a refused
    // fetch, which costs one file, a refused listing ends the job, since the list would be
    // incomplete.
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
    // Waits for the first progress notification, so that at least one file is done and the slow
    // server still has others to send when Cancel comes.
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
    // The result is already ResultCancelled when Cancel returns, before the final notification has
    // been received.
    EXPECT_EQUAL(failures, manager->GetLastResult(), ResultCancelled);
    // Cancel does not end the job on the spot. The wait collects what was still posted, progress
    // included, up to the final notification.
    const std::vector<Notification> rest = window.PumpUntilFinal(kJobTimeout);
    seen.insert(seen.end(), rest.begin(), rest.end());
    // The final notification carries the last percentage posted before it.
    EXPECT_EQUAL(failures, seen.back().code, WPARAM(NotifyCancelled));
    // The entry just before the final one. This needs at least two entries, which a successful
    // PumpUntil and the final notification provide. It is a reference into the vector, so nothing
    // may be added to seen after this.
    const Notification& lastProgress = seen[seen.size() - 2];
    EXPECT_EQUAL(failures, lastProgress.code, WPARAM(NotifyProgress));
    EXPECT_EQUAL(failures, seen.back().percent, lastProgress.percent);
    // Below 100 means the cancel came before the last file was done. Otherwise the case would have
    // shown nothing about cancelling.
    EXPECT_HOLDS(failures, lastProgress.percent < 100);
    EXPECT_HOLDS(failures, !Exists(destination + L"slow8.bin"));
    EXPECT_HOLDS(failures, !manager->Cancel());  // nothing runs any more
    JobTally tally;
    // This job ran without OptionKeepTally, and being cancelled does not change that answer.
    EXPECT_EQUAL(failures, manager->GetJobTally(&tally), ResultNotAskedFor);
}

// Whether a file staged in the user's temporary folder has received bytes:
// a download is under way.
bool AStagedFileHasBytes() {
    wchar_t temp[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    // GetTempPathW returns 0 when it fails and the needed size when the buffer is too small. In
    // both cases the buffer is not to be used.
    if (length == 0 || length > MAX_PATH) return false;
    // Every matching folder is searched, whichever job made it. That works because cases run one
    // at a time. Names gives bare names, joined below to the temporary path, which ends in a
    // backslash.
    for (const std::wstring& folder : Names(temp, L"ftpman-*")) {
        WIN32_FIND_DATAW entry;
        HANDLE found =
            FindFirstFileW((std::wstring(temp) + folder + L"\\~QVR_*").c_str(), &entry);
        // Nothing is staged in this folder yet, so go on with the next one. The caller asks again
        // until its time is up.
        if (found == INVALID_HANDLE_VALUE) continue;
        bool bytes = false;
        // FindFirstFileW has already filled in the first entry, so it is looked at before
        // FindNextFileW replaces it. Both halves of the size count, since a file of exactly 4 GiB
        // has a low half of 0.
        do bytes = bytes || entry.nFileSizeLow > 0 || entry.nFileSizeHigh > 0;
        while (!bytes && FindNextFileW(found, &entry));
        // Closed before the result is acted on, so that the early return below does not leak the
        // search handle.
        FindClose(found);
        if (bytes) return true;
    }
    return false;
}

// Cancel while a big file comes slowly: the job ends within seconds, not
// once the file is in.
void CancelEndsATransferUnderWay(Failures& failures) {
    const std::wstring destination = NewFolder(L"cancel-transfer");
    Manager manager;
    HostWindow window;
    const DownloadOptions options = Options(FolderTree, 0, 0, OverwriteAlways);
    EXPECT_EQUAL(failures,
                 manager->StartDownload(window.Handle(), &options, setup.slowBigHost.c_str(),
                                        destination.c_str(), kJobMessage),
                 ResultOk);
    std::vector<Notification> seen;
    // Waits for the connection and not for progress: progress comes once a file is finished, which
    // would be too late to interrupt this one.
    if (!window.PumpUntil(NotifyConnected, kJobTimeout, &seen)) {
        failures.Add("not connected: " + Text(seen));
        return;
    }
    // The file takes half a minute at the server's rate; its first bytes
    // show within seconds.
    const DWORD waitFrom = GetTickCount();
    while (!AStagedFileHasBytes() && GetTickCount() - waitFrom < 20000) Sleep(20);
    // The wait above also ends when its 20 seconds are over. This tells the two apart, so that the
    // case does not pass by cancelling before any byte had arrived.
    EXPECT_HOLDS(failures, AStagedFileHasBytes());
    const DWORD cancelled = GetTickCount();
    manager->Cancel();
    const std::vector<Notification> rest = window.PumpUntilFinal(kJobTimeout);
    // Unsigned subtraction stays right when the tick counter wraps around: from 0xFFFFFF00 to
    // 0x00000100 is 0x200, or 512 ms.
    const DWORD took = GetTickCount() - cancelled;
    EXPECT_HOLDS(failures, !rest.empty() && rest.back().code == WPARAM(NotifyCancelled));
    // Five seconds lies well below the half minute the file needs, so a job that first finished
    // its transfer would be caught.
    if (took >= 5000) failures.Add("the job ended " + Text(took) + " ms after Cancel");
    EXPECT_HOLDS(failures, !Exists(destination + L"big.bin"));
}

// A job cancelled while it runs: its tally names the files it never reached.
void CancelLeavesFilesNotReached(Failures& failures) {
    const std::wstring destination = NewFolder(L"cancel-tally");
    Manager manager;
    HostWindow window;
    const DownloadOptions options = Options(FolderTree, OptionKeepTally, 0, OverwriteAlways);
    EXPECT_EQUAL(failures,
                 manager->StartDownload(window.Handle(), &options, setup.slowHost.c_str(),
                                        destination.c_str(), kJobMessage),
                 ResultOk);
    std::vector<Notification> seen;
    // Progress means that a file is finished, which the check for at least one copied file below
    // relies on.
    if (!window.PumpUntil(NotifyProgress, kJobTimeout, &seen)) {
        failures.Add("no progress before the end: " + Text(seen));
        return;
    }
    JobTally tally;
    // While the job runs there is no tally yet.
    EXPECT_EQUAL(failures, manager->GetJobTally(&tally), ResultBusy);
    EXPECT_HOLDS(failures, manager->Cancel());
    window.PumpUntilFinal(kJobTimeout);
    JobOutcome job;
    // Just the tally part of this outcome is filled in. Its started, result and notifications keep
    // their defaults and are not looked at here.
    ReadTally(manager.operator->(), &job);
    EXPECT_EQUAL(failures, job.tallyAnswer, ResultOk);
    const JobTally& t = job.tally;
    EXPECT_EQUAL(failures, t.result, ResultCancelled);
    EXPECT_EQUAL(failures, t.listed, std::uint32_t(8));
    EXPECT_HOLDS(failures, t.copied >= 1 && t.notReached >= 1);
    // The two counts cover all 8 files, so a file in the middle of its transfer when Cancel came
    // has to be counted as not reached, not as not fetched.
    EXPECT_EQUAL(failures, t.copied + t.notReached, std::uint32_t(8));
    // Each file that was not reached is also named, so the loop below goes over all of them.
    EXPECT_EQUAL(failures, t.named, t.notReached);
    for (const Uncopied& file : job.uncopied) {
        EXPECT_EQUAL(failures, file.kind, std::uint32_t(UncopiedNotReached));
        EXPECT_EQUAL(failures, file.code, ResultCancelled);
    }
    // The last file was never reached.
    if (!job.uncopied.empty())
        EXPECT_EQUAL(failures, Narrow(job.uncopied.back().remotePath), std::string("/slow8.bin"));
}

void RefusedRequestsStartNothing(Failures& failures) {
    Manager manager;
    HostWindow window;
    const std::wstring destination = NewFolder(L"refused");
    const std::wstring file = destination + L"a-file";
    // An ordinary file placed where a later request wants a folder, which makes creating the
    // folder below it fail.
    EXPECT_HOLDS(failures, WriteFile(file, "x", setup.recent));
    const DownloadOptions good = Options(FolderTree, 0, 0, OverwriteAsk);
    // A folder mode the DLL does not accept, with everything else valid, so that the mode alone
    // can be the cause of the refusal.
    const DownloadOptions badMode = Options(3, 0, 0, OverwriteAsk);
    struct Request {
        const DownloadOptions* options;
        std::wstring destination;
        ResultCode expected;
    };
    // Each row spoils one thing and leaves the rest valid. The third one needs a system without a
    // drive Q:.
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
        // One manager serves all the rows, so this also shows that each refusal replaces the
        // result of the one before.
        EXPECT_EQUAL(failures, manager->GetLastResult(), request.expected);
    }
    // Placed after the loop, so that one short wait covers all four requests.
    EXPECT_HOLDS(failures, window.PumpUntilFinal(500).empty());
    EXPECT_HOLDS(failures, !manager->Cancel());

    // A host that asked for the tally reads why the destination was refused.
    const std::wstring belowAFile = file + L"\\below-a-file";
    const DownloadOptions keepTally = Options(FolderTree, OptionKeepTally, 0, OverwriteAsk);
    EXPECT_EQUAL(failures,
                 manager->StartDownload(window.Handle(), &keepTally, setup.plainHost.c_str(),
                                        belowAFile.c_str(), kJobMessage),
                 ResultDestinationNotWritable);
    JobTally tally;
    // No job has run on this manager, yet a tally can be read: a refused start that asked for one
    // leaves its result and reason there.
    EXPECT_EQUAL(failures, manager->GetJobTally(&tally), ResultOk);
    EXPECT_EQUAL(failures, tally.result, ResultDestinationNotWritable);
    const std::wstring reason = tally.failureReason;
    // Just this beginning is compared. What follows the colon is not pinned down, but the size
    // check below demands that something does.
    const std::wstring named = L"cannot make the folder " + belowAFile + L": ";
    EXPECT_HOLDS(failures,
                 reason.size() > named.size() && reason.compare(0, named.size(), named) == 0);
}

// What a traced job's callback heard, and whether two calls ever overlapped.
struct HeardTrace {
    CRITICAL_SECTION lock;
    std::vector<std::pair<std::uint32_t, std::string>> lines;
    // The number of calls inside Line at this moment, counted outside the lock.
    LONG inside = 0;
    bool overlapped = false;
    HeardTrace() { InitializeCriticalSection(&lock); }
    ~HeardTrace() { DeleteCriticalSection(&lock); }
    // Static, so that it can be passed as a plain function pointer. The object travels as the
    // context.
    static void Line(void* context, std::uint32_t connection, const WCHAR* line) {
        HeardTrace& heard = *static_cast<HeardTrace*>(context);
        // Has to happen before the lock is taken. Inside it, a second caller would still be
        // waiting and the count would not pass 1, so an overlap would go unnoticed.
        if (InterlockedIncrement(&heard.inside) != 1) heard.overlapped = true;
        EnterCriticalSection(&heard.lock);
        // Keeps its own narrow copy, so nothing depends on how long the DLL's line stays valid
        // after the call.
        heard.lines.emplace_back(connection, Narrow(line));
        LeaveCriticalSection(&heard.lock);
        InterlockedDecrement(&heard.inside);
    }
};

// The client holds the conversation itself: the trace has the requests the
// DLL makes and the replies the client reports, numbered by connection.
void TraceShowsTheRequestsAndReplies(Failures& failures) {
    const std::wstring destination = NewFolder(L"traced");
    Manager manager;
    HostWindow window;
    // Destroyed before the window and the manager, while the DLL holds its address, so the job has
    // to be over before this function returns.
    HeardTrace heard;
    JobSettings settings{};
    settings.size = sizeof settings;
    settings.flags = JobTrace;
    settings.context = &heard;
    settings.traceLine = &HeardTrace::Line;
    const DownloadOptions options = Options(FolderTree, 0, 0, OverwriteAlways);
    EXPECT_EQUAL(failures,
                 manager->StartDownloadWith(window.Handle(), &options, setup.refuseHost.c_str(),
                                            destination.c_str(), kJobMessage, &settings),
                 ResultOk);
    window.PumpUntilFinal(kJobTimeout);
    std::string all;
    // A command sent more than once, such as LIST, keeps the connection of its last use. The
    // checks below ask just whether a command is there.
    std::map<std::string, std::uint32_t> requests;  // each command, and its connection
    std::set<std::uint32_t> numbers;
    for (const auto& [connection, line] : heard.lines) {
        all += std::to_string(connection) + " " + line + "\n";
        numbers.insert(connection);
        // rfind with position 0 tests whether the line starts with the marker. Cutting off its two
        // characters turns "> CWD /sub" into the key "CWD /sub".
        if (line.rfind("> ", 0) == 0) requests[line.substr(2)] = connection;
        EXPECT_HOLDS(failures, line.rfind("> ", 0) == 0 || line.rfind("< ", 0) == 0);
        // A count of 0 on the command line is taken as one connection here.
        EXPECT_HOLDS(failures, connection >= 1 && connection <= std::max(setup.connections, 1u));
    }
    EXPECT_HOLDS(failures, !heard.overlapped);
    EXPECT_HOLDS(failures, numbers.count(1) == 1);
    // Each request has its reply, on its connection, before that one's next request.
    for (auto line = heard.lines.begin(); line != heard.lines.end(); ++line) {
        if (line->second.rfind("> ", 0) != 0) continue;
        // Lines of other connections may lie in between, so the search goes to the next line with
        // the same number. That one has to be a reply; a second request there means the first went
        // unanswered.
        const auto next = std::find_if(line + 1, heard.lines.end(),
                                       [&](const auto& l) { return l.first == line->first; });
        if (next == heard.lines.end() || next->second.rfind("< ", 0) != 0)
            failures.Add("no reply to " + line->second + " in\n" + all);
    }
    for (std::uint32_t number : numbers) {
        // Cannot fail to find a line, because the numbers were collected from these same lines.
        // Each connection has to log in for itself before anything else.
        const auto first = std::find_if(heard.lines.begin(), heard.lines.end(),
                                        [&](const auto& l) { return l.first == number; });
        EXPECT_EQUAL(failures, first->second, std::string("> USER anonymous"));
    }
    // Which connection sent each command is left open, since it depends on how the files were
    // shared out.
    for (const char* request : {"CWD /", "CWD /sub", "CWD /old", "LIST", "RETR /top.jpg",
                                "RETR /notes.txt", "RETR /sub/deep.pdf", "RETR /old/may.jpg",
                                "RETR /old/june.png"})
        if (requests.count(request) == 0) failures.Add(std::string("no ") + request + " in\n" + all);
    // The refusal's reply on the connection that asked, right after the request.
    const auto refused = std::find_if(heard.lines.begin(), heard.lines.end(), [](const auto& l) {
        return l.second == "> RETR /old/june.png";
    });
    // The loop above has already reported the missing request.
    if (refused == heard.lines.end()) return;
    // Starting at the request itself does no harm: it begins with "> " and so does not match.
    const auto reply = std::find_if(refused, heard.lines.end(), [&](const auto& l) {
        return l.first == refused->first && l.second.rfind("< ", 0) == 0;
    });
    if (reply == heard.lines.end() || reply->second.rfind("< 550 ", 0) != 0)
        failures.Add("no 550 after the refused RETR in\n" + all);
}

// What a job's fileReport heard: each file's outcome and what it was checked by.
struct HeardReports {
    CRITICAL_SECTION lock;
    // Keyed by path, so the order of the reports does not matter, and the size is a count of
    // distinct files.
    std::map<std::string, std::pair<std::uint32_t, std::string>> files;  // by remote path
    HeardReports() { InitializeCriticalSection(&lock); }
    ~HeardReports() { DeleteCriticalSection(&lock); }
    static void File(void* context, const FileReport* file) {
        HeardReports& heard = *static_cast<HeardReports*>(context);
        EnterCriticalSection(&heard.lock);
        heard.files[Narrow(file->remotePath)] = {file->outcome, Narrow(file->verified)};
        LeaveCriticalSection(&heard.lock);
    }
};

// The DLL asks no hash, though the server offers one: every copied file
// is checked by its size, and where a hash is required none is placed.
void VerificationIsBySizeAlone(Failures& failures) {
    for (const std::uint32_t flags : {std::uint32_t(0), std::uint32_t(JobVerifyRequired)}) {
        const std::wstring destination = NewFolder(flags ? L"required" : L"verified");
        Manager manager;
        HostWindow window;
        HeardReports heard;
        JobSettings settings{};
        settings.size = sizeof settings;
        // JobReportFiles is set in both passes, so the passes differ in the verification flag
        // alone.
        settings.flags = JobReportFiles | flags;
        settings.context = &heard;
        settings.fileReport = &HeardReports::File;
        const DownloadOptions options = Options(FolderTree, 0, 0, OverwriteAlways);
        EXPECT_EQUAL(failures,
                     manager->StartDownloadWith(window.Handle(), &options, setup.plainHost.c_str(),
                                                destination.c_str(), kJobMessage, &settings),
                     ResultOk);
        window.PumpUntilFinal(kJobTimeout);
        // All five files are reported even when none may be placed.
        EXPECT_EQUAL(failures, heard.files.size(), size_t(5));
        for (const auto& [path, told] : heard.files) {
            // A report's outcome uses the tally's kinds for files that were not copied, next to
            // FileCopied. A file without the required hash counts as not fetched.
            EXPECT_EQUAL(failures, told.first,
                         flags ? std::uint32_t(UncopiedNotFetched) : std::uint32_t(FileCopied));
            // The method is told just for a file that passed. One that was turned down has an
            // empty text here.
            EXPECT_EQUAL(failures, told.second, std::string(flags ? "" : "size-only"));
        }
        if (flags) ExpectAbsent(failures, destination, {L"top.jpg", L"notes.txt", L"sub\\deep.pdf"});
    }
}

void OpenFolderRefusesBadHosts(Failures& failures) {
    Manager manager;
    EXPECT_HOLDS(failures, !manager->OpenFtpFolder(nullptr));
    EXPECT_EQUAL(failures, manager->GetLastResult(), ResultInvalidArgument);
    // A quotation mark inside the host name gets the same refusal as a missing name.
    EXPECT_HOLDS(failures, !manager->OpenFtpFolder(L"host\"quoted"));
    EXPECT_EQUAL(failures, manager->GetLastResult(), ResultInvalidArgument);
}

}  // namespace

int main(int argc, char** argv) {
    // Eleven counts the program's own name and the ten arguments in the order of the usage line.
    // Loading the export here once spares the cases from testing their managers for null.
    if (argc != 11 || LoadExport() == nullptr) {
        std::printf("usage: wine_end_to_end PLAIN FAIL_LIST REFUSE SLOW SAME REFUSED RECENT "
                    "CONNECTIONS ODD SLOW_BIG\n"
                    "(with ftpman.dll beside it)\n");
        return 2;
    }
    setup.plainHost = Loopback(argv[1]);
    setup.failListHost = Loopback(argv[2]);
    setup.refuseHost = Loopback(argv[3]);
    setup.slowHost = Loopback(argv[4]);
    setup.sameHost = Loopback(argv[5]);
    setup.refusedHost = Loopback(argv[6]);
    // Text that is not a number gives 0 and no error, which would then show up as failed time
    // checks on the recent files.
    setup.recent = std::strtoll(argv[7], nullptr, 10);
    setup.connections = std::uint32_t(std::strtoul(argv[8], nullptr, 10));
    setup.oddHost = Loopback(argv[9]);
    setup.slowBigHost = Loopback(argv[10]);
    std::printf("every job with %u connection(s)\n", unsigned(setup.connections));
    // The exit code is 0 when every case passed and 1 otherwise, distinct from the 2 above for a
    // run that could not start.
    return RunCases({
        {"tree: the site mirrored with the remote times", TreeMirrorsTheSiteWithRemoteTimes},
        {"tree: inside today's folder, filtered by type", TodayFolderHoldsTheFilteredTree},
        {"byte progress: NotifyBytes only when asked, up to every byte", ByteProgressOnlyWhenAsked},
        {"month folders by last-write date", MonthFoldersByLastWriteDate},
        {"day folders by last-write date", DayFoldersByLastWriteDate},
        {"overwrite always: replaced without a question", AlwaysReplacesWithoutAsking},
        {"overwrite if newer: a current local copy stays", NewerOnlyKeepsACurrentLocalCopy},
        {"one name in six folders: every file placed", OneNameInSeveralFoldersPlacesEveryFile},
        {"odd names: placed, or named where Windows cannot hold them", OddNamesPlacedOrNamed},
        {"a 550 in the middle: the same without the tally, named with it", RefusedFileInTheMiddle},
        {"tally: a file not placed and a file kept", NotPlacedAndKeptAreToldApart},
        {"tally: why a job failed, in words", FailureReasonsInWords},
        {"connect failures: unknown host, refused port", ConnectFailures},
        {"a refused listing fails the job with -103", RefusedListingFailsTheJob},
        {"cancel while downloading; busy while running", CancelStopsARunningJob},
        {"cancel inside a slow file: ended within seconds", CancelEndsATransferUnderWay},
        {"tally: a cancelled job's files not reached", CancelLeavesFilesNotReached},
        {"refused requests start nothing", RefusedRequestsStartNothing},
        {"the file browser refuses bad hosts", OpenFolderRefusesBadHosts},
        {"trace: the requests and the replies, by connection", TraceShowsTheRequestsAndReplies},
        {"verification: by the size alone, none placed where a hash is required",
         VerificationIsBySizeAlone},
    });
}
