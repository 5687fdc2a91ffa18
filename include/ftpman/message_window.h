// A ready host window: a thread-safe message queue that a host pumps from its
// own thread. The library posts to it without ever waiting; a question about
// replacing a file waits on the job's thread until the host answers it.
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
#include <mutex>
#include <string>

#include "ftpman/ftpman.h"

namespace ftpman {

struct HostMessage {
    enum Kind { Notification, ReplaceQuestion, CopyError, FileNotFetched, FailureReason,
                FilesCopied };
    Kind kind = Notification;
    UINT message = 0;     // every kind: the job's message number
    WPARAM wParam = 0;    // Notification: Notify* code; FilesCopied: files copied
    LPARAM lParam = 0;    // Notification: percentage; FilesCopied: files listed
    std::u16string path;  // ReplaceQuestion, CopyError, FileNotFetched: the local path
    std::u16string remotePath;  // FileNotFetched
    std::u16string reason;  // CopyError, FileNotFetched, FailureReason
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

    // Answers the question of the last ReplaceQuestion message. "Yes to all"
    // and "no to all" also answer every later question until ResetAnswers.
    void Answer(ReplaceAnswer answer) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (answer == ReplaceYesToAll || answer == ReplaceNoToAll) sticky_ = answer;
        if (pending_) {
            answer_ = answer;
            answered_ = true;
            pending_ = false;
            replied_.notify_all();
        }
    }

    // Answers "no" to a pending question and to every later one until
    // ResetAnswers: call it before cancelling a job, so that the job is never
    // held by a question nobody will answer.
    void RefuseQuestions() { Answer(ReplaceNoToAll); }

    // Forgets "yes to all", "no to all" and RefuseQuestions.
    void ResetAnswers() {
        std::lock_guard<std::mutex> lock(mutex_);
        sticky_ = ReplaceNo;
    }

    bool Post(UINT message, WPARAM wParam, LPARAM lParam) noexcept override {
        try {
            HostMessage m;
            m.kind = HostMessage::Notification;
            m.message = message;
            m.wParam = wParam;
            m.lParam = lParam;
            std::lock_guard<std::mutex> lock(mutex_);
            PushLocked(std::move(m));
            return true;
        } catch (...) {
            return false;
        }
    }

    ReplaceAnswer AskReplace(UINT message, const WCHAR* path) noexcept override {
        try {
            std::unique_lock<std::mutex> lock(mutex_);
            if (sticky_ != ReplaceNo) return sticky_;
            HostMessage m;
            m.kind = HostMessage::ReplaceQuestion;
            m.message = message;
            m.path = path;
            pending_ = true;
            answered_ = false;
            PushLocked(std::move(m));
            replied_.wait(lock, [this] { return answered_; });
            answered_ = false;
            return answer_;
        } catch (...) {
            return ReplaceNo;
        }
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

private:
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
    bool pending_ = false;
    bool answered_ = false;
    ReplaceAnswer answer_ = ReplaceNo;
    ReplaceAnswer sticky_ = ReplaceNo;
    int event_;
};

}  // namespace ftpman

#endif  // !_WIN32
#endif
