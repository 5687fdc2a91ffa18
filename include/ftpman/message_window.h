// A ready host window: a thread-safe message queue that a host pumps from its
// own thread. The library posts to it without ever waiting; a question about
// replacing a file waits on the asking job's thread until the host answers it.
// Jobs that share the window are told apart by their message numbers: every
// question is answered as itself, or by its job's number, and what the window
// remembers of an answer belongs to one job. A job's NotifyStarted and its final
// notification bound that memory, so a host that wraps this window passes at
// least those through Post. Keep the window alive until the final
// notification of every job that uses it.
#ifndef FTPMAN_MESSAGE_WINDOW_H
#define FTPMAN_MESSAGE_WINDOW_H

#ifndef _WIN32

#include <fcntl.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>

#include "ftpman/ftpman.h"

namespace ftpman {

struct HostMessage {
    enum Kind { Notification, ReplaceQuestion, CopyError, FileNotFetched, FailureReason,
                FilesCopied, Progress };
    Kind kind = Notification;
    UINT message = 0;     // every kind: the job's message number
    WPARAM wParam = 0;    // Notification: Notify* code; FilesCopied: files copied
    LPARAM lParam = 0;    // Notification: percentage; FilesCopied: files listed
    std::uint64_t question = 0;  // ReplaceQuestion: which one, for Answer(question, ...)
    std::u16string path;  // ReplaceQuestion, CopyError, FileNotFetched: the local path
    std::u16string remotePath;  // FileNotFetched
    std::u16string reason;  // CopyError, FileNotFetched, FailureReason
    JobProgress progress{};  // Progress (JobByteProgress only)
};

// A window that hands every call on to another one. A host derives from it
// to change one call and keep the rest, such as dropping the progress
// notifications nothing shows.
class ForwardingWindow : public IHostWindow {
public:
    explicit ForwardingWindow(IHostWindow& next) : next_(next) {}

    bool Post(UINT message, WPARAM wParam, LPARAM lParam) noexcept override {
        return next_.Post(message, wParam, lParam);
    }
    ReplaceAnswer AskReplace(UINT message, const WCHAR* path) noexcept override {
        return next_.AskReplace(message, path);
    }
    void ShowCopyError(UINT message, const WCHAR* path, const WCHAR* reason) noexcept override {
        next_.ShowCopyError(message, path, reason);
    }
    void ReportFileNotFetched(UINT message, const WCHAR* remotePath, const WCHAR* localPath,
                              const WCHAR* cause) noexcept override {
        next_.ReportFileNotFetched(message, remotePath, localPath, cause);
    }
    void ShowFailureReason(UINT message, const WCHAR* reason) noexcept override {
        next_.ShowFailureReason(message, reason);
    }
    void ReportFilesCopied(UINT message, std::uint32_t copied,
                           std::uint32_t listed) noexcept override {
        next_.ReportFilesCopied(message, copied, listed);
    }
    void ReportProgress(UINT message, const JobProgress& progress) noexcept override {
        next_.ReportProgress(message, progress);
    }
    bool RefusesEveryReplace(UINT message) noexcept override {
        return next_.RefusesEveryReplace(message);
    }

protected:
    ~ForwardingWindow() = default;

private:
    IHostWindow& next_;
};

class MessageWindow final : public IHostWindow {
public:
    MessageWindow() : event_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~MessageWindow() {
        if (event_ >= 0) close(event_);
    }
    MessageWindow(const MessageWindow&) = delete;
    MessageWindow& operator=(const MessageWindow&) = delete;

    HWND Handle() { return this; }

    // Waits for the next message; blocks until one arrives.
    HostMessage Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        queued_.wait(lock, [this] { return !queue_.empty(); });
        return TakeLocked();
    }

    // Waits at most `timeout` for the next message; false when none came.
    bool WaitFor(HostMessage* out, std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!queued_.wait_for(lock, timeout, [this] { return !queue_.empty(); })) return false;
        *out = TakeLocked();
        return true;
    }

    // The next message if one is queued.
    bool TryGet(HostMessage* out) { return WaitFor(out, std::chrono::milliseconds(0)); }

    // A descriptor that polls readable while a message is queued.
    int Descriptor() const { return event_; }

    // Answers the question `asked`, a ReplaceQuestion taken from this window.
    // "Yes to all" and "no to all" also answer its job's later questions,
    // until the job's final notification passes through this window. An
    // answer to a question no longer open (RefuseQuestions answered it, and
    // its job may have ended) is dropped, "all" with it: a dialog left open
    // speaks for no later question and no later job.
    void Answer(const HostMessage& asked, ReplaceAnswer answer) {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto open = questions_.begin(); open != questions_.end(); ++open) {
            if ((*open)->number != asked.question) continue;
            RememberAllLocked((*open)->message, answer);
            CloseLocked(open, answer);
            return;
        }
    }

    // Answers for the job with `message` as a whole: "yes to all" and "no to
    // all" given before the job starts (once the previous job with that
    // number has ended) hold for the whole job. While questions of the job
    // are open it answers the oldest. A host answers a dialog by the question
    // instead: by number, an answer that comes after its question was closed
    // would speak for the job's later questions, or for the next job's.
    void Answer(UINT message, ReplaceAnswer answer) {
        std::lock_guard<std::mutex> lock(mutex_);
        RememberAllLocked(message, answer);
        for (auto open = questions_.begin(); open != questions_.end(); ++open) {
            if ((*open)->message != message) continue;
            CloseLocked(open, answer);
            return;
        }
    }

    // Answers "no" to every open question, and to every later question of
    // the jobs that have started on this window so far; a job that starts
    // afterwards asks as usual. Call it before Cancel, so that no job is held
    // by a question nobody will answer.
    void RefuseQuestions() {
        std::lock_guard<std::mutex> lock(mutex_);
        refusing_ = true;
        refusedThrough_ = starts_;
        for (Question* open : questions_) {
            open->answer = ReplaceNo;
            open->answered = true;
        }
        questions_.clear();
        replied_.notify_all();
    }

    bool Post(UINT message, WPARAM wParam, LPARAM lParam) noexcept override {
        try {
            HostMessage m;
            m.kind = HostMessage::Notification;
            m.message = message;
            m.wParam = wParam;
            m.lParam = lParam;
            std::lock_guard<std::mutex> lock(mutex_);
            NoteJobLocked(message, wParam);
            PushLocked(std::move(m));
            return true;
        } catch (...) {
            return false;
        }
    }

    ReplaceAnswer AskReplace(UINT message, const WCHAR* path) noexcept override {
        try {
            HostMessage m;
            m.kind = HostMessage::ReplaceQuestion;
            m.message = message;
            m.path = path;
            std::unique_lock<std::mutex> lock(mutex_);
            if (RefusedLocked(message)) return ReplaceNo;
            auto job = jobs_.find(message);
            if (job != jobs_.end() && job->second.all != ReplaceNo) return job->second.all;
            Question question{message, ++questionsAsked_};
            m.question = question.number;
            questions_.push_back(&question);
            try {
                PushLocked(std::move(m));
            } catch (...) {
                questions_.pop_back();
                throw;
            }
            replied_.wait(lock, [&question] { return question.answered; });
            return question.answer;
        } catch (...) {
            return ReplaceNotAsked;  // the question could not be queued
        }
    }

    // "No to all" given for the job, or RefuseQuestions covering it: every
    // later question would be answered no.
    bool RefusesEveryReplace(UINT message) noexcept override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (RefusedLocked(message)) return true;
        auto job = jobs_.find(message);
        return job != jobs_.end() && job->second.all == ReplaceNoToAll;
    }

    void ShowCopyError(UINT message, const WCHAR* path, const WCHAR* reason) noexcept override {
        HostMessage m;
        m.kind = HostMessage::CopyError;
        m.message = message;
        Deliver(std::move(m), path, nullptr, reason);
    }

    void ReportFileNotFetched(UINT message, const WCHAR* remotePath, const WCHAR* localPath,
                              const WCHAR* cause) noexcept override {
        HostMessage m;
        m.kind = HostMessage::FileNotFetched;
        m.message = message;
        Deliver(std::move(m), localPath, remotePath, cause);
    }

    void ShowFailureReason(UINT message, const WCHAR* reason) noexcept override {
        HostMessage m;
        m.kind = HostMessage::FailureReason;
        m.message = message;
        Deliver(std::move(m), nullptr, nullptr, reason);
    }

    void ReportFilesCopied(UINT message, std::uint32_t copied,
                           std::uint32_t listed) noexcept override {
        HostMessage m;
        m.kind = HostMessage::FilesCopied;
        m.message = message;
        m.wParam = copied;
        m.lParam = LPARAM(listed);
        Deliver(std::move(m), nullptr, nullptr, nullptr);
    }

    // A report still queued, untaken, of the same job and phase is replaced
    // by the newer one: a host that pumps slowly sees the latest counts and
    // every phase, and the queue does not grow with the reports.
    void ReportProgress(UINT message, const JobProgress& progress) noexcept override {
        try {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!queue_.empty()) {
                HostMessage& last = queue_.back();
                if (last.kind == HostMessage::Progress && last.message == message &&
                    last.progress.phase == progress.phase) {
                    last.progress = progress;
                    return;
                }
            }
            HostMessage m;
            m.kind = HostMessage::Progress;
            m.message = message;
            m.progress = progress;
            PushLocked(std::move(m));
        } catch (...) {
        }
    }

private:
    // One question waiting for its answer, on the asking job's stack.
    struct Question {
        UINT message;
        std::uint64_t number;  // in the order asked on this window, from 1
        ReplaceAnswer answer = ReplaceNo;
        bool answered = false;
    };

    // What the window remembers of one job, by its message number.
    struct Job {
        std::uint64_t started = 0;      // its place in the order of starts; 0 when unseen
        ReplaceAnswer all = ReplaceNo;  // ReplaceYesToAll or ReplaceNoToAll, once given
    };

    void RememberAllLocked(UINT message, ReplaceAnswer answer) {
        if (answer == ReplaceYesToAll || answer == ReplaceNoToAll) jobs_[message].all = answer;
    }

    void CloseLocked(std::deque<Question*>::iterator open, ReplaceAnswer answer) {
        (*open)->answer = answer;
        (*open)->answered = true;
        questions_.erase(open);
        replied_.notify_all();
    }

    // A job's start and its end pass through Post: they bound what the
    // window remembers of it.
    void NoteJobLocked(UINT message, WPARAM code) {
        if (code == NotifyStarted) jobs_[message].started = ++starts_;
        if (IsFinalNotification(code)) jobs_.erase(message);
    }

    // Whether RefuseQuestions covers the job: it had started when it was called.
    bool RefusedLocked(UINT message) const {
        if (!refusing_) return false;
        auto job = jobs_.find(message);
        return (job == jobs_.end() ? 0 : job->second.started) <= refusedThrough_;
    }

    // Queues a notice; one that cannot be queued is lost, as a post would be.
    void Deliver(HostMessage&& m, const WCHAR* path, const WCHAR* remotePath,
                 const WCHAR* reason) noexcept {
        try {
            if (path) m.path = path;
            if (remotePath) m.remotePath = remotePath;
            if (reason) m.reason = reason;
            std::lock_guard<std::mutex> lock(mutex_);
            PushLocked(std::move(m));
        } catch (...) {
        }
    }

    void PushLocked(HostMessage&& m) {
        queue_.push_back(std::move(m));
        if (event_ >= 0) {
            std::uint64_t one = 1;
            ssize_t ignored = write(event_, &one, sizeof one);
            (void)ignored;
        }
        queued_.notify_all();
    }

    HostMessage TakeLocked() {
        HostMessage m = std::move(queue_.front());
        queue_.pop_front();
        if (queue_.empty() && event_ >= 0) {
            std::uint64_t count;
            ssize_t ignored = read(event_, &count, sizeof count);
            (void)ignored;
        }
        return m;
    }

    std::mutex mutex_;
    std::condition_variable queued_;
    std::condition_variable replied_;
    std::deque<HostMessage> queue_;
    std::deque<Question*> questions_;  // open, in the order asked
    std::map<UINT, Job> jobs_;
    std::uint64_t starts_ = 0;
    std::uint64_t questionsAsked_ = 0;
    bool refusing_ = false;
    std::uint64_t refusedThrough_ = 0;  // RefuseQuestions covers the jobs started up to here
    int event_;
};

}  // namespace ftpman

#endif  // !_WIN32
#endif
