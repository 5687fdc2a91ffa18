// The tally of a job that asked for it (OptionKeepTally), through the one
// export: what became of each listed file, each file not copied named with
// its paths, code and reason, and why the job failed. Without the bit the
// job is what it always was, and the tally's slots answer "not asked for".
#include <gtest/gtest.h>

#include <cstdio>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "module/ftp_man.h"
#include "notify/uncopied_files.h"
#include "platform/strings.h"
#include "support/library_host.h"
#include "support/test_files.h"
#include "support/test_servers.h"

namespace {

using namespace std::chrono_literals;

constexpr UINT kMessage = 0x8601;
// Long enough that a server told to end in the middle of it does so: it
// sends 256 KiB a second then, and ends 0.3 s into the fetch.
constexpr size_t kLargeFile = 1024 * 1024;

std::string Narrow(const WCHAR* text) { return platform::Utf8FromWide(text); }
WString Wide(const std::string& text) { return platform::WideFromUtf8(text); }

// The numbers of a JobTally without its text, so that a whole tally is compared at once and
// Counts{} stands for an empty one. Expected values below are given in member order: {ResultOk, 3,
// 2, 1, 0, 0, 0, 1, 0} reads 3 listed, 2 copied, 1 not fetched, 1 named.
struct Counts {
    ResultCode result;
    std::uint32_t listed, copied, notFetched, notPlaced, kept, notReached, named, unnamed;
    bool operator==(const Counts&) const = default;
};
// GoogleTest prints both sides with this when a comparison fails, so the differing count can be
// read by name.
std::ostream& operator<<(std::ostream& out, const Counts& c) {
    return out << "result " << c.result << ", listed " << c.listed << ", copied " << c.copied
               << ", not fetched " << c.notFetched << ", not placed " << c.notPlaced << ", kept "
               << c.kept << ", not reached " << c.notReached << ", named " << c.named
               << ", unnamed " << c.unnamed;
}
// The order has to follow the members of Counts: the values are matched by position, and two
// counts swapped here would still compile.
Counts CountsOf(const JobTally& t) {
    return {t.result, t.listed,     t.copied, t.notFetched, t.notPlaced,
            t.kept,   t.notReached, t.named,  t.unnamed};
}

// One UncopiedFile with its texts copied into UTF-8 strings of its own, so that it can be kept
// after the manager has gone on to another job.
struct Uncopied {
    std::uint32_t kind;
    ResultCode code;
    std::string remotePath, localPath, reason;
};

// What a host saw of one job: every message its window passed on, and what
// the tally's slots answered after the final notification.
struct Seen {
    std::vector<std::string> messages;
    ResultCode result = 0;
    ResultCode tallyAnswer = 0;
    JobTally tally{};
    std::string failureReason;
    std::vector<Uncopied> files;
    ResultCode pastTheLast = 0;  // GetUncopiedFile(named)
};

// Every message of the window in words, with `dest` as "DEST"; replace
// questions answered with `answer`.
std::vector<std::string> PumpAll(ftpman::MessageWindow& window, const std::string& dest,
                                 ReplaceAnswer answer) {
    std::vector<std::string> messages;
    ftpman::HostMessage m;
    while (window.WaitFor(&m, 60s)) {
        // Each job gets a new temporary folder. Putting DEST in its place makes the messages of
        // two jobs comparable word for word: a path <dest>/b.txt becomes DEST/b.txt in both.
        std::string local = Narrow(m.path.c_str());
        if (local.rfind(dest, 0) == 0) local.replace(0, dest.size(), "DEST");
        const std::string texts =
            Narrow(m.remotePath.c_str()) + " " + local + ": " + Narrow(m.reason.c_str());
        // All the fields go into one line, unused ones included, so a difference in any of them
        // shows when two jobs' messages are compared.
        messages.push_back(std::to_string(m.kind) + " " + std::to_string(m.wParam) + " " +
                           std::to_string(m.lParam) + " " + texts);
        // The job stands still until its question is answered; without this the loop would wait
        // out its 60 s.
        if (m.kind == ftpman::HostMessage::ReplaceQuestion) window.Answer(m.message, answer);
        if (m.kind == ftpman::HostMessage::Notification && IsFinalNotification(m.wParam)) break;
    }
    return messages;
}

// Reads the tally first, because its `named` count says how many files may be asked for. It then
// asks for one index more, to record how the end of the list is answered. For a job without a
// tally `named` is 0, so that last question is the one for index 0.
void ReadTally(IFtpMan* manager, Seen* seen) {
    seen->tallyAnswer = manager->GetJobTally(&seen->tally);
    seen->failureReason = Narrow(seen->tally.failureReason);
    for (std::uint32_t index = 0; index < seen->tally.named; ++index) {
        UncopiedFile file;
        // A refusal ends the reading quietly; the tests notice it by the number of files they then
        // find.
        if (manager->GetUncopiedFile(index, &file) != ResultOk) break;
        seen->files.push_back({file.kind, file.code, Narrow(file.remotePath),
                               Narrow(file.localPath), Narrow(file.reason)});
    }
    UncopiedFile past;
    seen->pastTheLast = manager->GetUncopiedFile(seen->tally.named, &past);
}

// Runs one job to its final notification and reads its results after that, since the tally's slots
// answer busy while a job runs. The manager comes from the caller, so that a test can run several
// jobs on the same one.
Seen RunJob(IFtpMan* manager, const WString& host, const TempDir& dest, std::uint32_t optionFlags,
            std::uint32_t overwriteMode = OverwriteAlways, ReplaceAnswer answer = ReplaceNo) {
    ftpman::MessageWindow window;
    const DownloadOptions options{FolderTree, optionFlags, 0, overwriteMode};
    Seen seen;
    EXPECT_EQ(manager->StartDownload(window.Handle(), &options, host.c_str(),
                                     Wide(dest.path()).c_str(), kMessage),
              ResultOk);
    seen.messages = PumpAll(window, dest.path(), answer);
    // Taken before the tally is read, so that the comparison below can show that reading left it
    // alone.
    seen.result = manager->GetLastResult();
    ReadTally(manager, &seen);
    // Reading the tally stores nothing for GetLastResult.
    EXPECT_EQ(manager->GetLastResult(), seen.result);
    return seen;
}

// Without the bit both slots answer ResultNotAskedFor, and the tally handed back is empty, not
// left over from an earlier job.
void ExpectNotAskedFor(const Seen& seen) {
    EXPECT_EQ(seen.tallyAnswer, ResultNotAskedFor);
    EXPECT_EQ(CountsOf(seen.tally), Counts{});
    EXPECT_EQ(seen.failureReason, "");
    EXPECT_EQ(seen.pastTheLast, ResultNotAskedFor);
}

// Three files at the site's root, in this order: a.txt, b.txt, c.txt.
class Tally : public ::testing::TestWithParam<std::uint32_t> {
protected:
    // Each file holds its name without the ending, so b.txt holds "b" and a copy can be told from
    // a file that was there before.
    Tally() {
        for (const char* name : {"a", "b", "c"})
            WriteFile(root_ / (std::string(name) + ".txt"), name);
    }
    // The test's parameter moved to its place in the option flags, ready to be joined with
    // OptionKeepTally.
    std::uint32_t Connections() const { return GetParam() << OptionConnectionsShift; }

    TempDir root_;
};

TEST_P(Tally, ARefusedFileInTheMiddleIsNamedOnlyWhenAskedFor) {
    TestServer server = TestServer::Pyftpd(root_.path(), {"refuse-retr=b.txt"});
    HostManager manager;
    struct Row {
        const char* what;
        std::uint32_t flags;
    };
    // Filled by the row without the bit and compared in the row with it, so that row has to run
    // first.
    std::vector<std::string> messagesWithout;
    for (const Row& row : {Row{"without the bit", 0}, Row{"with the bit", OptionKeepTally}}) {
        SCOPED_TRACE(row.what);
        TempDir dest;
        Seen seen = RunJob(manager.manager, server.Host(), dest, Connections() | row.flags);
        // The last file came, so the job finished with 0 either way.
        EXPECT_EQ(seen.result, ResultOk);
        EXPECT_EQ(NamesIn(dest.path()), (std::vector<std::string>{"a.txt", "c.txt"}));
        if (row.flags == 0) {
            messagesWithout = seen.messages;
            ExpectNotAskedFor(seen);
            continue;
        }
        EXPECT_EQ(seen.messages, messagesWithout) << "the bit changes nothing the window is told";
        EXPECT_EQ(seen.tallyAnswer, ResultOk);
        // Every listed file has one fate: 3 listed are 2 copied and 1 not fetched. The one lost
        // file is named, which leaves none unnamed.
        EXPECT_EQ(CountsOf(seen.tally), (Counts{ResultOk, 3, 2, 1, 0, 0, 0, 1, 0}));
        EXPECT_EQ(seen.failureReason, "");
        ASSERT_EQ(seen.files.size(), 1u);
        EXPECT_EQ(seen.files[0].kind, std::uint32_t(UncopiedNotFetched));
        EXPECT_EQ(seen.files[0].code, ResultDownloadFailed);
        EXPECT_EQ(seen.files[0].remotePath, "/b.txt");
        EXPECT_EQ(seen.files[0].localPath, dest / "b.txt");
        EXPECT_EQ(seen.files[0].reason,
                  "the server refused the request (error 12003): "
                  "550 b.txt: permission denied by the test server.");
        // With one file named, index 0 is the last, and index 1 is refused.
        EXPECT_EQ(seen.pastTheLast, ResultInvalidArgument);

        // A refused request leaves the tally; a job without the bit forgets it.
        EXPECT_EQ(manager->StartDownload(nullptr, nullptr, u"h", u"d", kMessage),
                  ResultInvalidArgument);
        JobTally kept;
        EXPECT_EQ(manager->GetJobTally(&kept), ResultOk);
        EXPECT_EQ(CountsOf(kept), CountsOf(seen.tally));
        TempDir again;
        // Same manager, now without the bit: the tally that outlived the refused request must be
        // gone.
        ExpectNotAskedFor(RunJob(manager.manager, server.Host(), again, Connections()));
    }
}

TEST_P(Tally, FilesNotPlacedAndFilesKeptAreToldApart) {
    TestServer server = TestServer::Pyftpd(root_.path());
    TempDir dest;
    // A folder where a.txt should go cannot be replaced by the file, and c.txt is already there
    // and raises the question, answered no below. b.txt finds its place free.
    std::filesystem::create_directories(dest / "a.txt");
    WriteFile(dest / "c.txt", "the user's own");
    HostManager manager;
    Seen seen = RunJob(manager.manager, server.Host(), dest, Connections() | OptionKeepTally,
                       OverwriteAsk, ReplaceNo);
    EXPECT_EQ(seen.result, ResultOk);
    EXPECT_EQ(ReadFile(dest / "b.txt"), "b");
    EXPECT_EQ(ReadFile(dest / "c.txt"), "the user's own");
    // 3 listed: b.txt copied, a.txt not placed, c.txt kept. The last two are both named, in list
    // order.
    EXPECT_EQ(CountsOf(seen.tally), (Counts{ResultOk, 3, 1, 0, 1, 1, 0, 2, 0}));
    ASSERT_EQ(seen.files.size(), 2u);
    EXPECT_EQ(seen.files[0].kind, std::uint32_t(UncopiedNotPlaced));
    EXPECT_EQ(seen.files[0].code, ResultPlaceFailed);
    EXPECT_EQ(seen.files[0].localPath, dest / "a.txt");
    EXPECT_EQ(seen.files[0].reason, "a folder of that name is in the way: Is a directory");
    EXPECT_EQ(seen.files[1].kind, std::uint32_t(UncopiedKept));
    // Keeping a file because the host said so is no failure, so its code is ResultOk although it
    // is named among the uncopied.
    EXPECT_EQ(seen.files[1].code, ResultOk);
    EXPECT_EQ(seen.files[1].remotePath, "/c.txt");
    EXPECT_EQ(seen.files[1].reason,
              "the file already there was kept: the answer to the question was no");
}

// Two jobs that end before any file is fetched, one while connecting and one while listing. For
// both the reason has to be found in the tally.
TEST_P(Tally, AJobFailedSaysWhyInWords) {
    WriteFile(root_ / "sub/d.txt", "d");
    TestServer refusing = TestServer::Pyftpd(root_.path(), {"fail-list=/sub"});
    struct Row {
        const char* what;
        WString host;
        ResultCode result;
        const char* reason;
    } rows[] = {
        {"a refused connection", u"127.0.0.1:" + Wide(std::to_string(UnusedPort())),
         ResultConnectFailed, "no connection could be made to the server (error 12029)"},
        {"a refused listing", refusing.Host(), InternetResultBase - 12003,
         "The folder /sub could not be listed: the server refused the request (error 12003): "
         "550 "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempDir dest;
        HostManager manager;
        Seen seen = RunJob(manager.manager, row.host, dest, Connections() | OptionKeepTally);
        EXPECT_EQ(seen.result, row.result);
        EXPECT_EQ(seen.tallyAnswer, ResultOk);
        // The second job had listed the root, where it found /sub beside three files, yet `listed`
        // is 0: a job that ends during the walk counts no files.
        EXPECT_EQ(CountsOf(seen.tally), (Counts{row.result, 0, 0, 0, 0, 0, 0, 0, 0}));
        // A prefix is enough, since the second reason ends in the server's own words; the whole
        // text is printed if it differs.
        EXPECT_EQ(seen.failureReason.rfind(row.reason, 0), 0u) << seen.failureReason;
    }
}

// The walk stops at a bound (made small here): the tally names the folder.
TEST(TallyOfABoundOfTheWalk, NamesWhereTheWalkStopped) {
    TempDir root;
    for (const char* name : {"a", "b", "c"}) WriteFile(root / (std::string(name) + ".txt"), name);
    TestServer server = TestServer::Pyftpd(root.path());
    auto* manager = new CFtpMan();
    // The root holds three files, so the third entry goes past the bound. Setting it needs the
    // class itself, hence the manager made with new and released at the end.
    manager->collector.bounds.entriesInTotal = 2;
    TempDir dest;
    Seen seen = RunJob(manager, server.Host(), dest, OptionKeepTally);
    EXPECT_EQ(CountsOf(seen.tally), (Counts{ResultTooManyEntries, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(seen.failureReason,
              "The site lists more than 2 entries, the most one job may list; "
              "the walk stopped in /.")
        << seen.failureReason;
    manager->Release();
}

// Each test runs with one and with four connections; the number becomes the end of the test's
// name.
INSTANTIATE_TEST_SUITE_P(Connections, Tally, ::testing::Values(1u, 4u),
                         [](const auto& info) { return std::to_string(info.param); });

// One connection: the server ends while the second file is fetched, the
// reconnect is refused, and the files after it never come to their turn.
TEST(TallyAfterAFailedReconnect, NamesTheFilesNotReached) {
    TempDir root;
    for (const char* name : {"a", "c", "d"}) WriteFile(root / (std::string(name) + ".txt"), name);
    // 1 MiB at 256 KiB a second would take 4 s, so a server that ends after 0.3 s does so well
    // inside this file. a.txt comes before it and is copied by then.
    WriteFile(root / "b.txt", std::string(kLargeFile, 'b'));
    TestServer server = TestServer::Pyftpd(root.path(), {"die=b.txt"});
    TempDir dest;
    HostManager manager;
    Seen seen = RunJob(manager.manager, server.Host(), dest, OptionKeepTally);
    EXPECT_EQ(seen.result, ResultConnectFailed);
    // 4 listed: a.txt copied, b.txt not fetched, c.txt and d.txt not reached. The three that were
    // lost are all named.
    EXPECT_EQ(CountsOf(seen.tally), (Counts{ResultConnectFailed, 4, 1, 1, 0, 0, 2, 3, 0}));
    EXPECT_EQ(seen.failureReason.rfind("connecting again after the server dropped the connection "
                                       "failed: no connection could be made",
                                       0),
              0u)
        << seen.failureReason;
    ASSERT_EQ(seen.files.size(), 3u);
    EXPECT_EQ(seen.files[0].kind, std::uint32_t(UncopiedNotFetched));
    EXPECT_EQ(seen.files[0].remotePath, "/b.txt");
    EXPECT_EQ(seen.files[0].code, ResultConnectFailed);
    // Files that had no turn carry the code that ended the job, but a reason of their own.
    for (size_t i : {1u, 2u}) {
        EXPECT_EQ(seen.files[i].kind, std::uint32_t(UncopiedNotReached));
        EXPECT_EQ(seen.files[i].code, ResultConnectFailed);
        EXPECT_EQ(seen.files[i].reason, "the job ended before this file's turn");
    }
    EXPECT_EQ(seen.files[2].remotePath, "/d.txt");
    EXPECT_EQ(seen.files[2].localPath, dest / "d.txt");
}

// A job that loses more files than are named: the counts stay exact, the
// first MaxNamedUncopiedFiles are named, in list order.
TEST(TallyOfManyLostFiles, CountsThemAllAndNamesTheFirst) {
    // The bound is 4096, so the folder gets 5000 files and the site 5001 with the root's own:
    // enough to go well past what may be named.
    constexpr std::uint32_t kInFolder = MaxNamedUncopiedFiles + 904;
    constexpr std::uint32_t kListed = kInFolder + 1;
    TempDir root;
    // The root's file comes first, then the folder's; the server ends in the
    // middle of the first, and with it the job.
    WriteFile(root / "first.bin", std::string(kLargeFile, 'f'));
    char name[32];
    for (std::uint32_t n = 0; n < kInFolder; ++n) {
        // Padded to five digits so that the order of names is the order of numbers, f00009 before
        // f00010; the check of the last name relies on it.
        std::snprintf(name, sizeof name, "many/f%05u", n);
        WriteFile(root / name, "");
    }
    TestServer server = TestServer::Pyftpd(root.path(), {"die=first.bin"});
    TempDir dest;
    HostManager manager;
    Seen seen = RunJob(manager.manager, server.Host(), dest, OptionKeepTally);
    const std::uint32_t named = MaxNamedUncopiedFiles;
    // None copied, 1 not fetched, 5000 not reached. 4096 of the 5001 are named, which leaves 905
    // counted but unnamed.
    const Counts expected{ResultConnectFailed, kListed, 0, 1, 0, 0, kInFolder, named,
                          kListed - named};
    EXPECT_EQ(CountsOf(seen.tally), expected);
    ASSERT_EQ(seen.files.size(), std::size_t(MaxNamedUncopiedFiles));
    EXPECT_EQ(seen.files.front().kind, std::uint32_t(UncopiedNotFetched));
    EXPECT_EQ(seen.files.front().remotePath, "/first.bin");
    EXPECT_EQ(seen.files.back().kind, std::uint32_t(UncopiedNotReached));
    // The last named is the folder's 4095th.
    std::snprintf(name, sizeof name, "/many/f%05u", MaxNamedUncopiedFiles - 2);
    // first.bin takes the first of the 4096 places. The other 4095 go to the folder's files from 0
    // on, so the last is number 4094, /many/f04094.
    EXPECT_EQ(seen.files.back().remotePath, name);
    EXPECT_EQ(seen.pastTheLast, ResultInvalidArgument);
}

TEST(TallyWhileAJobRuns, IsBusyUntilTheFinalNotification) {
    TempDir root, dest;
    WriteFile(root / "a.txt", "a");
    // The same name at the destination, together with OverwriteAsk, makes the job stop and ask.
    // That holds it in a known state while the slots are tried.
    WriteFile(dest / "a.txt", "the user's own");
    TestServer server = TestServer::Pyftpd(root.path());
    HostManager manager;
    ftpman::MessageWindow window;
    const DownloadOptions options{FolderTree, OptionKeepTally, 0, OverwriteAsk};
    ASSERT_EQ(manager->StartDownload(window.Handle(), &options, server.Host().c_str(),
                                     Wide(dest.path()).c_str(), kMessage),
              ResultOk);
    // The job waits for the answer to its question: it runs until then.
    ftpman::HostMessage m;
    while (window.WaitFor(&m, 60s) && m.kind != ftpman::HostMessage::ReplaceQuestion) {
    }
    // The loop also ends if no message comes for 60 s; without a question pending, the busy
    // answers below would prove nothing.
    ASSERT_EQ(m.kind, ftpman::HostMessage::ReplaceQuestion);
    JobTally tally;
    UncopiedFile file;
    EXPECT_EQ(manager->GetJobTally(&tally), ResultBusy);
    EXPECT_EQ(CountsOf(tally), Counts{});
    EXPECT_EQ(manager->GetUncopiedFile(0, &file), ResultBusy);
    // The argument is checked before the state: a null pointer is refused as such even while the
    // job runs.
    EXPECT_EQ(manager->GetJobTally(nullptr), ResultInvalidArgument);
    window.Answer(m.message, ReplaceYes);
    // The ReplaceNo is for further questions, and there are none: the site has one file, and its
    // question has just been answered with yes.
    PumpAll(window, dest.path(), ReplaceNo);
    EXPECT_EQ(manager->GetJobTally(&tally), ResultOk);
    // The yes let the file replace the one there: 1 listed, 1 copied, nothing named.
    EXPECT_EQ(CountsOf(tally), (Counts{ResultOk, 1, 1, 0, 0, 0, 0, 0, 0}));
}

// The bounded record on its own: counted past the bound, named up to it,
// and nothing named without naming.
TEST(UncopiedFilesRecord, CountsExactlyAndNamesUpToTheBound) {
    for (bool naming : {false, true}) {
        SCOPED_TRACE(naming ? "naming" : "counting only");
        UncopiedFiles files;
        files.SetNaming(naming);
        // 4106 files, the even ones not placed and the odd ones not fetched: 2053 of each, which
        // is 4096 / 2 + 5.
        for (std::uint32_t i = 0; i < MaxNamedUncopiedFiles + 10; ++i)
            files.Add(i % 2 ? UncopiedNotFetched : UncopiedNotPlaced, ResultDownloadFailed,
                      Wide("/f" + std::to_string(i)), u"local", u"why");
        // Adds to the count alone, with no path to name: the total becomes 4106 + 7 = 4113, or
        // 4096 + 17.
        files.AddUnnamed(UncopiedNotReached, 7);
        EXPECT_EQ(files.Count(UncopiedNotFetched), MaxNamedUncopiedFiles / 2 + 5);
        EXPECT_EQ(files.Count(UncopiedNotPlaced), MaxNamedUncopiedFiles / 2 + 5);
        EXPECT_EQ(files.Count(UncopiedNotReached), 7u);
        EXPECT_EQ(files.Total(), MaxNamedUncopiedFiles + 17);
        const std::size_t named = naming ? std::size_t(MaxNamedUncopiedFiles) : 0;
        ASSERT_EQ(files.Named().size(), named);
        // Named and unnamed together make the total: 4113 - 4096 = 17 with naming, and 4113
        // without it.
        EXPECT_EQ(files.Unnamed(), files.Total() - named);
        if (naming) {
            // The paths count from 0, so the 4096th and last to be named is /f4095; later files do
            // not push out earlier ones.
            EXPECT_EQ(Narrow(files.Named().back().remotePath.c_str()), "/f4095");
        }
    }
}

}  // namespace
