// A job's progress in files and bytes (JobByteProgress), as the host's
// window hears it, against the test server: several connections, a big
// file in ranges, the faults that make a file come again.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "module/ftp_man.h"
#include "platform/strings.h"
#include "support/library_host.h"
#include "support/test_files.h"
#include "support/test_servers.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Files from 1 MiB on come in ranges of 256 KiB at the least.
const FetchTuning kSmallRanges{1 << 20, 256 << 10};
constexpr UINT kMessage = 0x8133;

// Small files in three folders, and a big one that repeats nowhere, so that
// a range sent from the start shows.
struct SiteFile {
    const char* path;
    std::string content;
};
std::vector<SiteFile> Site() {
    std::vector<SiteFile> files;
    for (const char* path : {"a.jpg", "c.jpg", "one/d.jpg", "one/two/e.jpg", "one/two/f.jpg"})
        files.push_back({path, std::string("content of ") + path});
    files.insert(files.begin() + 1, {"big.bin", PseudoRandomBytes(4 << 20, 11)});
    return files;
}
constexpr std::uint32_t kFolders = 3;  // the root, one, one/two

// The queue the job posts to, with every progress report kept as it came,
// and any report made while another was still being made counted.
class RecordingWindow final : public ftpman::ForwardingWindow {
public:
    explicit RecordingWindow(ftpman::MessageWindow& queue) : ForwardingWindow(queue) {}

    void ReportProgress(UINT message, const JobProgress& progress) noexcept override {
        if (inReport_.exchange(true)) overlapping_ = true;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            if (message == kMessage) reports_.push_back(progress);
        }
        inReport_ = false;
        ForwardingWindow::ReportProgress(message, progress);
    }

    std::vector<JobProgress> Reports() {
        std::lock_guard<std::mutex> hold(mutex_);
        return reports_;
    }
    bool Overlapped() const { return overlapping_; }

private:
    std::mutex mutex_;
    std::vector<JobProgress> reports_;
    std::atomic<bool> inReport_{false};
    std::atomic<bool> overlapping_{false};
};

struct JobRun {
    ResultCode result = ResultOk;
    std::vector<JobProgress> reports;
    std::vector<JobProgress> queued;  // the Progress messages the host took from the queue
    bool overlapped = false;
    double seconds = 0;
    std::string log;
};

// One job over a new server with `faults`, through StartDownloadWith with
// `flags`, or through StartDownload when `withSettings` is false.
JobRun RunJob(const TempDir& root, const std::vector<std::string>& faults, unsigned connections,
           std::uint32_t flags, bool withSettings = true) {
    TempDir dest, logDir;
    std::vector<std::string> counted = faults;
    counted.push_back("count-sent");
    TestServer server = TestServer::Pyftpd(root.path(), counted, logDir / "log");
    ftpman::MessageWindow queue;  // outlives the manager and its job
    RecordingWindow window(queue);
    auto* manager = new CFtpMan();
    manager->fetchTuning = kSmallRanges;
    const DownloadOptions options = {FolderTree, connections << OptionConnectionsShift, 0,
                                     OverwriteAlways};
    JobSettings settings{};
    settings.size = sizeof settings;
    settings.flags = flags;
    const WString destination = platform::WideFromUtf8(dest.path());
    const Clock::time_point start = Clock::now();
    const ResultCode started =
        withSettings ? manager->StartDownloadWith(&window, &options, server.Host().c_str(),
                                                  destination.c_str(), kMessage, &settings)
                     : manager->StartDownload(&window, &options, server.Host().c_str(),
                                              destination.c_str(), kMessage);
    EXPECT_EQ(started, ResultOk);
    JobRun run;
    ftpman::HostMessage m;
    while (started == ResultOk && queue.WaitFor(&m, 60s)) {
        if (m.kind == ftpman::HostMessage::Progress) run.queued.push_back(m.progress);
        if (m.kind == ftpman::HostMessage::Notification && IsFinalNotification(m.wParam)) break;
    }
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.result = manager->GetLastResult();
    manager->Release();
    run.reports = window.Reports();
    run.overlapped = window.Overlapped();
    run.log = ReadFile(logDir / "log");
    return run;
}

// Every count of `later` is at least that of `earlier`.
void ExpectNoStepBack(const JobProgress& earlier, const JobProgress& later) {
    EXPECT_LE(earlier.phase, later.phase);
    EXPECT_LE(earlier.foldersListed, later.foldersListed);
    EXPECT_LE(earlier.filesFound, later.filesFound);
    EXPECT_LE(earlier.filesDone, later.filesDone);
    EXPECT_LE(earlier.bytesDone, later.bytesDone);
    EXPECT_LE(earlier.bytesListed, later.bytesListed);
}

class JobProgressTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const SiteFile& file : Site()) {
            WriteFile(root_ / file.path, file.content);
            total_ += file.content.size();
        }
    }

    TempDir root_;
    std::uint64_t total_ = 0;
};

}  // namespace

// The reports go forward, each phase told as it begins, and end with every
// byte of every file: however often a file's bytes came, from the start or
// resumed, and over however many connections.
TEST_F(JobProgressTest, BytesEndAtTheListedSizeAndNeverGoBack) {
    struct Case {
        const char* label;
        std::vector<std::string> faults;
        unsigned connections;
        bool inRanges;  // whether big.bin comes in ranges
    };
    const Case cases[] = {
        {"one connection", {}, 1, false},
        {"four connections, big.bin in ranges", {}, 4, true},
        {"eight connections, the data slowed", {"throttle=2000000"}, 8, true},
        // The range that meets it is resumed after a reconnect.
        {"a reset in a range", {"reset-at=big.bin:0"}, 4, true},
        // Resumed after the part staged: its bytes are not counted twice.
        {"a reset late in the file, one connection", {"reset-at=big.bin:0.9"}, 1, false},
        // The ranges after the first come from the start: the file is
        // emptied and comes whole, its bytes counted once.
        {"REST taken, the file sent from its start", {"ignore-rest"}, 4, false},
        {"REST refused", {"refuse-rest=502"}, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const JobRun run = RunJob(root_, c.faults, c.connections, JobByteProgress);
        EXPECT_EQ(run.result, ResultOk);
        EXPECT_FALSE(run.overlapped) << "one report at a time";
        if (c.inRanges) {
            EXPECT_NE(run.log.find("REST "), std::string::npos) << "big.bin came in ranges";
        }
        ASSERT_GE(run.reports.size(), 4u) << "each phase's start and the fetching's end";

        std::vector<std::uint32_t> phases;
        for (size_t i = 0; i < run.reports.size(); ++i) {
            const JobProgress& report = run.reports[i];
            SCOPED_TRACE("report " + std::to_string(i));
            if (phases.empty() || phases.back() != report.phase) phases.push_back(report.phase);
            EXPECT_LE(report.bytesDone, report.bytesListed);
            EXPECT_LE(report.filesDone, report.filesFound);
            if (i > 0) ExpectNoStepBack(run.reports[i - 1], report);
        }
        EXPECT_EQ(phases, (std::vector<std::uint32_t>{PhaseConnecting, PhaseListing,
                                                      PhaseFetching}));
        const JobProgress& first = run.reports.front();
        EXPECT_EQ(first.bytesDone + first.filesFound + first.foldersListed, 0u);
        const JobProgress& last = run.reports.back();
        EXPECT_EQ(last.foldersListed, kFolders);
        EXPECT_EQ(last.filesFound, Site().size());
        EXPECT_EQ(last.filesDone, Site().size());
        EXPECT_EQ(last.bytesListed, total_);
        EXPECT_EQ(last.bytesDone, total_);
        // At most about ten a second, beside the four told at once.
        EXPECT_LE(double(run.reports.size()), 4 + 20 * run.seconds + 2);
        // The ready window hands the host the last counts of each phase.
        ASSERT_FALSE(run.queued.empty());
        EXPECT_EQ(run.queued.back().bytesDone, total_);
        EXPECT_EQ(run.queued.back().filesDone, Site().size());
    }
}

// A file that could not be had counts no more than it got; the counts still
// end with every file's turn taken.
TEST_F(JobProgressTest, AFileThatFailsLeavesItsBytesShort) {
    const JobRun run = RunJob(root_, {"short=big.bin:1000"}, 4, JobByteProgress);
    ASSERT_FALSE(run.reports.empty());
    const JobProgress& last = run.reports.back();
    EXPECT_EQ(last.phase, PhaseFetching);
    EXPECT_EQ(last.filesDone, Site().size());
    EXPECT_EQ(last.bytesListed, total_);
    EXPECT_LT(last.bytesDone, total_);
    EXPECT_GE(last.bytesDone, total_ - Site()[1].content.size());
}

// Reports come with the flag only: not without it, nor through the six slots.
TEST_F(JobProgressTest, ReportsOnlyWhenAskedFor) {
    struct Case {
        const char* label;
        std::uint32_t flags;
        bool withSettings;
        bool reported;
    };
    const Case cases[] = {
        {"the flag", JobByteProgress, true, true},
        {"settings without the flag", 0, true, false},
        {"StartDownload", 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const JobRun run = RunJob(root_, {}, 4, c.flags, c.withSettings);
        EXPECT_EQ(run.result, ResultOk);
        EXPECT_EQ(run.reports.empty(), !c.reported);
        EXPECT_EQ(run.queued.empty(), !c.reported);
    }
}
