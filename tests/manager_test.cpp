// The whole system through its one export, as a host meets it: requests,
// notifications, results, cancellation and release, against real servers.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/strings.h"
#include "support/library_host.h"
#include "support/test_files.h"
#include "support/test_servers.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Sequence = std::vector<Notification>;

WString Wide(const std::string& text) { return platform::WideFromUtf8(text); }

// With no flags set, the zero mask holds nothing back: the whole tree is taken, and files already
// there are replaced without a question.
const DownloadOptions kAll = {FolderTree, 0, 0, OverwriteAlways};

// Each test gets its own fixture, so its own manager, window, source tree and empty destination.
// The tree holds four files in two folders, and the progress figures below rest on that count:
// adding a file here changes the steps of 25.
class ManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test calls through a
        // null manager.
        ASSERT_NE(m_.manager, nullptr);
        // The files are 1000, 2000 and 3000 bytes long, so one file's content placed under
        // another's name shows in the comparison.
        for (int i = 1; i <= 3; ++i)
            WriteFile(root_ / ("photos/p" + std::to_string(i) + ".jpg"), std::string(1000 * i, 'p'));
        WriteFile(root_ / "scan.pdf", "%PDF-1.4");
        // This is 2011-05-23 23:30 UTC, half an hour before midnight: a time shifted an hour
        // forward would put the file under 24 May in the test that sorts by day.
        SetFileTime(root_ / "scan.pdf", 1306193400);
    }

    // Hands the result back unchecked, so that a test can expect a refusal as well as a start. The
    // wide destination made here is gone once the call returns, and `options` may be a temporary
    // of the caller's, while the job runs on after both.
    ResultCode Start(const TestServer& server, const DownloadOptions& options = kAll) {
        return m_->StartDownload(window_.Handle(), &options, server.Host().c_str(),
                                 Wide(dest_.path()).c_str(), kMessage);
    }

    // Only the codes, for sequences whose percentages the test does not fix.
    static std::vector<WPARAM> Codes(const Sequence& s) {
        std::vector<WPARAM> codes;
        for (const Notification& n : s) codes.push_back(n.code);
        return codes;
    }

    // The number the window's messages carry; the test of refused requests checks it on the
    // failure reasons too.
    static constexpr UINT kMessage = 0x8123;
    HostManager m_;
    ftpman::MessageWindow window_;
    TempDir root_, dest_;
};

}  // namespace

TEST_F(ManagerTest, DownloadsTheTreeAndReportsEachStep) {
    TestServer server = TestServer::Pyftpd(root_.path());
    ASSERT_EQ(Start(server), ResultOk);
    Sequence s = PumpUntilFinal(window_, 30s);
    // The whole sequence is compared, so a missing, doubled or late step fails. The files hold
    // 1000, 2000, 3000 and 8 bytes, yet each moves the figure by 25: progress counts files, not
    // bytes.
    EXPECT_EQ(s, (Sequence{{NotifyStarted, 0}, {NotifyConnected, 0}, {NotifyProgress, 25},
                           {NotifyProgress, 50}, {NotifyProgress, 75}, {NotifyProgress, 100},
                           {NotifyFinished, 100}}));
    EXPECT_EQ(m_->GetLastResult(), ResultOk);
    EXPECT_EQ(ReadFile(dest_ / "photos/p3.jpg"), std::string(3000, 'p'));
    // The placed file carries the server's time, not the time of the download.
    EXPECT_EQ(LastWriteSeconds(dest_ / "scan.pdf"), 1306193400);
}

TEST_F(ManagerTest, MirrorsAListOnlySiteAndANewerOnlyRunFetchesNothingAgain) {
    TestServer server = TestServer::Vsftpd(root_.path());
    // Without the chroot, "/" would be the root of the machine instead of the test's folder, and
    // the walk would go over all of it.
    if (!server.Chrooted()) GTEST_SKIP() << "a walk from / needs the chrooted server (root)";
    ASSERT_EQ(Start(server), ResultOk);
    EXPECT_EQ(Codes(PumpUntilFinal(window_, 30s)),
              (std::vector<WPARAM>{NotifyStarted, NotifyConnected, NotifyProgress, NotifyProgress,
                                   NotifyProgress, NotifyProgress, NotifyFinished}));
    EXPECT_EQ(ReadFile(dest_ / "photos/p2.jpg"), std::string(2000, 'p'));

    // The second run meets the files the first one placed. It relies on their having been given
    // times that do not make the server's copies look newer.
    const DownloadOptions newer = {FolderTree, 0, 0, OverwriteIfNewer};
    ASSERT_EQ(Start(server, newer), ResultOk);
    // Files that are left alone report no progress, so the job goes from connected straight to
    // finished, still with 100.
    EXPECT_EQ(PumpUntilFinal(window_, 30s),
              (Sequence{{NotifyStarted, 0}, {NotifyConnected, 0}, {NotifyFinished, 100}}));
}

// A name listed many times in one folder is fetched once, and the file the
// job placed is not asked about as if it were the user's.
TEST_F(ManagerTest, ANameListedManyTimesIsFetchedOnceAndNeverAskedAbout) {
    // Each fault makes the server repeat a name in its listing. The second case also turns MLSD
    // off, so that the same repeats come through the LIST format.
    struct Case {
        const char* what;
        std::vector<std::string> faults;
    } cases[] = {
        {"a file, in MLSD", {"repeat-name=scan.pdf:50"}},
        {"a file, in LIST", {"repeat-name=scan.pdf:50", "no-mlsd"}},
        {"a folder", {"repeat-name=photos:20"}},
    };
    for (const Case& c : cases) {
        // Run over one connection and over four, since files fetched ahead on other connections
        // must not bring a repeated name back in.
        for (std::uint32_t connections : {1u, 4u}) {
            SCOPED_TRACE(std::string(c.what) + ", connections " + std::to_string(connections));
            TempDir dest, logDir;
            const std::string log = logDir / "server.log";
            TestServer server = TestServer::Pyftpd(root_.path(), c.faults, log);
            // The connection count travels in the upper part of the flags. OverwriteAsk is what
            // would expose a repeat: the destination starts empty, so a question could only be
            // about a file this job placed itself.
            const DownloadOptions options = {FolderTree, connections << OptionConnectionsShift, 0,
                                             OverwriteAsk};
            ASSERT_EQ(m_->StartDownload(window_.Handle(), &options, server.Host().c_str(),
                                        Wide(dest.path()).c_str(), kMessage),
                      ResultOk);
            size_t questions = 0;
            WPARAM final = 0;
            ftpman::HostMessage m;
            // Written out here so that questions can be counted and answered along the way. The 60
            // seconds apply to each message, not the whole job; if they run out, `final` stays 0
            // and the check below fails.
            while (final == 0 && window_.WaitFor(&m, 60s)) {
                if (m.kind == ftpman::HostMessage::ReplaceQuestion) {
                    ++questions;
                    window_.Answer(m, ReplaceNo);
                }
                if (m.kind == ftpman::HostMessage::Notification && IsFinalNotification(m.wParam))
                    final = m.wParam;
            }
            EXPECT_EQ(final, WPARAM(NotifyFinished));
            EXPECT_EQ(questions, 0u);
            // Stopped before its log is read, so that no command is still being added.
            server.Stop();
            std::map<std::string, int> fetches;
            for (const LoggedCommand& logged : LoggedCommands(log))
                if (logged.command == "RETR") ++fetches[logged.argument];
            // Comparing whole maps catches a file never fetched as well as one fetched twice. Were
            // repeats followed, scan.pdf would count 50, or each photo 20 in the folder case.
            EXPECT_EQ(fetches, (std::map<std::string, int>{{"/photos/p1.jpg", 1},
                                                           {"/photos/p2.jpg", 1},
                                                           {"/photos/p3.jpg", 1},
                                                           {"/scan.pdf", 1}}));
            EXPECT_EQ(ReadFile(dest / "scan.pdf"), "%PDF-1.4");
        }
    }
}

TEST_F(ManagerTest, RefusedRequestsPostNothing) {
    TestServer server = TestServer::Pyftpd(root_.path());
    // The table below keeps bare pointers into these strings, so they have to stay alive and
    // unchanged until the loop is done.
    WString host = server.Host(), dest = Wide(dest_.path());
    // A regular file stands where a folder is needed, so making "sub" below it fails whatever
    // rights the test runs with, root included.
    const std::string underAFile = root_ / "scan.pdf/sub";
    const WString wideUnderAFile = Wide(underAFile);
    struct Case {
        const char* what;
        const DownloadOptions* options;
        const WCHAR* host;
        const WCHAR* destination;
        ResultCode expected;
        const char* reason;  // what the window is told, before StartDownload returns
    };
    // The value 3 lies just past the accepted modes. 0xFFFFFFFF would be -1 if read as a signed
    // number, and a check of the upper bound alone would let it through.
    DownloadOptions badFolder = {3, 0, 0, 0}, badOverwrite = {0, 0, 0, 3},
                    hugeFolder = {0xFFFFFFFF, 0, 0, 0}, hugeOverwrite = {0, 0, 0, 0xFFFFFFFF};
    const std::string notAFolder = "cannot make the folder " + underAFile + ": Not a directory";
    const Case cases[] = {
        {"no options", nullptr, host.c_str(), dest.c_str(), ResultInvalidArgument, ""},
        {"no host", &kAll, nullptr, dest.c_str(), ResultInvalidArgument, ""},
        {"no destination", &kAll, host.c_str(), nullptr, ResultInvalidArgument, ""},
        {"folder mode 3", &badFolder, host.c_str(), dest.c_str(), ResultInvalidArgument, ""},
        {"overwrite mode 3", &badOverwrite, host.c_str(), dest.c_str(), ResultInvalidArgument, ""},
        {"folder mode ~0", &hugeFolder, host.c_str(), dest.c_str(), ResultInvalidArgument, ""},
        {"overwrite mode ~0", &hugeOverwrite, host.c_str(), dest.c_str(), ResultInvalidArgument,
         ""},
        {"empty destination", &kAll, host.c_str(), WS(""), ResultDestinationUnavailable, ""},
        {"destination below a file", &kAll, host.c_str(), wideUnderAFile.c_str(),
         ResultDestinationNotWritable, notAFolder.c_str()},
    };
    // The cases share one manager, so each also shows that the refusal before it left no job
    // behind: otherwise the answer would be ResultBusy.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(m_->StartDownload(window_.Handle(), c.options, c.host, c.destination, kMessage),
                  c.expected);
        EXPECT_EQ(m_->GetLastResult(), c.expected);
        ftpman::HostMessage m;
        std::vector<std::string> told;
        // TryGet does not wait, so a reason has to be in the queue by the time StartDownload
        // returns.
        while (window_.TryGet(&m)) {
            EXPECT_EQ(m.kind, ftpman::HostMessage::FailureReason);
            EXPECT_EQ(m.message, kMessage);
            told.push_back(platform::Utf8FromWide(m.reason));
        }
        // An empty reason in the table means that no message is expected at all, not a message
        // with empty text.
        const std::vector<std::string> expected =
            *c.reason ? std::vector<std::string>{c.reason} : std::vector<std::string>{};
        EXPECT_EQ(told, expected);
    }
    ftpman::HostMessage m;
    // Waits a moment for anything posted late from another thread; the loop above would have
    // missed it.
    EXPECT_FALSE(window_.WaitFor(&m, 200ms));
    // With no job running there is nothing to cancel, and Cancel says so.
    EXPECT_FALSE(m_->Cancel());
}

// No window is given, so the tally is the only place where the reason can be read. The host needs
// no server behind it, since the destination is refused before any connection matters.
TEST_F(ManagerTest, ARefusedDestinationLeavesItsReasonInTheTally) {
    const std::string underAFile = root_ / "scan.pdf/sub";
    DownloadOptions options = kAll;
    options.optionFlags |= OptionKeepTally;
    EXPECT_EQ(m_->StartDownload(nullptr, &options, WS("127.0.0.1:1"), Wide(underAFile).c_str(),
                                kMessage),
              ResultDestinationNotWritable);
    JobTally tally;
    ASSERT_EQ(m_->GetJobTally(&tally), ResultOk);
    EXPECT_EQ(tally.result, ResultDestinationNotWritable);
    EXPECT_EQ(tally.listed, 0u);
    EXPECT_EQ(platform::Utf8FromWide(tally.failureReason),
              "cannot make the folder " + underAFile + ": Not a directory");

    // The same refusal without the flag. The tally kept a moment ago must not be handed out again:
    // it belongs to the latest request, not to the last one that kept it.
    EXPECT_EQ(m_->StartDownload(nullptr, &kAll, WS("127.0.0.1:1"), Wide(underAFile).c_str(),
                                kMessage),
              ResultDestinationNotWritable);
    EXPECT_EQ(m_->GetJobTally(&tally), ResultNotAskedFor) << "a request that did not ask for it";
}

TEST_F(ManagerTest, AllFlagsWithAnEmptyMaskTakeNothing) {
    TestServer server = TestServer::Pyftpd(root_.path());
    // Every flag bit is set while the mask is zero, so no file can match. That is no error: the
    // job connects, takes nothing and finishes at 100.
    DownloadOptions options = {FolderTree, 0xFFFFFFFF, 0, OverwriteAsk};
    ASSERT_EQ(Start(server, options), ResultOk);
    EXPECT_EQ(PumpUntilFinal(window_, 30s),
              (Sequence{{NotifyStarted, 0}, {NotifyConnected, 0}, {NotifyFinished, 100}}));
    EXPECT_EQ(m_->GetLastResult(), ResultOk);
    EXPECT_TRUE(std::filesystem::is_empty(dest_.path()));
}

TEST_F(ManagerTest, AConnectFailureEndsTheJob) {
    WString host = UnknownHost();
    // Connecting is part of the job, not of the request, so StartDownload still answers ResultOk
    // and the failure arrives later as a notification.
    ASSERT_EQ(m_->StartDownload(window_.Handle(), &kAll, host.c_str(), Wide(dest_.path()).c_str(),
                                kMessage),
              ResultOk);
    // NotifyConnected is absent, which tells a host that the job failed before it reached the
    // server.
    EXPECT_EQ(PumpUntilFinal(window_, 30s), (Sequence{{NotifyStarted, 0}, {NotifyFailed, 0}}));
    EXPECT_EQ(m_->GetLastResult(), ResultConnectFailed);
}

TEST_F(ManagerTest, AListingErrorFailsTheJobAndNothingIsDownloaded) {
    TestServer server = TestServer::Pyftpd(root_.path(), {"fail-list=/photos"});
    ASSERT_EQ(Start(server), ResultOk);
    EXPECT_EQ(PumpUntilFinal(window_, 30s),
              (Sequence{{NotifyStarted, 0}, {NotifyConnected, 0}, {NotifyFailed, 0}}));
    // A listing error is reported as the base minus the error's number, which keeps it apart from
    // the library's own codes.
    EXPECT_EQ(m_->GetLastResult(), InternetResultBase - 12003);
    // scan.pdf lies in the root, whose listing succeeded, yet it is not fetched either: no
    // transfer starts until the whole tree has been listed.
    EXPECT_TRUE(std::filesystem::is_empty(dest_.path()));
}

TEST_F(ManagerTest, AFailedLastEntryFailsTheJob) {
    // The only file is reset twice: the reconnect's retry fails as well.
    TempDir root;
    // One MiB, reset at the half both times, so that each attempt breaks off with part of the file
    // already received.
    WriteFile(root / "big.bin", std::string(1 << 20, 'b'));
    TestServer server = TestServer::Pyftpd(root.path(), {"reset-at=big.bin:0.5:2"});
    ASSERT_EQ(Start(server), ResultOk);
    EXPECT_EQ(PumpUntilFinal(window_, 60s),
              (Sequence{{NotifyStarted, 0}, {NotifyConnected, 0}, {NotifyFailed, 0}}));
    EXPECT_EQ(m_->GetLastResult(), ResultDownloadFailed);
    // The half that did arrive must not be left under the file's final name.
    EXPECT_FALSE(std::filesystem::exists(dest_ / "big.bin"));
}

// With several connections too: the files fetched ahead of the one being
// placed are neither placed nor left behind.
TEST_F(ManagerTest, CancelWhileDownloadingKeepsWhatWasPlaced) {
    TempDir root;
    // Twenty files make each worth 5 percent. At 20000 bytes a second one takes about 0.2 seconds,
    // so a single connection needs some 4 seconds and the cancel comes well before the end.
    for (int i = 0; i < 20; ++i) WriteFile(root / ("f" + std::to_string(i) + ".bin"), std::string(4000, 'x'));
    TestServer server = TestServer::Pyftpd(root.path(), {"throttle=20000"});
    for (std::uint32_t connections : {1u, 4u}) {
        SCOPED_TRACE(connections);
        TempDir dest;
        const DownloadOptions options = {FolderTree, connections << OptionConnectionsShift, 0,
                                         OverwriteAlways};
        auto start = [&] {
            return m_->StartDownload(window_.Handle(), &options, server.Host().c_str(),
                                     Wide(dest.path()).c_str(), kMessage);
        };
        ASSERT_EQ(start(), ResultOk);

        // A second request while the job runs is refused and changes nothing else.
        EXPECT_EQ(start(), ResultBusy);
        // The refusal replaces the running job's last result, until the next progress step stores
        // its own.
        EXPECT_EQ(m_->GetLastResult(), ResultBusy);

        Sequence s;
        ftpman::HostMessage m;
        while (window_.WaitFor(&m, 30s) && m.wParam != NotifyProgress) s.push_back({m.wParam, m.lParam});
        // The loop stops at the first progress without keeping it, so it is added here; the
        // sequence would otherwise lack the step the later checks build on.
        s.push_back({m.wParam, m.lParam});
        EXPECT_EQ(m_->GetLastResult(), ResultOk);  // the progress stored 0 over -20
        EXPECT_TRUE(m_->Cancel());
        EXPECT_EQ(m_->GetLastResult(), ResultCancelled);

        Sequence rest = PumpUntilFinal(window_, 5s);
        s.insert(s.end(), rest.begin(), rest.end());
        // Started, connected, one progress and the final one are the least there can be; more
        // progress may slip in before the cancel takes hold.
        ASSERT_GE(s.size(), 4u);
        EXPECT_EQ(s.back().code, NotifyCancelled);
        // The cancellation repeats the percentage of the notification before it rather than
        // falling back to 0.
        EXPECT_EQ(s.back().percent, s[s.size() - 2].percent);
        EXPECT_LT(s.back().percent, 100);
        // Ties the last figure to the disk: at 15 percent exactly 3 names may be there. A leftover
        // of a file fetched ahead or cut short would raise the count.
        EXPECT_EQ(NamesIn(dest.path()).size(), size_t(s.back().percent / 5));
    }
}

TEST_F(ManagerTest, CancelWhileTheConnectIsBlockedEndsTheJobAtOnce) {
    TempDir root;
    TestServer silent = TestServer::Pyftpd(root.path(), {"never-greet"});
    ASSERT_EQ(Start(silent), ResultOk);
    // Gives the job time to reach the server and block there, waiting for a greeting that never
    // comes.
    std::this_thread::sleep_for(200ms);
    auto start = Clock::now();
    EXPECT_TRUE(m_->Cancel());
    // The bound shows that Cancel breaks the blocked wait instead of sitting out a timeout.
    EXPECT_LT(Clock::now() - start, 5s);
    EXPECT_EQ(m_->GetLastResult(), ResultCancelled);
    EXPECT_EQ(PumpUntilFinal(window_, 1s), (Sequence{{NotifyStarted, 0}, {NotifyCancelled, 0}}));
}

// A transfer that stops and hangs, on the job's own connection or on one of
// the pool's, would hold the job for good: Cancel closes them all.
TEST_F(ManagerTest, CancelEndsATransferStalledOnAnyConnection) {
    TempDir root;
    // Forty files of 256 KiB, ten to a folder, are enough work for all eight connections to get
    // transfers.
    for (int i = 0; i < 40; ++i)
        WriteFile(root / ("d" + std::to_string(i % 4) + "/f" + std::to_string(i) + ".bin"),
                  std::string(256 * 1024, char('a' + i % 26)));
    // With one connection the job's own stalls; with eight it is the second, which belongs to the
    // pool.
    const std::pair<std::uint32_t, int> cases[] = {{1, 1}, {8, 2}};  // connections, the stalled
    for (const auto& [connections, stalled] : cases) {
        SCOPED_TRACE(connections);
        TempDir logDir, dest;
        const std::string log = logDir / "log";
        TestServer server =
            TestServer::Pyftpd(root.path(), {"stall-retr=" + std::to_string(stalled)}, log);
        const DownloadOptions options = {FolderTree, connections << OptionConnectionsShift, 0,
                                         OverwriteAlways};
        ASSERT_EQ(m_->StartDownload(window_.Handle(), &options, server.Host().c_str(),
                                    Wide(dest.path()).c_str(), kMessage),
                  ResultOk);
        const std::string mark = std::to_string(stalled) + " stalled ";
        // Polls the server's log until it notes the stall, so that the cancel meets a hanging
        // transfer and not one still moving.
        for (auto until = Clock::now() + 30s;
             Clock::now() < until && ReadFile(log).find(mark) == std::string::npos;)
            std::this_thread::sleep_for(20ms);
        // Without a stall the rest would pass and prove nothing, so the test ends here.
        ASSERT_NE(ReadFile(log).find(mark), std::string::npos) << "no transfer stalled";
        const auto start = Clock::now();
        EXPECT_TRUE(m_->Cancel());
        EXPECT_LT(Clock::now() - start, 5s);
        EXPECT_EQ(m_->GetLastResult(), ResultCancelled);
        EXPECT_EQ(Codes(PumpUntilFinal(window_, 5s)).back(), WPARAM(NotifyCancelled));
    }
}

TEST_F(ManagerTest, ANewJobCanStartFromTheFinalNotification) {
    TestServer server = TestServer::Pyftpd(root_.path());
    ASSERT_EQ(Start(server), ResultOk);
    ASSERT_EQ(Codes(PumpUntilFinal(window_, 30s)).back(), WPARAM(NotifyFinished));
    // Asked for right after the final notification was read, with no pause: a manager still busy
    // at that point would answer ResultBusy.
    ASSERT_EQ(Start(server, {FolderByDay, 0, 0, OverwriteAlways}), ResultOk);
    Sequence second = PumpUntilFinal(window_, 30s);
    // The first message read now is the new job's own start, so nothing of the first job came
    // after its final notification.
    EXPECT_EQ(second.front(), (Notification{NotifyStarted, 0}));
    EXPECT_EQ(second.back(), (Notification{NotifyFinished, 100}));
    // The file's day is 23 May 2011. The test accepts year, month and day in any of three orders,
    // as it does not fix the date format.
    EXPECT_TRUE(std::filesystem::exists(dest_ / "20110523/scan.pdf") ||
                std::filesystem::exists(dest_ / "05232011/scan.pdf") ||
                std::filesystem::exists(dest_ / "23052011/scan.pdf"));
}

TEST_F(ManagerTest, TwoManagersRunJobsSideBySide) {
    TestServer server = TestServer::Pyftpd(root_.path(), {"throttle=100000"});
    HostManager other;
    ftpman::MessageWindow otherWindow;
    TempDir otherDest;
    ASSERT_EQ(Start(server), ResultOk);
    // A single manager would answer ResultBusy here; a second one has its own job. The other
    // window and message number keep the two jobs' notifications apart.
    ASSERT_EQ(other->StartDownload(otherWindow.Handle(), &kAll, server.Host().c_str(),
                                   Wide(otherDest.path()).c_str(), 7),
              ResultOk);
    EXPECT_EQ(Codes(PumpUntilFinal(window_, 60s)).back(), WPARAM(NotifyFinished));
    EXPECT_EQ(Codes(PumpUntilFinal(otherWindow, 60s)).back(), WPARAM(NotifyFinished));
    EXPECT_EQ(ReadFile(dest_ / "photos/p2.jpg"), ReadFile(otherDest / "photos/p2.jpg"));
}

TEST_F(ManagerTest, ReleaseWhileAJobRunsCancelsIt) {
    TempDir root;
    WriteFile(root / "slow.bin", std::string(1 << 20, 's'));
    TestServer server = TestServer::Pyftpd(root.path(), {"throttle=50000"});
    ASSERT_EQ(Start(server), ResultOk);
    // Lets the transfer get under way, so that Release has a running job to end.
    std::this_thread::sleep_for(500ms);
    auto start = Clock::now();
    m_->Release();
    // The pointer is of no use after Release, so the holder is emptied to keep the fixture from
    // going through it again.
    m_.manager = nullptr;
    // The transfer goes on for 20 s: the cancel cuts it, not its end.
    EXPECT_LT(Clock::now() - start, 5s);
    // The window outlives the manager, so the job's last notification can still be read from it
    // after the release.
    EXPECT_EQ(Codes(PumpUntilFinal(window_, 2s)).back(), WPARAM(NotifyCancelled));
    EXPECT_FALSE(std::filesystem::exists(dest_ / "slow.bin"));
}

TEST_F(ManagerTest, OpenFtpFolderRefusesMissingAndQuotedHosts) {
    EXPECT_FALSE(m_->OpenFtpFolder(nullptr));
    EXPECT_EQ(m_->GetLastResult(), ResultInvalidArgument);
    // A host with quotes inside is refused with the same code as a null one.
    EXPECT_FALSE(m_->OpenFtpFolder(WS("host\" --evil \"")));
    EXPECT_EQ(m_->GetLastResult(), ResultInvalidArgument);
}
