// The host's file report (JobReportFiles) and the dry run (JobDryRun),
// through the one export against the test server: each file of the download
// list told once, in list order, agreeing with the kept tally; a dry run
// that tells what the job would do and leaves the destination as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/strings.h"
#include "support/library_host.h"
#include "support/test_files.h"
#include "support/test_servers.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// RunJob hands this number to the job together with the window's handle. The loops below tell
// messages apart by their kind and wParam, not by this value.
constexpr UINT kMessage = 0x8731;
// Long enough that a server told to end in the middle of it does so.
constexpr size_t kLargeFile = 1024 * 1024;

// The library's interface takes and gives wide strings, while the test files, the server's log and
// the expectations are UTF-8. Converting at this border lets the checks compare plain std::string.
std::string Narrow(const WCHAR* text) { return platform::Utf8FromWide(text); }
WString Wide(const std::string& text) { return platform::WideFromUtf8(text); }

// One record for two sources: the fileReport callback and GetUncopiedFile. The outcome field
// therefore holds either a File... or an Uncopied... value. Equality covers all six fields, so a
// source without a byte count must store 0 on both sides of a comparison.
struct Told {
    std::uint32_t outcome;
    ResultCode code;
    std::string remotePath, localPath;
    std::uint64_t bytes;
    std::string reason;
    bool operator==(const Told&) const = default;
};
// GoogleTest picks this up to print a record, or a vector of them, when a check fails. The reason
// stands in quotes so that an empty one can be seen.
std::ostream& operator<<(std::ostream& out, const Told& t) {
    return out << "{" << t.outcome << ", " << t.code << ", " << t.remotePath << ", "
               << t.localPath << ", " << t.bytes << ", '" << t.reason << "'}";
}

// The host's side of fileReport: called on the job's threads, one call at a time.
struct FileReportHost {
    // Static, so that its address fits the plain function pointer in JobSettings. The host object
    // comes back through the context pointer that RunJob stores next to it.
    static void Call(void* context, const FileReport* file) {
        auto* host = static_cast<FileReportHost*>(context);
        std::lock_guard<std::mutex> lock(host->mutex);
        // The strings are converted into copies before the call returns, so nothing in told points
        // into the job's FileReport.
        host->told.push_back({file->outcome, file->code, Narrow(file->remotePath),
                              Narrow(file->localPath), file->bytes, Narrow(file->reason)});
    }
    std::mutex mutex;
    std::vector<Told> told;
};

// Everything a test wants to check about one job, copied out by value. The manager and the window
// are gone by the time RunJob has returned.
struct JobRun {
    ResultCode result = ResultOk;
    std::vector<Told> told;
    std::vector<ftpman::HostMessage> messages;
    // Starts as zeros, so that a run without a kept tally shows no leftover counts from the stack.
    JobTally tally{};
    std::vector<Told> uncopiedTold;  // GetUncopiedFile's records, their bytes 0
};

// One job to its end with `flags` in its settings; replace questions
// answered with `answer`.
JobRun RunJob(const WString& host, const std::string& dest, const DownloadOptions& options,
              std::uint32_t flags, ReplaceAnswer answer = ReplaceNo) {
    // Declared ahead of the manager and so destroyed after it: the job holds no more than the raw
    // pointer put into settings.context.
    FileReportHost reports;
    // The braces zero the whole structure, so a setting not named below is off or null; the size
    // field has to be filled in by hand.
    JobSettings settings{};
    settings.size = sizeof settings;
    settings.flags = flags;
    settings.context = &reports;
    settings.fileReport = &FileReportHost::Call;
    HostManager manager;
    ftpman::MessageWindow window;
    JobRun run;
    // ResultOk here says that the job was started, not that it went well. Even a job whose walk
    // will fail starts with ResultOk; its own result is read after the final notification.
    EXPECT_EQ(manager->StartDownloadWith(window.Handle(), &options, host.c_str(),
                                         Wide(dest).c_str(), kMessage, &settings),
              ResultOk);
    ftpman::HostMessage m;
    // The 60 s bound each wait for a message, not the whole job: a long job that keeps sending
    // goes on, a silent one ends the loop.
    while (window.WaitFor(&m, 60s)) {
        run.messages.push_back(m);
        // Questions are answered from the same loop that records them. They stay in run.messages
        // too, which is how the dry run test can show that none was asked.
        if (m.kind == ftpman::HostMessage::ReplaceQuestion) window.Answer(m.message, answer);
        if (m.kind == ftpman::HostMessage::Notification && IsFinalNotification(m.wParam)) break;
    }
    // The loop has two ways out, the final notification and a wait that ran out. The last message
    // tells which one it was.
    EXPECT_TRUE(m.kind == ftpman::HostMessage::Notification && IsFinalNotification(m.wParam))
        << "the job ended";
    run.result = manager->GetLastResult();
    // Copied without taking the mutex. This relies on the final notification coming after the last
    // file report.
    run.told = reports.told;
    // No tally is not a failure here, since some runs are started without OptionKeepTally. Their
    // uncopiedTold then stays empty.
    if (manager->GetJobTally(&run.tally) == ResultOk) {
        // The index runs up to tally.named, the number of records that can be asked for, and not
        // up to a sum of the uncopied counts.
        for (std::uint32_t i = 0; i < run.tally.named; ++i) {
            UncopiedFile file;
            EXPECT_EQ(manager->GetUncopiedFile(i, &file), ResultOk);
            run.uncopiedTold.push_back({file.kind, file.code, Narrow(file.remotePath),
                                        Narrow(file.localPath), 0, Narrow(file.reason)});
        }
    }
    return run;
}

std::uint32_t CountOf(const std::vector<Told>& told, std::uint32_t outcome) {
    std::uint32_t count = 0;
    for (const Told& t : told) count += t.outcome == outcome;
    return count;
}

// Lets a test check which files were told, and in what order, apart from their outcomes. A
// mismatch then prints the two lists of names.
std::vector<std::string> RemotePaths(const std::vector<Told>& told) {
    std::vector<std::string> paths;
    for (const Told& t : told) paths.push_back(t.remotePath);
    return paths;
}

// Everything at and below `folder` as it stands: each entry's kind, bytes,
// mode and last-write time to the nanosecond, so that a file made and
// removed again (it changes its folder's time) shows as well.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
    std::map<std::string, std::string> entries;
    auto note = [&](const fs::path& path) {
        // lstat and not stat: a symbolic link is recorded as itself, not as what it points to.
        struct stat status;
        // An entry that cannot be examined is left out of the map. If that happens in one of two
        // snapshots, the missing key makes them differ.
        if (lstat(path.c_str(), &status) != 0) return;
        std::string what = std::to_string(status.st_mode) + " " +
                           std::to_string(status.st_mtim.tv_sec) + "." +
                           std::to_string(status.st_mtim.tv_nsec);
        // Only regular files have content to read; for a folder or a link, mode and time have to
        // do.
        if (S_ISREG(status.st_mode)) what += " " + ReadFile(path);
        // Keys are relative to the parent, so that the folder itself gets its name as key. For a
        // folder /tmp/x the keys are "x", "x/dest", "x/dest/a.pdf" and so on.
        entries[fs::relative(path, fs::path(folder).parent_path()).generic_string()] = what;
    };
    std::error_code error;
    // A folder that does not exist gives an empty map. Without this check the directory iterator
    // below would throw.
    if (!fs::exists(folder, error)) return entries;
    note(folder);
    for (auto& entry : fs::recursive_directory_iterator(folder)) note(entry.path());
    return entries;
}

// The site of the dry runs, in list order; the times are UTC noons.
struct SiteFile {
    // Relative and without a leading slash. The server serves it from its root, so "docs/b.pdf" is
    // told as "/docs/b.pdf".
    const char* path;
    long long time;
};
constexpr SiteFile kSite[] = {
    {"a.pdf", 1709640000},           // 2024-03-05
    {"docs/b.pdf", 1736510400},      // 2025-01-10
    {"docs/c.jpg", 1736510400},      // 2025-01-10
    {"docs/old/d.pdf", 1688212800},  // 2023-07-01
};

// The constructor builds the site anew for each test. Each file's content names its own path,
// which lets the test check that the right file landed in the right place.
class DryRun : public ::testing::Test {
protected:
    DryRun() {
        for (const SiteFile& file : kSite) {
            WriteFile(root_ / file.path, std::string("remote ") + file.path);
            // The time is set after the content is written, as writing would set it to now.
            SetFileTime(root_ / file.path, file.time);
        }
    }
    // The log lives in a folder of its own; inside root_ it would be listed and fetched as part of
    // the site.
    TempDir root_, logs_;
};

// Each case runs twice on the same destination: first dry, then for real. The order matters,
// because the dry run must leave the starting state that the real run then works on, and the real
// run confirms the files, paths and sizes that the dry run told.
TEST_F(DryRun, TellsWhatTheJobWouldDoAndLeavesTheDestinationAsItWas) {
    const std::string log = logs_ / "commands.log";
    TestServer server = TestServer::Pyftpd(root_.path(), {}, log);
    struct Local {
        // Relative to the case's work folder and starting with "dest/", since the setup below cuts
        // off those five characters to find the matching remote file.
        const char* path;
        long long time;  // of the local copy
        bool listedSize = false;  // of the remote file's size, else of another
    };
    // A file that the job would leave out, through the type filter or because the local copy is
    // current, has no entry here: it must not be told at all.
    struct Expected {
        const char* remotePath;
        std::uint32_t outcome;
    };
    struct Case {
        const char* label;
        std::uint32_t folderMode;
        std::uint32_t overwriteMode;
        std::uint32_t optionFlags;
        const char* destBelow;  // DEST inside the test's folder, which may not exist yet
        std::vector<Local> local;
        std::vector<Expected> expected;
    };
    // These two enclose the site's times, which run from 1688212800 to 1736510400. A local copy
    // with kLater is newer than any remote file, one with kEarlier older.
    const long long kLater = 1800000000, kEarlier = 1600000000;
    const Case cases[] = {
        {"a tree into an empty DEST, its subfolders missing", FolderTree, OverwriteAsk, 0,
         "dest", {},
         {{"/a.pdf", FileWouldFetch}, {"/docs/b.pdf", FileWouldFetch},
          {"/docs/c.jpg", FileWouldFetch}, {"/docs/old/d.pdf", FileWouldFetch}}},
        {"always: the files there would be replaced", FolderTree, OverwriteAlways, 0, "dest",
         {{"dest/a.pdf", kLater}, {"dest/docs/old/d.pdf", kEarlier}},
         {{"/a.pdf", FileWouldReplace}, {"/docs/b.pdf", FileWouldFetch},
          {"/docs/c.jpg", FileWouldFetch}, {"/docs/old/d.pdf", FileWouldReplace}}},
        {"ask: the files there would be asked about", FolderTree, OverwriteAsk,
         4u << OptionConnectionsShift, "dest",
         {{"dest/a.pdf", kLater}, {"dest/docs/old/d.pdf", kEarlier}},
         {{"/a.pdf", FileWouldAsk}, {"/docs/b.pdf", FileWouldFetch},
          {"/docs/c.jpg", FileWouldFetch}, {"/docs/old/d.pdf", FileWouldAsk}}},
        {"newer: a current copy is left out, an older one asked about", FolderTree,
         OverwriteIfNewer, 0, "dest",
         {{"dest/a.pdf", kLater, true}, {"dest/docs/b.pdf", kEarlier, true}},
         {{"/docs/b.pdf", FileWouldAsk}, {"/docs/c.jpg", FileWouldFetch},
          {"/docs/old/d.pdf", FileWouldFetch}}},
        {"newer: a later copy of another size than listed is no current one", FolderTree,
         OverwriteIfNewer, 0, "dest", {{"dest/a.pdf", kLater, false}},
         {{"/a.pdf", FileWouldAsk}, {"/docs/b.pdf", FileWouldFetch},
          {"/docs/c.jpg", FileWouldFetch}, {"/docs/old/d.pdf", FileWouldFetch}}},
        {"month folders into a DEST that does not exist", FolderByMonth, OverwriteAsk, 0,
         "missing/dest", {},
         {{"/a.pdf", FileWouldFetch}, {"/docs/b.pdf", FileWouldFetch},
          {"/docs/c.jpg", FileWouldFetch}, {"/docs/old/d.pdf", FileWouldFetch}}},
        {"day folders, PDF only, four connections", FolderByDay, OverwriteAsk,
         OptionFilterByType | 4u << OptionConnectionsShift, "dest", {},
         {{"/a.pdf", FileWouldFetch}, {"/docs/b.pdf", FileWouldFetch},
          {"/docs/old/d.pdf", FileWouldFetch}}},
        {"today's folder, not there yet", FolderTree, OverwriteAlways, OptionUseTodayFolder,
         "dest", {{"dest/keep.txt", kEarlier}},
         {{"/a.pdf", FileWouldFetch}, {"/docs/b.pdf", FileWouldFetch},
          {"/docs/c.jpg", FileWouldFetch}, {"/docs/old/d.pdf", FileWouldFetch}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir work;
        // This is a path and makes no folder. DEST exists at the start just in those cases whose
        // local files are written below it.
        const std::string dest = work / c.destBelow;
        for (const Local& file : c.local) {
            // "dest/docs/b.pdf" becomes "remote docs/b.pdf", the 17 bytes that the server lists
            // for it. With listedSize the local copy gets 17 times 'u': the same size, other
            // content. Otherwise it gets 14 bytes, which is the size of none of the site's files
            // (12, 17, 17 and 21).
            const std::string listed = "remote " + std::string(file.path).substr(5);
            WriteFile(work / file.path,
                      file.listedSize ? std::string(listed.size(), 'u') : "the user's own");
            SetFileTime(work / file.path, file.time);
        }
        // Taken once the local files and their times stand, and of the whole work folder. A DEST
        // made by the dry run, or something left beside it, shows up as well.
        const std::map<std::string, std::string> before = Snapshot(work.path());
        // FileTypePdf is passed in each case but takes effect with OptionFilterByType alone: the
        // other cases still expect c.jpg.
        const DownloadOptions options{c.folderMode, c.optionFlags | OptionKeepTally,
                                      FileTypePdf, c.overwriteMode};
        // One server and one log serve all cases. The real run of the case before left its RETR
        // commands there, and they would be taken for the dry run's.
        fs::resize_file(log, 0);

        // JobDryRun is passed without JobReportFiles, and the files are expected to be told all
        // the same.
        JobRun dry = RunJob(server.Host(), dest, options, JobDryRun);
        EXPECT_EQ(dry.result, ResultOk);
        EXPECT_EQ(Snapshot(work.path()), before) << "nothing below the test's folder changed";
        for (const LoggedCommand& command : LoggedCommands(log))
            EXPECT_NE(command.command, "RETR") << command.argument << " was fetched";

        // Fatal on a mismatch, since the loop below uses the same index for both lists.
        ASSERT_EQ(dry.told.size(), c.expected.size());
        std::map<std::string, std::uint64_t> sizes;
        for (const SiteFile& file : kSite)
            sizes[std::string("/") + file.path] = fs::file_size(root_ / file.path);
        for (size_t i = 0; i < c.expected.size(); ++i) {
            SCOPED_TRACE(c.expected[i].remotePath);
            const Told& told = dry.told[i];
            EXPECT_EQ(told.remotePath, c.expected[i].remotePath);
            EXPECT_EQ(told.outcome, c.expected[i].outcome);
            EXPECT_EQ(told.code, ResultOk);
            // The size comes from the listing, as nothing was fetched that could have been
            // counted.
            EXPECT_EQ(told.bytes, sizes[told.remotePath]);
            EXPECT_EQ(told.reason, "");
            // rfind with position 0 looks at the start alone, so this is a prefix test. The dated
            // folder names are not spelled out here; the real run below must arrive at the same
            // paths.
            EXPECT_EQ(told.localPath.rfind(dest + "/", 0), 0u) << told.localPath;
        }
        // No question, no copy, and the progress of a job.
        LPARAM lastProgress = -1;
        for (const ftpman::HostMessage& m : dry.messages) {
            EXPECT_EQ(m.kind, ftpman::HostMessage::Notification) << "kind " << m.kind;
            // lastProgress starts at -1, so a job that sends no progress fails the check for 100
            // just as one that stops short of it does.
            if (m.wParam == NotifyProgress) lastProgress = m.lParam;
        }
        EXPECT_EQ(lastProgress, 100);
        EXPECT_EQ(dry.messages.back().wParam, UINT(NotifyFinished));
        // The kept tally: listed, nothing copied, every file not reached.
        const std::uint32_t n = std::uint32_t(c.expected.size());
        EXPECT_EQ(dry.tally.listed, n);
        EXPECT_EQ(dry.tally.copied, 0u);
        EXPECT_EQ(dry.tally.notReached, n);
        // One check for three counters: the unsigned sum is 0 when all of them are.
        EXPECT_EQ(dry.tally.notFetched + dry.tally.notPlaced + dry.tally.kept, 0u);
        ASSERT_EQ(dry.uncopiedTold.size(), size_t(n));
        for (size_t i = 0; i < n; ++i) {
            EXPECT_EQ(dry.uncopiedTold[i].outcome, std::uint32_t(UncopiedNotReached));
            EXPECT_EQ(dry.uncopiedTold[i].remotePath, dry.told[i].remotePath);
            EXPECT_EQ(dry.uncopiedTold[i].localPath, dry.told[i].localPath);
            EXPECT_EQ(dry.uncopiedTold[i].reason, "a dry run fetches nothing");
        }

        // The job itself, every question answered yes, fetches exactly those
        // files and places them where the dry run said.
        JobRun real = RunJob(server.Host(), dest, options, JobReportFiles, ReplaceYes);
        EXPECT_EQ(real.result, ResultOk);
        ASSERT_EQ(real.told.size(), dry.told.size());
        for (size_t i = 0; i < real.told.size(); ++i) {
            // Files told as FileWouldFetch, FileWouldReplace or FileWouldAsk all end as copied,
            // the last of these because RunJob answers yes.
            EXPECT_EQ(real.told[i].outcome, std::uint32_t(FileCopied));
            EXPECT_EQ(real.told[i].remotePath, dry.told[i].remotePath);
            EXPECT_EQ(real.told[i].localPath, dry.told[i].localPath);
            EXPECT_EQ(real.told[i].bytes, dry.told[i].bytes);
            // Cutting the leading slash gives back the site's path: "/docs/b.pdf" must hold
            // "remote docs/b.pdf", as the constructor wrote it.
            EXPECT_TRUE(Holds(real.told[i].localPath, "remote " + real.told[i].remotePath.substr(1)))
                << real.told[i].localPath;
        }
    }
}

// Four files in list order; b.txt is large, so that a server told to end in
// its middle does.
class FileReports : public ::testing::Test {
protected:
    // The sizes 1, 1048576, 2 and 3 all differ, so a report that carries another file's byte count
    // is noticed.
    FileReports() {
        WriteFile(root_ / "a.txt", "a");
        WriteFile(root_ / "b.txt", std::string(kLargeFile, 'b'));
        WriteFile(root_ / "c.txt", "cc");
        WriteFile(root_ / "d.txt", "ddd");
    }
    TempDir root_;
};

TEST_F(FileReports, EachFileIsToldOnceInOrderAsTheTallyHasIt) {
    struct Expected {
        std::uint32_t outcome;
        ResultCode code;
    };
    struct Case {
        const char* label;
        std::vector<std::string> faults;
        // The case runs once for each number. The one whose server dies has a single connection:
        // with more, c.txt or d.txt could already be under way when the server goes, and their
        // outcomes would depend on timing.
        std::vector<unsigned> connections;
        // Sets up the destination before the job starts. A plain function pointer is enough, as
        // the lambdas capture nothing.
        void (*prepare)(const std::string& dest);
        std::uint32_t overwriteMode;
        std::vector<Expected> expected;  // a.txt to d.txt
    };
    const Case cases[] = {
        {"every file copied", {}, {1, 4}, [](const std::string&) {}, OverwriteAlways,
         {{FileCopied, ResultOk}, {FileCopied, ResultOk}, {FileCopied, ResultOk},
          {FileCopied, ResultOk}}},
        {"a fetch the server refuses", {"refuse-retr=b.txt"}, {1, 4},
         [](const std::string&) {}, OverwriteAlways,
         {{FileCopied, ResultOk}, {UncopiedNotFetched, ResultDownloadFailed},
          {FileCopied, ResultOk}, {FileCopied, ResultOk}}},
        {"a folder in the way and a file kept", {}, {1, 4},
         [](const std::string& dest) {
             // A folder stands at the very path where the file should go, so a.txt is fetched but
             // cannot be placed.
             fs::create_directories(dest + "/a.txt");
             // With OverwriteAsk this file raises a question, and the answer ReplaceNo keeps it.
             // The expected code is ResultOk: keeping a file is an outcome, not an error.
             WriteFile(dest + "/c.txt", "the user's own");
         },
         OverwriteAsk,
         {{UncopiedNotPlaced, ResultPlaceFailed}, {FileCopied, ResultOk},
          {UncopiedKept, ResultOk}, {FileCopied, ResultOk}}},
        {"the server gone for good: the files after it not reached", {"die=b.txt"}, {1},
         [](const std::string&) {}, OverwriteAlways,
         {{FileCopied, ResultOk}, {UncopiedNotFetched, ResultConnectFailed},
          {UncopiedNotReached, ResultConnectFailed}, {UncopiedNotReached, ResultConnectFailed}}},
    };
    // The same list holds for all cases, because a file that failed or was never reached still has
    // its place in the order.
    const std::vector<std::string> order = {"/a.txt", "/b.txt", "/c.txt", "/d.txt"};
    for (const Case& c : cases)
    for (unsigned connections : c.connections)
    for (std::uint32_t keep : {0u, std::uint32_t(OptionKeepTally)}) {
        // A server of its own each time: one told to end does not come back.
        TestServer server = TestServer::Pyftpd(root_.path(), c.faults);
        SCOPED_TRACE(c.label);
        SCOPED_TRACE(std::to_string(connections) + " connections, tally " +
                     (keep ? "kept" : "not kept"));
        TempDir dest;
        c.prepare(dest.path());
        // The shift binds tighter than the bar, so the connection count is moved into its bits
        // first and then joined with the tally option.
        const DownloadOptions options{FolderTree, keep | connections << OptionConnectionsShift,
                                      0, c.overwriteMode};
        JobRun run = RunJob(server.Host(), dest.path(), options, JobReportFiles, ReplaceNo);
        EXPECT_EQ(RemotePaths(run.told), order);
        ASSERT_EQ(run.told.size(), c.expected.size());
        // Built from the reports in the form RunJob gives the tally's records, with bytes 0, so
        // that the two lists can be compared whole.
        std::vector<Told> notCopied;
        for (size_t i = 0; i < run.told.size(); ++i) {
            const Told& told = run.told[i];
            SCOPED_TRACE(told.remotePath);
            EXPECT_EQ(told.outcome, c.expected[i].outcome);
            EXPECT_EQ(told.code, c.expected[i].code);
            // FolderTree mirrors the server's tree, so the local path is DEST followed by the
            // remote path, also for a file that never got there.
            EXPECT_EQ(told.localPath, dest.path() + told.remotePath);
            // The remote file's size is expected whatever the outcome: b.txt is told with 1048576
            // bytes even when the server refuses it.
            EXPECT_EQ(told.bytes, fs::file_size(root_.path() + told.remotePath));
            // A reason is missing exactly when the file was copied. A kept file has one too,
            // although its code is ResultOk.
            EXPECT_EQ(told.reason.empty(), told.outcome == FileCopied) << told.reason;
            if (told.outcome != FileCopied) notCopied.push_back({told.outcome, told.code,
                                                                 told.remotePath,
                                                                 told.localPath, 0,
                                                                 told.reason});
        }
        if (!keep) continue;
        // File for file what the tally holds.
        EXPECT_EQ(run.tally.listed, std::uint32_t(run.told.size()));
        EXPECT_EQ(run.tally.copied, CountOf(run.told, FileCopied));
        EXPECT_EQ(run.tally.notFetched, CountOf(run.told, UncopiedNotFetched));
        EXPECT_EQ(run.tally.notPlaced, CountOf(run.told, UncopiedNotPlaced));
        EXPECT_EQ(run.tally.kept, CountOf(run.told, UncopiedKept));
        EXPECT_EQ(run.tally.notReached, CountOf(run.told, UncopiedNotReached));
        // Compares order, codes, paths and reasons as well, which the counts above would not show.
        EXPECT_EQ(run.uncopiedTold, notCopied);
    }
}

// Files are told only once the walk has ended well: a walk that fails makes
// no download list, and the tally lists nothing either.
TEST(FileReportOfAWalk, TellsTheFilesOnlyOfAWalkThatEndedWell) {
    TempDir root;
    WriteFile(root / "a.txt", "a");
    WriteFile(root / "sub/b.txt", "b");
    struct Case {
        const char* label;
        std::vector<std::string> faults;
        ResultCode result;
        std::vector<std::string> told;
    };
    const Case cases[] = {
        {"the walk ends well", {}, ResultOk, {"/a.txt", "/sub/b.txt"}},
        {"a folder cannot be listed after a file was found", {"fail-list=/sub"},
         InternetResultBase - 12003, {}},
    };
    // Both kinds of run, at one and at four connections, must agree. In the failing case /a.txt is
    // found before /sub is refused and still must not be told.
    for (const Case& c : cases)
    for (std::uint32_t flags : {std::uint32_t(JobReportFiles), std::uint32_t(JobDryRun)})
    for (unsigned connections : {1u, 4u}) {
        SCOPED_TRACE(c.label);
        SCOPED_TRACE(flags == JobDryRun ? "dry run" : "job");
        SCOPED_TRACE(connections);
        TestServer server = TestServer::Pyftpd(root.path(), c.faults);
        TempDir dest;
        const DownloadOptions options{FolderTree,
                                      OptionKeepTally | connections << OptionConnectionsShift, 0,
                                      OverwriteAlways};
        JobRun run = RunJob(server.Host(), dest.path(), options, flags);
        EXPECT_EQ(run.result, c.result);
        EXPECT_EQ(RemotePaths(run.told), c.told);
        EXPECT_EQ(run.tally.listed, std::uint32_t(c.told.size()));
    }
}

}  // namespace

namespace {

// With JobListPastRefusedFolders a folder the server refuses to list is told
// as the walk meets it and the job copies the rest, at one connection as at
// eight (whose listings ahead meet the refusal first); nothing is made for
// it, not even as an empty folder. A refused start folder, or a connection
// lost while listing, still fails the job.
TEST(FileReportOfAWalk, FoldersTheServerRefusesAreToldAndPassed) {
    TempDir root;
    WriteFile(root / "a.txt", "a");
    WriteFile(root / "sub/b.txt", "b");
    WriteFile(root / "sub/inner/c.txt", "c");
    WriteFile(root / "other/d.txt", "d");
    WriteFile(root / "other/deep/e.txt", "e");
    WriteFile(root / "z/f.txt", "f");
    const std::string refused550 = "the server refused the request (error 12003): 550 /sub: not available.";
    const std::string refused450 =
        "the server refused the request (error 12003): 450 /other/deep: not available.";
    for (unsigned connections : {1u, 8u}) {
        SCOPED_TRACE(connections);
        // One folder is refused with a permanent reply (550) and one with a transient reply (450).
        // Both are to be passed over in the same way.
        TestServer server =
            TestServer::Pyftpd(root.path(), {"fail-list=/sub", "fail-list-450=/other/deep"});
        TempDir dest;
        const DownloadOptions options{FolderTree,
                                      OptionKeepTally | connections << OptionConnectionsShift, 0,
                                      OverwriteAlways};
        JobRun run = RunJob(server.Host(), dest.path(), options,
                            JobReportFiles | JobListPastRefusedFolders);
        EXPECT_EQ(run.result, ResultOk);
        // The folders first, as the walk met them; then the files, in list order.
        const std::vector<Told> folders = {
            {FolderNotListed, ResultOk, "/other/deep", dest / "other/deep", 0, refused450},
            {FolderNotListed, ResultOk, "/sub", dest / "sub", 0, refused550},
        };
        // Fatal when fewer than two records came, as begin() + 2 would then point past the end.
        ASSERT_GE(run.told.size(), 2u);
        EXPECT_EQ(std::vector<Told>(run.told.begin(), run.told.begin() + 2), folders);
        EXPECT_EQ(RemotePaths({run.told.begin() + 2, run.told.end()}),
                  (std::vector<std::string>{"/a.txt", "/other/d.txt", "/z/f.txt"}));
        EXPECT_EQ(CountOf(run.told, FileCopied), 3u);
        // The tally counts files alone: five records were told, two of them folders, and three are
        // listed.
        EXPECT_EQ(run.tally.listed, 3u);
        EXPECT_FALSE(fs::exists(dest / "sub")) << "a folder not listed is not an empty one";
        EXPECT_FALSE(fs::exists(dest / "other/deep"));
        EXPECT_EQ(ReadFile(dest / "z/f.txt"), "f");
    }
    const DownloadOptions options{FolderTree, OptionKeepTally | 4u << OptionConnectionsShift, 0,
                                  OverwriteAlways};
    {
        SCOPED_TRACE("without the flag the first refusal ends the walk");
        TestServer server = TestServer::Pyftpd(root.path(), {"fail-list=/sub"});
        TempDir dest;
        JobRun run = RunJob(server.Host(), dest.path(), options, JobReportFiles);
        // The result is the base minus the client's error number; 12003 is the number that the
        // texts above give for a refused request.
        EXPECT_EQ(run.result, InternetResultBase - 12003);
        EXPECT_TRUE(run.told.empty());
    }
    {
        SCOPED_TRACE("the start folder refused");
        // There is nothing to pass on to when the start folder itself is refused, so the flag does
        // not save the job.
        TestServer server = TestServer::Pyftpd(root.path(), {"fail-list=/"});
        TempDir dest;
        JobRun run = RunJob(server.Host(), dest.path(), options,
                            JobReportFiles | JobListPastRefusedFolders);
        EXPECT_EQ(run.result, InternetResultBase - 12003);
        EXPECT_TRUE(run.told.empty());
    }
    {
        SCOPED_TRACE("the server gone while listing");
        TestServer server = TestServer::Pyftpd(root.path(), {"die-list=/sub"});
        TempDir dest;
        JobRun run = RunJob(server.Host(), dest.path(), options,
                            JobReportFiles | JobListPastRefusedFolders);
        // Which error a lost connection ends in is left open. What counts is that the job fails
        // and, below, that the loss is not told as a refused folder.
        EXPECT_NE(run.result, ResultOk);
        EXPECT_EQ(CountOf(run.told, FolderNotListed), 0u);
    }
}

}  // namespace
