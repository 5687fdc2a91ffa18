#include "cli/download_loop.h"

#include <poll.h>

#include "cli/interrupt.h"
#include "cli/replace_prompt.h"
#include "ftpman/message_window.h"
#include "platform/sysutil/sysutil.h"
#include "platform/strings.h"

namespace cli {
namespace {

// Any number does: nothing but our one job posts to the window.
constexpr UINT kJobMessage = 0x8001;

std::string Utf8(const std::u16string& text) { return platform::Utf8FromWide(text); }

// The window the job posts to: the pumped queue, less the progress
// notifications when nothing shows them, so that a quiet job does not wake
// this thread for every file.
class JobWindow final : public IHostWindow {
public:
    JobWindow(ftpman::MessageWindow& queue, bool showsProgress)
        : queue_(queue), showsProgress_(showsProgress) {}
    bool Post(UINT message, WPARAM code, LPARAM value) noexcept override {
        return (!showsProgress_ && code == NotifyProgress) || queue_.Post(message, code, value);
    }
    ReplaceAnswer AskReplace(UINT message, const WCHAR* path) noexcept override {
        return queue_.AskReplace(message, path);
    }
    void ShowCopyError(UINT message, const WCHAR* path, const WCHAR* reason) noexcept override {
        queue_.ShowCopyError(message, path, reason);
    }
    void ReportFileNotFetched(UINT message, const WCHAR* remotePath, const WCHAR* localPath,
                              const WCHAR* cause) noexcept override {
        queue_.ReportFileNotFetched(message, remotePath, localPath, cause);
    }
    void ShowFailureReason(UINT message, const WCHAR* reason) noexcept override {
        queue_.ShowFailureReason(message, reason);
    }

private:
    ftpman::MessageWindow& queue_;
    bool showsProgress_;
};

class JobPump {
public:
    JobPump(IFtpMan& manager, Progress& progress, int interrupt)
        : manager_(manager), progress_(progress), interrupt_(interrupt),
          jobWindow_(window_, progress.ShowsProgress()) {}

    ftpman::MessageWindow& window() { return window_; }
    HWND JobHandle() { return &jobWindow_; }

    // Until the final notification.
    JobOutcome Run() {
        while (!finished_) {
            pollfd watched[2] = {{window_.Descriptor(), POLLIN, 0},
                                 {cancelling_ ? -1 : interrupt_, POLLIN, 0}};
            if (sysutil::PollForever(watched, 2) < 0) {
                Handle(window_.Wait());  // cannot poll: take the messages one by one
                continue;
            }
            if (watched[1].revents & POLLIN) CancelJob();
            ftpman::HostMessage message;
            while (!finished_ && window_.TryGet(&message)) Handle(message);
        }
        return {manager_.GetLastResult(), filesNotPlaced_};
    }

private:
    void CancelJob() {
        cancelling_ = true;
        progress_.Say("cancelling; press Ctrl-C again to leave at once");
        // A question nobody will answer must not hold the job (Cancel waits for it).
        window_.RefuseQuestions();
        manager_.Cancel();
    }

    void Handle(const ftpman::HostMessage& message) {
        switch (message.kind) {
        case ftpman::HostMessage::Notification:
            if (message.message != kJobMessage) return;
            progress_.Notification(message.wParam, message.lParam);
            finished_ = IsFinalNotification(message.wParam);
            break;
        case ftpman::HostMessage::ReplaceQuestion:
            if (cancelling_) return;  // already answered by RefuseQuestions
            progress_.ClearBar();
            window_.Answer(message.message, prompt_.Ask(Utf8(message.path), interrupt_));
            break;
        case ftpman::HostMessage::CopyError:
            ++filesNotPlaced_;
            progress_.Say("could not place " + Utf8(message.path) + ": " + Utf8(message.reason));
            break;
        case ftpman::HostMessage::FileNotFetched:
            ++filesNotPlaced_;
            progress_.Say("could not fetch " + Utf8(message.remotePath) + ": " +
                          Utf8(message.reason));
            break;
        case ftpman::HostMessage::FailureReason:
            progress_.Say(Utf8(message.reason));
            break;
        }
    }

    IFtpMan& manager_;
    Progress& progress_;
    int interrupt_;
    ftpman::MessageWindow window_;
    JobWindow jobWindow_;
    ReplacePrompt prompt_;
    bool cancelling_ = false;
    bool finished_ = false;
    int filesNotPlaced_ = 0;
};

}  // namespace

JobOutcome RunDownload(IFtpMan& manager, const Arguments& arguments, Progress& progress,
                       int interrupt) {
    JobPump pump(manager, progress, interrupt);
    // Before the start, so that it holds for the whole job.
    if (arguments.yes) pump.window().Answer(kJobMessage, ReplaceYesToAll);
    WString host = platform::WideFromUtf8(arguments.host);
    WString destination = platform::WideFromUtf8(arguments.destination);
    ResultCode started;
    {
        InterruptBlocked blocked;  // the job's threads never take Ctrl-C
        started = manager.StartDownload(pump.JobHandle(), &arguments.options, host.c_str(),
                                        destination.c_str(), kJobMessage);
    }
    if (started != ResultOk) return {started, 0};
    return pump.Run();
}

}  // namespace cli
