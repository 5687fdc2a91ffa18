// Files fetched ahead of their turn: while the walk still lists folders, and
// a big file in ranges over several connections. What is fetched ahead is
// placed only after a walk that ended well, in list order; a walk that fails
// or a cancel leaves nothing at any local path and nothing staged.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "ftpman/message_window.h"
#include "module/ftp_man.h"
#include "platform/strings.h"
#include "support/test_files.h"
#include "support/test_servers.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr UINT kMessage = 0x8405;
constexpr unsigned kConnections = 8;

// Polls `done` until it holds or 30 s have passed.
bool Eventually(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// How many transfers of `path` the server's log holds, and from how many
// places in the file they started.
size_t TransfersOf(const std::string& log, const std::string& path) {
    size_t transfers = 0;
    for (const SentFile& sent : SentFiles(ReadFile(log))) transfers += sent.path == path;
    return transfers;
}

size_t RetrsOf(const std::string& log, const std::string& path) {
    size_t retrs = 0;
    for (const LoggedCommand& logged : LoggedCommands(log))
        retrs += logged.command == "RETR" && logged.argument == path;
    return retrs;
}

// Every entry of `folder`, however deep, hidden ones too.
std::vector<std::string> EverythingIn(const std::string& folder) {
    std::vector<std::string> found;
    for (auto& e : fs::recursive_directory_iterator(folder))
        found.push_back(fs::relative(e.path(), folder).string());
    return found;
}

// One job over `server`, run by a manager of the test's own, whose files
// from `rangedFrom` bytes on come in ranges.
class Job {
public:
    Job(const TestServer& server, const std::string& dest, std::uint64_t rangedFrom = 64u << 20)
        : manager_(new CFtpMan()) {
        manager_->fetchTuning = FetchTuning{rangedFrom, 256u << 10};
        const DownloadOptions options = {FolderTree, kConnections << OptionConnectionsShift, 0,
                                         OverwriteAlways};
        EXPECT_EQ(manager_->StartDownload(window_.Handle(), &options, server.Host().c_str(),
                                          platform::WideFromUtf8(dest).c_str(), kMessage),
                  ResultOk);
    }
    ~Job() { manager_->Release(); }

    // The notification codes that have come so far.
    const std::vector<WPARAM>& Arrived() {
        ftpman::HostMessage m;
        while (window_.TryGet(&m))
            if (m.kind == ftpman::HostMessage::Notification) codes_.push_back(m.wParam);
        return codes_;
    }
    bool Progressed() {
        for (WPARAM code : Arrived())
            if (code == NotifyProgress) return true;
        return false;
    }
    // The notifications up to the final one, and the job's result.
    ResultCode Finish() {
        ftpman::HostMessage m;
        while ((codes_.empty() || !IsFinalNotification(codes_.back())) && window_.WaitFor(&m, 60s))
            if (m.kind == ftpman::HostMessage::Notification) codes_.push_back(m.wParam);
        EXPECT_TRUE(!codes_.empty() && IsFinalNotification(codes_.back())) << "the job ended";
        return manager_->GetLastResult();
    }
    CFtpMan& Manager() { return *manager_; }

private:
    ftpman::MessageWindow window_;  // outlives the manager and its job
    CFtpMan* manager_;
    std::vector<WPARAM> codes_;
};

// A root of small files, and a folder whose listing the server answers late.
void WriteSlowSite(const TempDir& root) {
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"})
        WriteFile(root / name, std::string("content of ") + name);
    WriteFile(root / "slow/e.jpg", "content of slow/e.jpg");
}

TEST(FetchAhead, FilesFoundFirstAreFetchedWhileLaterFoldersAreListed) {
    TempDir root, dest, logDir;
    WriteSlowSite(root);
    TestServer server = TestServer::Pyftpd(root.path(), {"count-sent", "slow-list=/slow:3"},
                                           logDir / "log");
    Job job(server, dest.path());
    // The walk waits 3 s for /slow: the root's files come meanwhile, and
    // nothing is placed or told before the walk has ended.
    ASSERT_TRUE(Eventually([&] {
        for (const char* name : {"/a.jpg", "/b.jpg", "/c.jpg", "/d.jpg"})
            if (TransfersOf(logDir / "log", name) == 0) return false;
        return true;
    }));
    EXPECT_FALSE(job.Progressed()) << "placed before the walk ended";
    EXPECT_TRUE(EverythingIn(dest.path()).empty());
    EXPECT_EQ(job.Finish(), ResultOk);
    EXPECT_EQ(job.Arrived(), (std::vector<WPARAM>{NotifyStarted, NotifyConnected, NotifyProgress,
                                                  NotifyProgress, NotifyProgress, NotifyProgress,
                                                  NotifyProgress, NotifyFinished}));
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "slow/e.jpg"}) {
        EXPECT_TRUE(Holds(dest / name, std::string("content of ") + name)) << name;
        EXPECT_EQ(RetrsOf(logDir / "log", std::string("/") + name), 1u) << name;
    }
}

// Files fetched while the walk lists on, then a walk that does not end well.
TEST(FetchAhead, AWalkThatFailsOrIsCancelledPlacesNothingFetchedMeanwhile) {
    struct Case {
        const char* label;
        std::string fault;
        bool cancel;
        ResultCode result;
        WPARAM final;
    } cases[] = {
        // Walked after /slow: refused once the root's files have come.
        {"a later folder refused", "fail-list=/zz", false, InternetResultBase - 12003,
         NotifyFailed},
        {"a cancel while the walk waits", "", true, ResultCancelled, NotifyCancelled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir root, dest, logDir;
        WriteSlowSite(root);
        WriteFile(root / "zz/f.jpg", "content of zz/f.jpg");
        std::vector<std::string> faults = {"count-sent", "slow-list=/slow:2"};
        if (!c.fault.empty()) faults.push_back(c.fault);
        TestServer server = TestServer::Pyftpd(root.path(), faults, logDir / "log");
        Job job(server, dest.path());
        ASSERT_TRUE(Eventually([&] { return TransfersOf(logDir / "log", "/d.jpg") > 0; }));
        if (c.cancel) {
            EXPECT_TRUE(job.Manager().Cancel());
        }
        EXPECT_EQ(job.Finish(), c.result);
        EXPECT_EQ(job.Arrived(), (std::vector<WPARAM>{NotifyStarted, NotifyConnected, c.final}));
        EXPECT_TRUE(EverythingIn(dest.path()).empty()) << "placed or left staged";
    }
}

// A cancel while a big file comes in ranges: it ends at once, nothing is
// placed, and no part of the file is left staged.
TEST(FetchAhead, ACancelEndsABigFileInRanges) {
    TempDir root, dest, logDir;
    WriteFile(root / "big.bin", PseudoRandomBytes(4 << 20, 3));
    TestServer server =
        TestServer::Pyftpd(root.path(), {"throttle=100000"}, logDir / "log");
    Job job(server, dest.path(), /*rangedFrom=*/1 << 20);
    ASSERT_TRUE(Eventually([&] { return RetrsOf(logDir / "log", "/big.bin") >= 4; }))
        << "ranges under way";
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_TRUE(job.Manager().Cancel());
    EXPECT_EQ(job.Finish(), ResultCancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 10s) << "the job ended at once";
    EXPECT_EQ(job.Arrived(), (std::vector<WPARAM>{NotifyStarted, NotifyConnected, NotifyCancelled}));
    EXPECT_TRUE(EverythingIn(dest.path()).empty()) << "placed or left staged";
}

}  // namespace
