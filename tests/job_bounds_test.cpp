// A job that meets one of its bounds on listed entries ends with its own
// result and says why, before anything is fetched: the bound on one listing
// as the library ships it, the bound on all listings lowered for the test.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "ftpman/message_window.h"
#include "module/ftp_man.h"
#include "platform/strings.h"
#include "support/library_host.h"
#include "support/test_files.h"
#include "support/test_servers.h"

namespace {

using namespace std::chrono_literals;

constexpr UINT kMessage = 0x8404;
// No option flags and no type mask. OverwriteAlways matters here, since PumpJob answers no replace
// question and a job that asked one would be left waiting.
const DownloadOptions kAll = {FolderTree, 0, 0, OverwriteAlways};

struct Outcome {
    std::vector<Notification> notifications;
    std::vector<std::string> reasons;  // the FailureReason notices, in UTF-8
};

// Sorts the window's messages into two lists, so that the notifications can be compared as one
// exact sequence while the reason texts are checked apart. Returns after the final notification,
// or with what has come so far when time runs out.
Outcome PumpJob(ftpman::MessageWindow& window) {
    Outcome outcome;
    // One deadline for the whole job: each wait below gets what is left of the 120 s, so a steady
    // trickle of messages cannot stretch it.
    auto deadline = std::chrono::steady_clock::now() + 120s;
    ftpman::HostMessage m;
    while (window.WaitFor(&m, std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now()))) {
        EXPECT_EQ(m.message, kMessage);
        if (m.kind == ftpman::HostMessage::FailureReason)
            outcome.reasons.push_back(platform::Utf8FromWide(m.reason));
        if (m.kind != ftpman::HostMessage::Notification) continue;
        outcome.notifications.push_back({m.wParam, m.lParam});
        if (IsFinalNotification(m.wParam)) break;
    }
    return outcome;
}

// The whole sequence a job may send when it fails during the walk. Compared for equality, it also
// shows that no file's notification came between connecting and failing.
const std::vector<Notification> kFailedBeforeFetching = {
    {NotifyStarted, 0}, {NotifyConnected, 0}, {NotifyFailed, 0}};

TEST(JobBounds, AFolderListingMoreThanTheBoundEndsTheJob) {
    TempDir root, dest;
    // The folder on disk stays empty; the fault makes the listing. With the bound at 1000000, as
    // the reason below quotes it, the server is asked for 1000010 entries.
    TestServer server = TestServer::Pyftpd(
        root.path(), {"dense-listing=" + std::to_string(MaxEntriesPerListing + 10)});
    IFtpMan* manager = LoadedExport()();
    ASSERT_NE(manager, nullptr);
    ftpman::MessageWindow window;
    ASSERT_EQ(manager->StartDownload(window.Handle(), &kAll, server.Host().c_str(),
                                     platform::WideFromUtf8(dest.path()).c_str(), kMessage),
              ResultOk);
    Outcome outcome = PumpJob(window);
    EXPECT_EQ(outcome.notifications, kFailedBeforeFetching);
    EXPECT_EQ(manager->GetLastResult(), ResultListingTooLarge);
    // Comparing with a list of one also checks that the reason is told once.
    EXPECT_EQ(outcome.reasons, std::vector<std::string>{
        "The listing of / holds more than 1000000 entries, the most one folder may list."});
    EXPECT_TRUE(NamesIn(dest.path()).empty());
    manager->Release();
}

TEST(JobBounds, ASiteListingMoreThanTheBoundInAllEndsTheJob) {
    TempDir root, dest;
    for (const char* folder : {"one", "two", "three"})
        for (const char* file : {"a.jpg", "b.jpg", "c.jpg"})
            WriteFile(root / (std::string(folder) + "/" + file), "x");
    TestServer server = TestServer::Pyftpd(root.path());
    struct Case {
        // The bound is inclusive: the site has 3 + 3 * 3 = 12 entries, so 12 lets the job through
        // and 11 stops it.
        std::uint64_t inTotal;
        ResultCode result;
        std::size_t reasons;
    } cases[] = {
        {12, ResultOk, 0},  // 3 folders at the root and 3 files in each
        {11, ResultTooManyEntries, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inTotal);
        // Made directly and not through the export, because the test needs the class's own
        // collector to lower the bound, and does so before the job starts.
        auto* manager = new CFtpMan();
        manager->collector.bounds.entriesInTotal = c.inTotal;
        ftpman::MessageWindow window;
        TempDir job;
        ASSERT_EQ(manager->StartDownload(window.Handle(), &kAll, server.Host().c_str(),
                                         platform::WideFromUtf8(job.path()).c_str(), kMessage),
                  ResultOk);
        Outcome outcome = PumpJob(window);
        ASSERT_FALSE(outcome.notifications.empty());
        EXPECT_EQ(outcome.notifications.back().code,
                  c.result == ResultOk ? NotifyFinished : NotifyFailed);
        EXPECT_EQ(manager->GetLastResult(), c.result);
        // Asserted, as reasons[0] is read below.
        ASSERT_EQ(outcome.reasons.size(), c.reasons);
        if (c.result != ResultOk) {
            EXPECT_EQ(outcome.notifications, kFailedBeforeFetching);
            // rfind with position 0 tests for a prefix, so whichever folder the walk had reached
            // may follow the slash.
            EXPECT_EQ(outcome.reasons[0].rfind("The site lists more than 11 entries, the most one "
                                               "job may list; the walk stopped in /", 0),
                      0u)
                << outcome.reasons[0];
            EXPECT_TRUE(NamesIn(job.path()).empty());
        } else {
            // Folders count as names here: 3 folders and 9 files.
            EXPECT_EQ(NamesIn(job.path()).size(), 12u);
        }
        manager->Release();
    }
}

}  // namespace
