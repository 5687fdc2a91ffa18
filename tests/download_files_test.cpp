// The download loop against real FTP servers on loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <set>
#include <thread>

#include "download/download_files.h"
#include "download/fetch_file.h"
#include "ftpman/message_window.h"
#include "platform/files.h"
#include "platform/strings.h"
#include "support/file_time.h"
#include "support/scoped_env.h"
#include "support/staged_files.h"
#include "support/test_files.h"
#include "support/test_servers.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The number given to the loop in target.message. Run checks that progress and not-fetched notices
// come back carrying it.
constexpr UINT kMessage = 0x8400;
// A remote time with a fraction of a second: 2019-05-06 07:08:09.1234567 UTC.
constexpr std::uint64_t kRemoteTime = TicksFromUnix(1557126489) + 1234567;

WString Wide(const std::string& text) { return platform::WideFromUtf8(text); }

// Gives 0 when the time cannot be read, so a missing file fails the comparison with the expected
// stamp and needs no check of its own.
std::uint64_t LastWriteTime(const std::string& path) {
    FILETIME time{};
    return platform::GetLastWriteTime(Wide(path), &time) ? FileTimeToU64(time) : 0;
}

// The connection number of every RETR in a server log, by remote path, in order.
std::vector<std::pair<std::string, int>> Fetches(const std::string& log) {
    std::vector<std::pair<std::string, int>> fetches;
    for (const LoggedCommand& logged : LoggedCommands(log))
        if (logged.command == "RETR") fetches.emplace_back(logged.argument, logged.connection);
    return fetches;
}

// How many connections the fetches of `log` came over.
size_t ConnectionsFetchedOver(const std::string& log) {
    // A set, so several files over one connection count once: fetches on connections 1, 1 and 2
    // give 2.
    std::set<int> connections;
    for (const auto& fetch : Fetches(log)) connections.insert(fetch.second);
    return connections.size();
}

// One file the host was told could not be fetched.
struct NotFetched {
    std::string remote, local, cause;
};

// What the host saw of one run of the loop.
struct LoopRun {
    ResultCode result = 0;
    // The percentages in the order they arrived. Tests compare the whole sequence, so a missing,
    // doubled or swapped notice shows.
    std::vector<LPARAM> progress;
    std::vector<std::string> questions;
    std::vector<std::string> copyErrors;
    std::vector<NotFetched> notFetched;
    // Filled in by DownloadFiles on the loop's thread. Read it after Run has returned, when that
    // thread is done.
    DownloadReport report;
};

// A remote folder, a destination, a temporary folder of the test's own
// (TMPDIR, which the loop must never use), a host window and the file system
// the loop works on.
class DownloadLoop : public ::testing::Test {
protected:
    // The destination is deliberately not created: tests check that the loop makes it when a file
    // is placed and leaves it absent after a cancel. The tmp folder does exist, so a file dropped
    // there would be found by the check in Run.
    DownloadLoop() {
        fs::create_directories(dir / "tmp");
        fs::create_directories(remote);
        target.window = window.Handle();
        target.message = kMessage;
    }

    void Remote(const std::string& name, const std::string& content) {
        WriteFile(remote + "/" + name, content);
    }

    // An entry for the remote file `name`, placed at `local` below the
    // destination; listed with `size` bytes.
    DownloadEntry Entry(const std::string& name, const std::string& local,
                        std::uint64_t time = kRemoteTime, std::uint64_t size = 0) {
        DownloadEntry entry;
        entry.remotePath = Wide("/" + name);
        entry.localPath = Wide(dest + "/" + local);
        entry.remoteFindData = WIN32_FIND_DATAW{};
        // The copy brings no terminator; it relies on the find data having been zeroed just above,
        // and on the name being shorter than cFileName. For "sub/b.pdf" the remote path is
        // "/sub/b.pdf" while the find data holds "b.pdf" alone.
        WString fileName = Wide(fs::path(name).filename().string());
        std::copy(fileName.begin(), fileName.end(), entry.remoteFindData.cFileName);
        // The stamp comes from the caller and not from the remote file, which was written moments
        // ago. A placed file with this time therefore shows that the loop used the listing's time.
        entry.remoteFindData.ftLastWriteTime = U64ToFileTime(time);
        SetFileSize(&entry.remoteFindData, size);
        return entry;
    }

    // The host is kept because Run hands it to DownloadFiles next to the connected file system. A
    // failed ASSERT returns from this helper and not from the test that called it, so the test
    // goes on with the failure recorded.
    void Connect(const TestServer& server) {
        host = server.Host();
        ASSERT_EQ(fileSystem.Connect(host), ResultOk);
    }

    // Runs DownloadFiles on a thread of its own while this thread plays the
    // host: it collects the notifications and answers questions.
    LoopRun Run(const DownloadList& list, std::uint32_t overwriteMode = OverwriteAlways,
                ReplaceAnswer answer = ReplaceNo) {
        DownloadOptions options{FolderTree, 0, 0, overwriteMode};
        // Set before the loop's thread starts and declared ahead of the future, so it is still in
        // place when that thread ends.
        ScopedEnv tmpdir("TMPDIR", tempFolder.c_str());
        LoopRun run;
        // The async policy is needed: a deferred task would not start by itself, and wait_for
        // would never report it ready.
        auto loop = std::async(std::launch::async, [&] {
            return DownloadFiles(host, options, Wide(dest), list, &cancel, fileSystem, target,
                                 &run.report);
        });
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        for (;;) {
            // Sampled before the wait for a message. A notice posted just before the loop ended is
            // then still collected, because the pass that leaves has seen the end first and an
            // empty queue afterwards. The other way round, a notice arriving between the two steps
            // would be lost.
            bool ended = loop.wait_for(0s) == std::future_status::ready;
            ftpman::HostMessage message;
            if (!window.WaitFor(&message, 20ms)) {
                if (ended) break;
                // Reached when the queue has been quiet for 20 ms and the time is up. Setting the
                // flag and dropping the connection should free a stuck loop; the pass then
                // continues, because the thread uses locals of this function and has to end before
                // it returns.
                if (std::chrono::steady_clock::now() > deadline) {
                    ADD_FAILURE() << "the loop did not end";
                    cancel = 1;
                    fileSystem.Disconnect();
                }
                continue;
            }
            if (message.kind == ftpman::HostMessage::ReplaceQuestion) {
                run.questions.push_back(platform::Utf8FromWide(message.path));
                // AskReplace returns its answer to the loop, so the loop's thread cannot go on
                // with this file until the reply is given here.
                window.Answer(message.message, answer);
            } else if (message.kind == ftpman::HostMessage::CopyError) {
                run.copyErrors.push_back(platform::Utf8FromWide(message.path));
            } else if (message.kind == ftpman::HostMessage::FileNotFetched) {
                EXPECT_EQ(message.message, kMessage);
                run.notFetched.push_back({platform::Utf8FromWide(message.remotePath),
                                          platform::Utf8FromWide(message.path),
                                          platform::Utf8FromWide(message.reason)});
            } else {
                // What is none of the three kinds above has to be a progress notice; another
                // wParam fails the test.
                EXPECT_EQ(message.message, kMessage);
                EXPECT_EQ(message.wParam, WPARAM(NotifyProgress));
                run.progress.push_back(message.lParam);
            }
        }
        // Besides the result, get makes what the thread wrote to run.report visible here, and
        // rethrows an exception that escaped the loop.
        run.result = loop.get();
        EXPECT_EQ(NamesIn(dir / "tmp"), std::vector<std::string>{}) << "TMPDIR was used";
        // Holds after success, failure and cancel alike: no name containing ".ftpman" may remain
        // at the destination. The folder itself may be missing at this point, as after a cancelled
        // run.
        for (const std::string& name : NamesIn(dest))
            EXPECT_EQ(name.find(".ftpman"), std::string::npos) << "left behind: " << name;
        return run;
    }

    // Has to stay the first member: the paths below are built from it in declaration order, and it
    // is destroyed last, after the connection and the window.
    TempDir dir;
    const std::string remote = dir / "remote";
    const std::string dest = dir / "dest";
    const std::string log = dir / "server.log";
    // Not const, unlike its neighbours, because a test may point TMPDIR elsewhere before it calls
    // Run.
    std::string tempFolder = dir / "tmp";  // the loop's TMPDIR
    WString host;
    ftpman::MessageWindow window;
    NotifyTarget target;
    CFileSystemFtp fileSystem;
    // Run does not clear this flag, so once set it also holds for later runs in the same test. The
    // next test starts with a new fixture and a flag of 0.
    CancelFlag cancel{0};

};

TEST_F(DownloadLoop, EmptyListPostsNothing) {
    // With the flag set, ResultOk instead of ResultCancelled shows that an empty list is answered
    // before the flag counts. No server is needed either.
    cancel = 1;  // not even looked at
    LoopRun run = Run({});
    EXPECT_EQ(run.result, ResultOk);
    EXPECT_TRUE(run.progress.empty());
}

TEST_F(DownloadLoop, CancelledBeforeTheFirstEntry) {
    Remote("a.jpg", "a");
    TestServer server = TestServer::Pyftpd(remote, {}, log);
    Connect(server);
    cancel = 1;
    LoopRun run = Run({Entry("a.jpg", "a.jpg"), Entry("a.jpg", "b.jpg")});
    EXPECT_EQ(run.result, ResultCancelled);
    EXPECT_TRUE(run.progress.empty());
    // The connection was already up, so the empty log shows that the flag is checked before the
    // first request and not just after a file.
    EXPECT_TRUE(Fetches(log).empty());
    EXPECT_FALSE(fs::exists(dest));
}

// Connect is never called, so the host is empty and no entry can be fetched. Progress still moves
// on for failed entries, and b.jpg keeps its content although the mode is to overwrite: a file is
// replaced by a completed download or not at all.
TEST_F(DownloadLoop, WithoutAConnectionEveryEntryFails) {
    WriteFile(dest + "/b.jpg", "the user's own");
    LoopRun run = Run({Entry("a.jpg", "a.jpg"), Entry("b.jpg", "b.jpg"), Entry("c.jpg", "c.jpg")});
    EXPECT_EQ(run.result, ResultDownloadFailed);
    EXPECT_EQ(run.progress, (std::vector<LPARAM>{33, 66, 100}));
    EXPECT_EQ(NamesIn(dest), std::vector<std::string>{"b.jpg"});
    EXPECT_TRUE(Holds(dest + "/b.jpg", "the user's own"));
}

// Three files over each kind of server: fetched, stamped, placed in new folders.
class ThreeFiles : public DownloadLoop, public ::testing::WithParamInterface<bool> {};

TEST_P(ThreeFiles, PlacedWithTheirRemoteTimesAndProgress) {
    Remote("a.jpg", "first");
    Remote("sub/b.pdf", std::string(200000, 'b'));
    Remote("c.png", "third");
    TestServer server = GetParam() ? TestServer::Vsftpd(remote) : TestServer::Pyftpd(remote);
    Connect(server);
    // The three times differ so that a swapped stamp would show. FILETIME counts in units of 100
    // ns, so the second is one microsecond later than the first and the third two seconds later.
    // The local folders "sub/new" and "2019-05" have no remote counterpart: the placement follows
    // localPath, not the remote path.
    LoopRun run = Run({Entry("a.jpg", "a.jpg", kRemoteTime),
                       Entry("sub/b.pdf", "sub/new/b.pdf", kRemoteTime + 10),
                       Entry("c.png", "2019-05/c.png", kRemoteTime + 2 * kFileTimeTicksPerSecond)});
    EXPECT_EQ(run.result, ResultOk);
    EXPECT_EQ(run.progress, (std::vector<LPARAM>{33, 66, 100}));
    EXPECT_TRUE(Holds(dest + "/a.jpg", "first"));
    EXPECT_TRUE(Holds(dest + "/sub/new/b.pdf", std::string(200000, 'b')));
    EXPECT_TRUE(Holds(dest + "/2019-05/c.png", "third"));
    EXPECT_EQ(LastWriteTime(dest + "/a.jpg"), kRemoteTime);
    EXPECT_EQ(LastWriteTime(dest + "/sub/new/b.pdf"), kRemoteTime + 10);
    EXPECT_EQ(LastWriteTime(dest + "/2019-05/c.png"), kRemoteTime + 2 * kFileTimeTicksPerSecond);
    // NamesIn lists folders as well as files, at all depths, so this also rules out stray folders
    // next to the three files.
    EXPECT_EQ(NamesIn(dest), (std::vector<std::string>{"2019-05", "2019-05/c.png", "a.jpg", "sub",
                                                       "sub/new", "sub/new/b.pdf"}));
    EXPECT_TRUE(run.copyErrors.empty());
}

INSTANTIATE_TEST_SUITE_P(Servers, ThreeFiles, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Vsftpd" : "Pyftpd"; });

TEST_F(DownloadLoop, SevenEntriesProgressRoundsDown) {
    DownloadList list;
    for (int i = 0; i < 7; ++i) {
        Remote("f" + std::to_string(i), std::to_string(i));
        list.push_back(Entry("f" + std::to_string(i), "f" + std::to_string(i)));
    }
    TestServer server = TestServer::Pyftpd(remote);
    Connect(server);
    LoopRun run = Run(list);
    EXPECT_EQ(run.result, ResultOk);
    // Each value is computed from the count of finished entries, not by adding up steps: 300 / 7
    // is 42.86 and gives 42, 600 / 7 is 85.71 and gives 85. Adding 14 seven times would stop at
    // 98.
    EXPECT_EQ(run.progress, (std::vector<LPARAM>{14, 28, 42, 57, 71, 85, 100}));
    EXPECT_TRUE(Holds(dest + "/f6", "6"));
}

TEST_F(DownloadLoop, ExistingFileIsReplacedOnlyAfterYes) {
    Remote("a.jpg", "downloaded a");
    Remote("b.jpg", "downloaded b");
    WriteFile(dest + "/a.jpg", "the user's own a");
    WriteFile(dest + "/b.jpg", "the user's own b");
    TestServer server = TestServer::Pyftpd(remote);
    Connect(server);
    DownloadList list = {Entry("a.jpg", "a.jpg"), Entry("b.jpg", "b.jpg")};

    LoopRun declined = Run(list, OverwriteAsk, ReplaceNo);
    EXPECT_EQ(declined.result, ResultOk) << "a declined replacement changes no code";
    // One question for each file already there, in list order. A no to the first does not answer
    // for the second.
    EXPECT_EQ(declined.questions, (std::vector<std::string>{dest + "/a.jpg", dest + "/b.jpg"}));
    EXPECT_TRUE(Holds(dest + "/a.jpg", "the user's own a"));

    // The local copies were written during this test and are newer than the 2019 remote time, and
    // this mode asks about both. The declined run left them in place, so the same list can be used
    // again.
    LoopRun accepted = Run(list, OverwriteIfNewer, ReplaceYes);
    EXPECT_EQ(accepted.questions.size(), 2u);
    EXPECT_TRUE(Holds(dest + "/b.jpg", "downloaded b"));
    EXPECT_EQ(LastWriteTime(dest + "/b.jpg"), kRemoteTime);
}

// A window with nobody behind it to ask: the file stays and the host hears of it.
class NobodyToAsk final : public ftpman::ForwardingWindow {
public:
    explicit NobodyToAsk(ftpman::MessageWindow& queue) : ForwardingWindow(queue) {}
    // Overrides the question alone. The other notices still reach the queue that Run reads, which
    // is how the test sees the report and the progress.
    ReplaceAnswer AskReplace(UINT, const WCHAR*) noexcept override { return ReplaceNotAsked; }
};

TEST_F(DownloadLoop, AFileKeptBecauseNobodyCouldBeAskedIsReported) {
    Remote("a.jpg", "downloaded a");
    Remote("b.jpg", "downloaded b");
    WriteFile(dest + "/a.jpg", "the user's own a");
    TestServer server = TestServer::Pyftpd(remote);
    Connect(server);
    NobodyToAsk nobody(window);
    // The target holds a plain pointer, so the window has to outlive the call to Run.
    target.window = &nobody;
    // The answer passed to Run by default plays no part, since no question reaches its queue.
    // a.jpg exists and would need an answer; b.jpg does not and is copied without one.
    LoopRun run = Run({Entry("a.jpg", "a.jpg"), Entry("b.jpg", "b.jpg")}, OverwriteAsk);
    EXPECT_EQ(run.result, ResultOk) << "a kept file changes no code";
    ASSERT_EQ(run.notFetched.size(), 1u);
    EXPECT_EQ(run.notFetched[0].remote, "/a.jpg");
    EXPECT_EQ(run.notFetched[0].local, dest + "/a.jpg");
    EXPECT_EQ(run.notFetched[0].cause,
              "the file already there was kept: nobody could be asked whether to replace it");
    EXPECT_TRUE(Holds(dest + "/a.jpg", "the user's own a"));
    EXPECT_TRUE(Holds(dest + "/b.jpg", "downloaded b"));
    EXPECT_EQ(run.progress, (std::vector<LPARAM>{50, 100}));
}

// What is known before a fetch is decided before it: a local name the system
// cannot hold is not placed, and with "no to all" given ahead (to a host that
// takes the question ahead) a file there is kept; neither is fetched.
TEST_F(DownloadLoop, FilesDecidedBeforeTheirFetchAreNeverFetched) {
    Remote("a.jpg", "downloaded a");
    Remote("b.jpg", "downloaded b");
    Remote("c.jpg", "downloaded c");
    WriteFile(dest + "/a.jpg", "the user's own a");
    TestServer server = TestServer::Pyftpd(remote, {}, log);
    Connect(server);
    DownloadEntry unholdable = Entry("c.jpg", "c.jpg");
    unholdable.refusal = Refusal{Refusal::Kind::NotPlaced,
                                 WS("a name holding \"/\" cannot stand in a local folder")};
    const DownloadList list = {Entry("a.jpg", "a.jpg"), Entry("b.jpg", "b.jpg"), unholdable};
    target.answersAhead = true;
    window.Post(kMessage, NotifyStarted, 0);
    window.Answer(kMessage, ReplaceNoToAll);
    ftpman::HostMessage started;
    ASSERT_TRUE(window.TryGet(&started));

    LoopRun run = Run(list, OverwriteAsk);
    EXPECT_EQ(run.result, ResultOk);
    EXPECT_EQ(run.questions, std::vector<std::string>{});
    EXPECT_EQ(run.copyErrors, std::vector<std::string>{dest + "/c.jpg"});
    EXPECT_TRUE(Holds(dest + "/a.jpg", "the user's own a"));
    EXPECT_TRUE(Holds(dest + "/b.jpg", "downloaded b"));
    EXPECT_FALSE(fs::exists(dest + "/c.jpg"));
    const std::string commands = ReadFile(log);
    EXPECT_EQ(commands.find("RETR /a.jpg"), std::string::npos) << commands;
    EXPECT_EQ(commands.find("RETR /c.jpg"), std::string::npos) << commands;
    EXPECT_NE(commands.find("RETR /b.jpg"), std::string::npos) << commands;
    EXPECT_EQ(run.report.copied, 1u);
    EXPECT_EQ(run.report.uncopied.Count(UncopiedKept), 1u);
    EXPECT_EQ(run.report.uncopied.Count(UncopiedNotPlaced), 1u);
    EXPECT_EQ(run.progress, (std::vector<LPARAM>{33, 66, 100}));
}

TEST_F(DownloadLoop, RunningResultIsThatOfTheLastEntry) {
    Remote("a.jpg", "a");
    Remote("c.jpg", "c");
    TestServer server = TestServer::Pyftpd(remote, {}, log);
    Connect(server);
    struct Case {
        const char* name;
        DownloadList list;
        ResultCode result;
    } cases[] = {
        {"missing in the middle",
         {Entry("a.jpg", "a.jpg"), Entry("gone.jpg", "gone.jpg"), Entry("c.jpg", "c.jpg")},
         ResultOk},
        {"missing at the end",
         {Entry("a.jpg", "a.jpg"), Entry("c.jpg", "c.jpg"), Entry("gone.jpg", "gone.jpg")},
         ResultDownloadFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both cases expect the same two names, so files left from the first would hide a failure
        // in the second.
        fs::remove_all(dest);
        LoopRun run = Run(c.list);
        EXPECT_EQ(run.result, c.result);
        EXPECT_EQ(run.progress, (std::vector<LPARAM>{33, 66, 100}));
        EXPECT_EQ(NamesIn(dest), (std::vector<std::string>{"a.jpg", "c.jpg"}));
        EXPECT_TRUE(run.copyErrors.empty());
    }
    // The log covers both runs, so a single connection number means that neither the missing file
    // nor the end of a run led to a new connection.
    EXPECT_EQ(ConnectionsFetchedOver(log), 1u) << "a refused file is no reason to reconnect";
}

TEST_F(DownloadLoop, TheTemporaryFolderIsNeverUsed) {
    Remote("a.jpg", "a");
    TestServer server = TestServer::Pyftpd(remote, {}, log);
    Connect(server);
    // The folder does not exist, so an attempt to create a file in TMPDIR would fail and show up
    // as a file not fetched. The check in Run still looks at dir/tmp and could not notice it here.
    tempFolder = dir / "no/such/folder";
    LoopRun run = Run({Entry("a.jpg", "a.jpg"), Entry("a.jpg", "b.jpg")});
    EXPECT_EQ(run.result, ResultOk);
    EXPECT_TRUE(run.notFetched.empty());
    // The same remote file listed twice counts twice, since the report counts placed entries.
    EXPECT_EQ(run.report.copied, 2u);
    EXPECT_EQ(NamesIn(dest), (std::vector<std::string>{"a.jpg", "b.jpg"}));
}

// A file that did not come whole is reported with its cause, and the result
// stays the last entry's; the host learns how many files were copied.
TEST_F(DownloadLoop, EveryFileNotFetchedIsReportedWithItsCause) {
    Remote("a.jpg", "a");
    Remote("locked.jpg", "locked");
    Remote("cut.jpg", std::string(4000, 'c'));
    Remote("c.jpg", "c");
    WriteFile(dest + "/cut.jpg", "the user's own");
    TestServer server = TestServer::Pyftpd(remote, {"refuse-retr=locked.jpg", "short=cut.jpg:1000"});
    Connect(server);
    // The listed sizes matter for cut.jpg: the server delivers 1000 bytes without an error, and
    // the difference from the listed 4000 is what gives the short transfer away. a.jpg and c.jpg
    // are listed with their true size of 1.
    LoopRun run = Run({Entry("a.jpg", "a.jpg", kRemoteTime, 1), Entry("gone.jpg", "gone.jpg"),
                       Entry("locked.jpg", "locked.jpg"), Entry("cut.jpg", "cut.jpg", kRemoteTime, 4000),
                       Entry("c.jpg", "c.jpg", kRemoteTime, 1)});
    EXPECT_EQ(run.result, ResultOk);
    EXPECT_EQ(run.progress, (std::vector<LPARAM>{20, 40, 60, 80, 100}));
    ASSERT_EQ(run.notFetched.size(), 3u);
    EXPECT_EQ(run.notFetched[0].remote, "/gone.jpg");
    EXPECT_EQ(run.notFetched[0].local, dest + "/gone.jpg");
    // rfind from position 0 tests for a prefix. The words after the code 550 are the server's own
    // and are left open; the next file is refused by the test server with a fixed text and can be
    // compared whole.
    EXPECT_EQ(run.notFetched[0].cause.rfind("the server refused the request (error 12003): 550 ", 0), 0u)
        << run.notFetched[0].cause;
    EXPECT_EQ(run.notFetched[1].cause, "the server refused the request (error 12003): "
                                       "550 locked.jpg: permission denied by the test server.");
    EXPECT_EQ(run.notFetched[2].remote, "/cut.jpg");
    EXPECT_EQ(run.notFetched[2].cause, "the transfer ended after 1000 of 4000 bytes");
    EXPECT_TRUE(Holds(dest + "/cut.jpg", "the user's own")) << "a short file replaces nothing";
    EXPECT_EQ(run.report.copied, 2u);
    // Three files failed, but the last entry succeeded, so there is no failing result to give a
    // reason for. The individual causes are in the notices alone.
    EXPECT_EQ(run.report.failureReason, WString());
    EXPECT_EQ(NamesIn(dest), (std::vector<std::string>{"a.jpg", "c.jpg", "cut.jpg"}));

    // More than listed is fine: the file may have grown since. A last entry
    // that fails makes the result, and tells why.
    LoopRun last = Run({Entry("cut.jpg", "grown.jpg", kRemoteTime, 999),
                        Entry("locked.jpg", "locked.jpg")});
    EXPECT_EQ(last.result, ResultDownloadFailed);
    // The fault still cuts the file at 1000 bytes, but it is listed with 999 here, so the size
    // check accepts it. With 4000 listed, the same bytes were refused above.
    EXPECT_TRUE(Holds(dest + "/grown.jpg", std::string(1000, 'c')));
    EXPECT_EQ(platform::Utf8FromWide(last.report.failureReason),
              "/locked.jpg: the server refused the request (error 12003): "
              "550 locked.jpg: permission denied by the test server.");
    // The count starts again with each run: grown.jpg is the one file copied here, and the two
    // from the first run are not included.
    EXPECT_EQ(last.report.copied, 1u);
}

// Files of a size that the reset and die faults cut in the middle.
constexpr size_t kLargeFile = 1024 * 1024;

TEST_F(DownloadLoop, ResetIsAnsweredByOneReconnectAndARetry) {
    Remote("a.jpg", "a");
    Remote("b.jpg", std::string(kLargeFile, 'b'));
    Remote("c.jpg", "c");
    TestServer server = TestServer::Pyftpd(remote, {"reset=b.jpg:1"}, log);
    Connect(server);
    LoopRun run = Run({Entry("a.jpg", "a.jpg"), Entry("b.jpg", "b.jpg"), Entry("c.jpg", "c.jpg")});
    EXPECT_EQ(run.result, ResultOk);
    EXPECT_EQ(run.progress, (std::vector<LPARAM>{33, 66, 100}));
    EXPECT_TRUE(Holds(dest + "/b.jpg", std::string(kLargeFile, 'b')));
    EXPECT_EQ(LastWriteTime(dest + "/b.jpg"), kRemoteTime);
    EXPECT_TRUE(Holds(dest + "/c.jpg", "c"));

    std::vector<std::pair<std::string, int>> fetches = Fetches(log);
    // Three entries make four requests: a.jpg, b.jpg until the reset, b.jpg again, c.jpg. The
    // checks below tie the first two to the old connection and the last two to the new one.
    ASSERT_EQ(fetches.size(), 4u);
    EXPECT_EQ(fetches[0].first, "/a.jpg");
    EXPECT_EQ(fetches[1], std::make_pair(std::string("/b.jpg"), fetches[0].second));
    EXPECT_EQ(fetches[2].first, "/b.jpg");
    EXPECT_GT(fetches[2].second, fetches[1].second) << "the retry runs on a new connection";
    EXPECT_EQ(fetches[3], std::make_pair(std::string("/c.jpg"), fetches[2].second))
        << "the next file comes over the new connection";
}

// The retry continues after the part only where the part can belong to the
// file: not when it is longer than the file was listed.
TEST_F(DownloadLoop, TheRetryContinuesOnlyAfterAPartNoLongerThanListed) {
    // Varied bytes make a continuation from the wrong offset visible. A file of one repeated
    // letter would look right however its parts were joined.
    const std::string content = PseudoRandomBytes(kLargeFile, 3);
    Remote("b.jpg", content);
    // As the listing has it: MDTM after the reconnect must agree.
    constexpr long long kSeconds = 1557126489;
    SetFileTime(remote + "/b.jpg", kSeconds);
    struct {
        const char* label;
        std::uint64_t listedSize;
        bool resumes;
    } cases[] = {
        {"listed with its size", kLargeFile, true},
        {"listed shorter than the part", 1000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A log for each case, named after the listed size as in "1000.log", keeps the first
        // case's transfers out of the second's count.
        const std::string caseLog = dir / (std::to_string(c.listedSize) + ".log");
        TestServer server =
            TestServer::Pyftpd(remote, {"reset-at=b.jpg:0.9", "count-sent"}, caseLog);
        Connect(server);
        LoopRun run = Run({Entry("b.jpg", "b.jpg", TicksFromUnix(kSeconds), c.listedSize)});
        EXPECT_EQ(run.result, ResultOk);
        EXPECT_TRUE(run.notFetched.empty());
        EXPECT_TRUE(Holds(dest + "/b.jpg", content));
        EXPECT_EQ(LastWriteTime(dest + "/b.jpg"), TicksFromUnix(kSeconds));
        // Two transfers are expected: the one the reset cut off and the retry.
        std::vector<SentFile> sent = SentFilesOnceLogged(caseLog, 2);
        ASSERT_EQ(sent.size(), 2u);
        if (c.resumes) {
            EXPECT_GT(sent[1].offset, 0u);
            // The retry sends exactly what was missing, neither a gap nor an overlap. If 900000
            // bytes had arrived, it would start at 900000 and send the remaining 148576. The exact
            // cut is not fixed, so the offset itself is merely checked to be above zero.
            EXPECT_EQ(sent[1].offset + sent[1].bytes, kLargeFile);
        } else {
            // A part longer than the listed 1000 bytes cannot be trusted to belong to the listed
            // file, so it is dropped and the whole file is sent again.
            EXPECT_EQ(sent[1].offset, 0u);
            EXPECT_EQ(sent[1].bytes, kLargeFile);
        }
    }
}

// The retry on its own: an empty part is fetched whole, without REST; a part
// that agrees with the file is continued after.
TEST_F(DownloadLoop, TheRetryAsksForTheRestOnlyAfterAPart) {
    const std::string content = PseudoRandomBytes(200000, 4);
    Remote("b.jpg", content);
    constexpr long long kSeconds = 1557126489;
    SetFileTime(remote + "/b.jpg", kSeconds);
    TestServer server = TestServer::Pyftpd(remote, {"count-sent"}, log);
    Connect(server);
    DownloadEntry entry = Entry("b.jpg", "b.jpg", TicksFromUnix(kSeconds), content.size());
    platform::StagingArea area(Wide(dest));
    for (size_t part : {size_t(0), size_t(1000)}) {
        SCOPED_TRACE(part);
        // The staged file is given the bytes a broken transfer would have left: none in the first
        // pass, the true first 1000 in the second.
        platform::StagedFile file = StageFile(area, dest + "/b.jpg", content.substr(0, part));
        ASSERT_TRUE(file.IsOpen());
        FetchOutcome outcome;
        // Setting the state by hand starts AdvanceFetch at the point after a reset, so the length
        // of the part is exact and no real fault has to be timed.
        outcome.state = FetchState::ResetPending;
        const WString host = server.Host();
        AdvanceFetch(FetchRoute{fileSystem, host, nullptr}, entry, file, &outcome);
        EXPECT_EQ(outcome.state, FetchState::Fetched) << platform::Utf8FromWide(outcome.cause);
        EXPECT_EQ(outcome.code, ResultOk);
        EXPECT_TRUE(StagedHolds(file, content));
    }
    std::vector<SentFile> sent = SentFilesOnceLogged(log, 2);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].offset, 0u);
    EXPECT_EQ(sent[0].bytes, content.size());
    // The second pass asks for bytes 1000 to the end, 199000 of the 200000, and the staged file
    // still has to hold the whole content afterwards.
    EXPECT_EQ(sent[1].offset, 1000u);
    EXPECT_EQ(sent[1].bytes, content.size() - 1000);
    // The leading space and the zero match a restart at offset 0; the "REST 1000" of the second
    // pass does not contain this text.
    EXPECT_EQ(ReadFile(log).find(" REST 0"), std::string::npos);
}

// A fault while the large middle file is fetched. The user's own copy of it
// stays whole, nothing partial is placed, and the loop goes on or ends as
// the fault asks: one reconnect at the most, and no entry after a fatal one.
TEST_F(DownloadLoop, FaultInTheMiddleFileReplacesNothing) {
    Remote("a.jpg", "a");
    Remote("b.jpg", std::string(kLargeFile, 'b'));
    Remote("c.jpg", "c");
    const std::string own = "the user's own";
    struct Case {
        const char* name;
        const char* fault;
        ResultCode result;
        // An entry that ends the loop posts no progress of its own, so the fatal cases stop at 33,
        // the value for a.jpg. The aborted transfer is an ordinary failure and counts on to 100.
        std::vector<LPARAM> progress;
        std::map<std::string, std::string> placed;  // the destination afterwards, name to content
        size_t connections;                         // that the fetches came over
        const char* cause;   // of the notice for b.jpg
        const char* reason;  // why the result is an error; "" for none
    } cases[] = {
        {"a second reset ends the loop", "reset-at=b.jpg:0.5:2", ResultDownloadFailed, {33},
         {{"a.jpg", "a"}, {"b.jpg", own}}, 2, "the server dropped the connection (error 12031)",
         "/b.jpg: the server dropped the connection (error 12031)"},
        {"an aborted transfer is no reset, and the last entry succeeds", "abort=b.jpg", ResultOk,
         {33, 66, 100}, {{"a.jpg", "a"}, {"b.jpg", own}, {"c.jpg", "c"}}, 1,
         "the server refused the request (error 12003): 426 Transfer aborted by the test server.",
         ""},
        {"after the server died the reconnect finds none", "die=b.jpg", ResultConnectFailed, {33},
         {{"a.jpg", "a"}, {"b.jpg", own}}, 1, "the server dropped the connection (error 12031)",
         "connecting again after the server dropped the connection failed: no connection could "
         "be made to the server (error 12029)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dest);
        WriteFile(dest + "/b.jpg", own);
        const std::string caseLog = dir / (std::string(c.fault) + ".log");
        // A new server for each case, since the fault may have used up or killed the last one.
        // Connect then also replaces the host that a reconnect would go to.
        TestServer server = TestServer::Pyftpd(remote, {c.fault}, caseLog);
        Connect(server);
        LoopRun run =
            Run({Entry("a.jpg", "a.jpg"), Entry("b.jpg", "b.jpg"), Entry("c.jpg", "c.jpg")});
        EXPECT_EQ(run.result, c.result);
        EXPECT_EQ(run.progress, c.progress);
        std::vector<std::string> names;
        // The map yields its names in sorted order, the order NamesIn is compared in. Comparing
        // the full list also shows that c.jpg was not placed where the loop had to stop.
        for (const auto& [name, content] : c.placed) {
            names.push_back(name);
            EXPECT_TRUE(Holds(dest + "/" + name, content));
        }
        EXPECT_EQ(NamesIn(dest), names);
        EXPECT_TRUE(run.copyErrors.empty());
        ASSERT_EQ(run.notFetched.size(), 1u);
        EXPECT_EQ(run.notFetched[0].remote, "/b.jpg");
        EXPECT_EQ(run.notFetched[0].cause, c.cause);
        // A refused connect names the address after the reason; its port varies.
        const std::string reason = c.reason;
        EXPECT_EQ(platform::Utf8FromWide(run.report.failureReason).substr(0, reason.size()),
                  reason);
        // An absent c.jpg could also mean a failed fetch. The log settles it: after a fatal fault
        // the file was not even requested.
        if (c.placed.count("c.jpg") == 0) {
            for (const auto& fetch : Fetches(caseLog)) EXPECT_NE(fetch.first, "/c.jpg");
        }
        // Two connections where the reconnect worked and the second reset hit the retry. One where
        // the abort left the connection usable, and one where the server was gone before a retry
        // could be sent.
        EXPECT_EQ(ConnectionsFetchedOver(caseLog), c.connections);
    }
}

TEST_F(DownloadLoop, CancelDuringASlowFetch) {
    Remote("slow.jpg", std::string(256 * 1024, 's'));
    Remote("c.jpg", "c");
    TestServer server = TestServer::Pyftpd(remote, {"throttle=8192"}, log);
    Connect(server);
    // The host's Cancel: the flag, then, after its wait, the connection dropped.
    std::thread host([this] {
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        // Waits until the server has logged the request, so that the cancel falls into a running
        // fetch and not before it. The deadline lets the thread go on to cancel even if no request
        // appears, so Run is not left waiting for it.
        while (Fetches(log).empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        std::this_thread::sleep_for(200ms);
        // The flag goes first. If the connection dropped while it was still 0, the loop could take
        // the error for a reset by the server and connect again.
        cancel = 1;
        fileSystem.Disconnect();
    });
    LoopRun run = Run({Entry("slow.jpg", "slow.jpg"), Entry("c.jpg", "c.jpg")});
    // Joined before the checks, because destroying a thread that is still joinable ends the
    // program.
    host.join();
    EXPECT_EQ(run.result, ResultCancelled);
    EXPECT_TRUE(run.progress.empty());
    EXPECT_FALSE(fs::exists(dest));
    // One request in all: the dropped connection led to no retry, and the second entry was not
    // begun.
    EXPECT_EQ(Fetches(log).size(), 1u);
}

}  // namespace
