// What a host may do at any moment, through the one export: share one window
// between jobs, answer their questions in any order, refuse questions before
// a cancel, cancel while the job reconnects, destroy the manager from a
// handler on the job's thread. Every case checks that each job posts exactly
// one final notification and that no file is replaced without its own yes.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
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

const char* const kNames[] = {"a.jpg", "b.jpg"};
const std::string kOwn = "the user's own";

std::string Downloaded(const std::string& name) { return "downloaded " + name; }

// Everything one job sent to the window.
struct JobSeen {
    std::vector<WPARAM> codes;           // its notifications, in order
    std::vector<std::string> questions;  // the paths it asked about, in order

    size_t Finals() const {
        size_t finals = 0;
        for (WPARAM code : codes) finals += IsFinalNotification(code);
        return finals;
    }
};

// Started first, one final notification, last.
void ExpectOneWholeJob(const JobSeen& job, WPARAM final) {
    ASSERT_FALSE(job.codes.empty());
    EXPECT_EQ(job.codes.front(), WPARAM(NotifyStarted));
    EXPECT_EQ(job.Finals(), 1u);
    EXPECT_EQ(job.codes.back(), final);
}

// A site of two files; destinations that hold the user's own copy of both.
// Each with one connection and with four.
class HostContract : public ::testing::TestWithParam<std::uint32_t> {
protected:
    HostContract() {
        for (const char* name : kNames) WriteFile(root_ / name, Downloaded(name));
    }

    static void HoldOwnCopies(const TempDir& dest) {
        for (const char* name : kNames) WriteFile(dest / name, kOwn);
    }

    ResultCode Start(IFtpMan* manager, const TestServer& server, const TempDir& dest,
                     UINT message, std::uint32_t overwriteMode = OverwriteAsk) {
        const DownloadOptions options = {FolderTree, GetParam() << OptionConnectionsShift, 0,
                                         overwriteMode};
        return manager->StartDownload(window_.Handle(), &options, server.Host().c_str(),
                                      platform::WideFromUtf8(dest.path()).c_str(), message);
    }

    // Takes one message into `seen`; the question it asks, if it is one.
    static void Record(const ftpman::HostMessage& m, std::map<UINT, JobSeen>& seen) {
        if (m.kind == ftpman::HostMessage::Notification) seen[m.message].codes.push_back(m.wParam);
        if (m.kind == ftpman::HostMessage::ReplaceQuestion)
            seen[m.message].questions.push_back(platform::Utf8FromWide(m.path));
    }

    // Pumps until every job in `seen` has posted its final notification,
    // handing each question to `answer` (its message and its place in its
    // job's questions, 0 first).
    template <class Answerer>
    void PumpUntilFinals(std::map<UINT, JobSeen>& seen, Answerer answer) {
        auto allEnded = [&] {
            for (const auto& [message, job] : seen)
                if (job.Finals() == 0) return false;
            return true;
        };
        ftpman::HostMessage m;
        while (!allEnded() && window_.WaitFor(&m, 60s)) {
            Record(m, seen);
            if (m.kind == ftpman::HostMessage::ReplaceQuestion)
                answer(m, seen[m.message].questions.size() - 1);
        }
    }

    // Nothing more arrives: no job posts after its final notification.
    void ExpectQuiet() {
        ftpman::HostMessage m;
        EXPECT_FALSE(window_.WaitFor(&m, 300ms)) << "a message after the final notifications";
    }

    TempDir root_;
    ftpman::MessageWindow window_;
};

TEST_P(HostContract, TwoJobsOnOneWindowGetTheirOwnAnswersInAnyOrder) {
    TestServer server = TestServer::Pyftpd(root_.path());
    TempDir destA, destB;
    HoldOwnCopies(destA);
    HoldOwnCopies(destB);
    HostManager a, b;
    constexpr UINT kA = 0x8201, kB = 0x8202;
    ASSERT_EQ(Start(a.manager, server, destA, kA), ResultOk);
    ASSERT_EQ(Start(b.manager, server, destB, kB), ResultOk);

    // A: yes to all at once. B: no, then yes.
    auto answerFor = [&](UINT job, size_t nth) {
        if (job == kA) return nth == 0 ? ReplaceYesToAll : ReplaceNo;
        return nth == 1 ? ReplaceYes : ReplaceNo;
    };
    std::map<UINT, JobSeen> seen = {{kA, {}}, {kB, {}}};

    // Each job's first question is held until the other job has asked too;
    // then the later one is answered first.
    std::vector<ftpman::HostMessage> open;
    ftpman::HostMessage m;
    while (open.size() < 2 && window_.WaitFor(&m, 60s)) {
        Record(m, seen);
        if (m.kind == ftpman::HostMessage::ReplaceQuestion) open.push_back(m);
    }
    ASSERT_EQ(open.size(), 2u);
    ASSERT_NE(open[0].message, open[1].message) << "one question from each job";
    window_.Answer(open[1].message, answerFor(open[1].message, 0));
    window_.Answer(open[0].message, answerFor(open[0].message, 0));
    PumpUntilFinals(seen, [&](const ftpman::HostMessage& question, size_t nth) {
        window_.Answer(question.message, answerFor(question.message, nth));
    });

    for (auto& [message, dest] : {std::pair<UINT, TempDir*>{kA, &destA}, {kB, &destB}}) {
        SCOPED_TRACE(message == kA ? "job A" : "job B");
        const JobSeen& job = seen[message];
        ExpectOneWholeJob(job, NotifyFinished);
        for (const std::string& path : job.questions)
            EXPECT_EQ(path.rfind(dest->path() + "/", 0), 0u) << path << " asked under another job";
    }
    EXPECT_EQ(a->GetLastResult(), ResultOk);
    EXPECT_EQ(b->GetLastResult(), ResultOk);

    ASSERT_EQ(seen[kA].questions.size(), 1u) << "yes to all answered A's second file";
    for (const char* name : kNames) EXPECT_EQ(ReadFile(destA / name), Downloaded(name));
    ASSERT_EQ(seen[kB].questions.size(), 2u) << "A's yes to all is not B's";
    EXPECT_EQ(ReadFile(seen[kB].questions[0]), kOwn);
    const std::string second = seen[kB].questions[1];
    EXPECT_EQ(ReadFile(second), Downloaded(second.substr(second.rfind('/') + 1)));
    ExpectQuiet();
}

TEST_P(HostContract, RemembersAnAnswerForOneJobOnly) {
    TestServer server = TestServer::Pyftpd(root_.path());
    HostManager manager;
    constexpr UINT kMessage = 0x8203;
    struct Job {
        const char* what;
        std::optional<ReplaceAnswer> beforeStart;
        bool refuseFirst;                    // RefuseQuestions at the first question
        std::vector<ReplaceAnswer> replies;  // otherwise, by question
        size_t questions;
        size_t replaced;
    };
    // One after another on one manager, one window and one message number.
    const Job jobs[] = {
        {"refused at its first question: no for both files", {}, true, {}, 1, 0},
        {"the next job asks again; yes to all for the rest of it", {}, false,
         {ReplaceYesToAll}, 1, 2},
        {"yes to all held for that job only", {}, false, {ReplaceNo, ReplaceYes}, 2, 1},
        {"yes to all given before the start", ReplaceYesToAll, false, {}, 0, 2},
        {"and not for the job after it", {}, false, {ReplaceNoToAll}, 1, 0},
    };
    for (const Job& job : jobs) {
        SCOPED_TRACE(job.what);
        TempDir dest;
        HoldOwnCopies(dest);
        if (job.beforeStart) window_.Answer(kMessage, *job.beforeStart);
        ASSERT_EQ(Start(manager.manager, server, dest, kMessage), ResultOk);
        std::map<UINT, JobSeen> seen = {{kMessage, {}}};
        std::vector<ReplaceAnswer> given;
        PumpUntilFinals(seen, [&](const ftpman::HostMessage& question, size_t nth) {
            if (job.refuseFirst) return window_.RefuseQuestions();
            given.push_back(nth < job.replies.size() ? job.replies[nth] : ReplaceNo);
            window_.Answer(question.message, given.back());
        });
        const JobSeen& seenJob = seen[kMessage];
        ExpectOneWholeJob(seenJob, NotifyFinished);
        EXPECT_EQ(seenJob.questions.size(), job.questions);

        // A file asked about is replaced only after its own yes.
        for (size_t i = 0; i < given.size() && i < seenJob.questions.size(); ++i) {
            const bool yes = given[i] == ReplaceYes || given[i] == ReplaceYesToAll;
            EXPECT_EQ(ReadFile(seenJob.questions[i]) != kOwn, yes) << seenJob.questions[i];
        }
        size_t replaced = 0;
        for (const char* name : kNames) replaced += ReadFile(dest / name) == Downloaded(name);
        EXPECT_EQ(replaced, job.replaced);
    }
    ExpectQuiet();
}

// The user answers "yes to all" in a dialog that RefuseQuestions has
// answered already, once the job was cancelled: the answer speaks for no
// later job of that number, whether it comes before that job starts or while
// it asks.
TEST_P(HostContract, ALateAnswerToARefusedQuestionSpeaksForNoLaterJob) {
    TestServer server = TestServer::Pyftpd(root_.path());
    HostManager manager;
    constexpr UINT kMessage = 0x8205;
    for (bool whileTheNextAsks : {false, true}) {
        SCOPED_TRACE(whileTheNextAsks ? "while the next job asks" : "before the next job starts");
        TempDir first, second;
        HoldOwnCopies(first);
        HoldOwnCopies(second);

        ASSERT_EQ(Start(manager.manager, server, first, kMessage), ResultOk);
        std::map<UINT, JobSeen> seen = {{kMessage, {}}};
        ftpman::HostMessage stale;
        PumpUntilFinals(seen, [&](const ftpman::HostMessage& question, size_t) {
            stale = question;  // its dialog stays open
            window_.RefuseQuestions();
            manager->Cancel();
        });
        ASSERT_EQ(seen[kMessage].questions.size(), 1u);
        EXPECT_EQ(seen[kMessage].Finals(), 1u);
        if (!whileTheNextAsks) window_.Answer(stale, ReplaceYesToAll);

        ASSERT_EQ(Start(manager.manager, server, second, kMessage), ResultOk);
        seen = {{kMessage, {}}};
        PumpUntilFinals(seen, [&](const ftpman::HostMessage& question, size_t nth) {
            if (whileTheNextAsks && nth == 0) window_.Answer(stale, ReplaceYesToAll);
            window_.Answer(question, ReplaceNo);
        });
        ExpectOneWholeJob(seen[kMessage], NotifyFinished);
        EXPECT_EQ(seen[kMessage].questions.size(), 2u) << "the late yes to all answered for it";
        for (const char* name : kNames) EXPECT_EQ(ReadFile(second / name), kOwn) << name;
    }
    ExpectQuiet();
}

size_t Occurrences(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// The server's log tells when the one connection logs in again.
using HostContractOneConnection = HostContract;

TEST_P(HostContractOneConnection, CancelWhileTheJobReconnectsEndsItBeforeTheRetry) {
    TempDir root, dest, logDir;
    WriteFile(root / "big.bin", std::string(1 << 20, 'b'));
    WriteFile(dest / "big.bin", kOwn);
    const std::string log = logDir / "server.log";
    // The fetch is reset, the reconnect's login takes 3 s, a retry would stall.
    TestServer server = TestServer::Pyftpd(root.path(), {"reset-stall=big.bin:3"}, log);
    HostManager manager;
    constexpr UINT kMessage = 0x8204;
    ASSERT_EQ(Start(manager.manager, server, dest, kMessage, OverwriteAlways), ResultOk);

    const auto deadline = Clock::now() + 60s;
    while (Occurrences(ReadFile(log), "\n2 PASS") == 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    ASSERT_LT(Clock::now(), deadline) << "the job never reconnected";
    const auto cancelled = Clock::now();
    EXPECT_TRUE(manager->Cancel());
    EXPECT_LT(Clock::now() - cancelled, 9s) << "the retry ran and the Disconnect had to free it";
    EXPECT_EQ(manager->GetLastResult(), ResultCancelled);

    std::map<UINT, JobSeen> seen = {{kMessage, {}}};
    PumpUntilFinals(seen, [](const ftpman::HostMessage&, size_t) {});
    ExpectOneWholeJob(seen[kMessage], NotifyCancelled);
    EXPECT_EQ(Occurrences(ReadFile(log), "RETR /big.bin"), 1u) << "a retry after the cancel";
    EXPECT_EQ(ReadFile(dest / "big.bin"), kOwn);
    ExpectQuiet();
}

// A host window whose handler of one notification, run on the job's thread,
// destroys the manager there.
class DestroyingWindow final : public IHostWindow {
public:
    DestroyingWindow(IFtpMan* manager, WPARAM trigger, void (*destroy)(IFtpMan*))
        : manager_(manager), trigger_(trigger), destroy_(destroy) {}

    bool Post(UINT, WPARAM code, LPARAM) noexcept override {
        if (code == trigger_ && manager_ != nullptr) {
            IFtpMan* manager = manager_;
            manager_ = nullptr;
            destroy_(manager);
        }
        std::lock_guard<std::mutex> lock(mutex_);
        codes_.push_back(code);
        posted_.notify_all();
        return true;
    }
    ReplaceAnswer AskReplace(UINT, const WCHAR*) noexcept override { return ReplaceNo; }
    void ShowCopyError(UINT, const WCHAR*, const WCHAR*) noexcept override {}
    void ReportFileNotFetched(UINT, const WCHAR*, const WCHAR*, const WCHAR*) noexcept override {}
    void ShowFailureReason(UINT, const WCHAR*) noexcept override {}
    void ReportFilesCopied(UINT, std::uint32_t, std::uint32_t) noexcept override {}

    // Everything posted until a final notification and 300 ms beyond it.
    JobSeen WaitForFinalAndQuiet() {
        std::unique_lock<std::mutex> lock(mutex_);
        auto ended = [this] {
            for (WPARAM code : codes_)
                if (IsFinalNotification(code)) return true;
            return false;
        };
        if (posted_.wait_for(lock, 60s, ended)) posted_.wait_for(lock, 300ms, [] { return false; });
        return JobSeen{codes_, {}};
    }

private:
    IFtpMan* manager_;  // until the handler has destroyed it
    const WPARAM trigger_;
    void (*const destroy_)(IFtpMan*);
    std::mutex mutex_;
    std::condition_variable posted_;
    std::vector<WPARAM> codes_;
};

void Release(IFtpMan* manager) { manager->Release(); }
void DestroyOnly(IFtpMan* manager) { manager->DeletingDestructor(0); }
void DestroyAndFree(IFtpMan* manager) { manager->DeletingDestructor(1); }

TEST_P(HostContract, DestroyedFromAHandlerOnTheJobsThread) {
    TestServer server = TestServer::Pyftpd(root_.path());
    struct Case {
        const char* what;
        WPARAM trigger;
        void (*destroy)(IFtpMan*);
        WPARAM final;
    } cases[] = {
        {"Release at the start", NotifyStarted, Release, NotifyCancelled},
        {"slot 1, flags 0, at the start", NotifyStarted, DestroyOnly, NotifyCancelled},
        {"slot 1, flags 0, once connected", NotifyConnected, DestroyOnly, NotifyCancelled},
        {"slot 1, flags 1, at the first progress", NotifyProgress, DestroyAndFree,
         NotifyCancelled},
        {"Release at the final notification", NotifyFinished, Release, NotifyFinished},
        {"slot 1, flags 1, at the final notification", NotifyFinished, DestroyAndFree,
         NotifyFinished},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dest;
        IFtpMan* manager = LoadedExport()();
        ASSERT_NE(manager, nullptr);
        DestroyingWindow window(manager, c.trigger, c.destroy);
        const DownloadOptions options = {FolderTree, GetParam() << OptionConnectionsShift, 0,
                                         OverwriteAlways};
        // From here on the manager may be gone: the job frees it.
        ASSERT_EQ(manager->StartDownload(&window, &options, server.Host().c_str(),
                                         platform::WideFromUtf8(dest.path()).c_str(), 1),
                  ResultOk);
        ExpectOneWholeJob(window.WaitForFinalAndQuiet(), c.final);
    }
}

INSTANTIATE_TEST_SUITE_P(Connections, HostContract, ::testing::Values(1u, 4u));
INSTANTIATE_TEST_SUITE_P(Connections, HostContractOneConnection, ::testing::Values(1u));

}  // namespace
