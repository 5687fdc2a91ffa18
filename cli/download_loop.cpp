#include "cli/download_loop.h"

#include <poll.h>

#include <iterator>
#include <vector>

#include "cli/interrupt.h"
#include "cli/replace_prompt.h"
#include "cli/terminal_text.h"
#include "cli/trace.h"
#include "ftpman/message_window.h"
#include "platform/sysutil/sysutil.h"
#include "platform/strings.h"

namespace cli {
namespace {

// Any number does: nothing but our one job posts to the window.
constexpr UINT kJobMessage = 0x8001;
// Posted by the file report when it holds a dry run's lines to show.
constexpr UINT kFileLinesMessage = 0x8002;
// Posted by the file events when they hold lines to show.
constexpr UINT kShownLinesMessage = 0x8003;

// The window the job posts to: the pumped queue, less the progress
// notifications when nothing shows them, so that a quiet job does not wake
// this thread for every file.
class JobWindow final : public ftpman::ForwardingWindow {
public:
    JobWindow(ftpman::MessageWindow& queue, bool showsProgress)
        : ForwardingWindow(queue), showsProgress_(showsProgress) {}
    bool Post(UINT message, WPARAM code, LPARAM value) noexcept override {
        return (!showsProgress_ && code == NotifyProgress) ||
               ForwardingWindow::Post(message, code, value);
    }

private:
    bool showsProgress_;
};

class JobPump {
public:
    JobPump(IFtpMan& manager, Progress& progress, int interrupt, FileReportSink* files,
            FileEventSink* events)
        : manager_(manager), progress_(progress), interrupt_(interrupt), files_(files),
          events_(events), jobWindow_(window_, progress.ShowsProgress()) {
        if (files_) files_->WakeThrough(&window_, kFileLinesMessage);
        if (events_) events_->WakeThrough(&window_, kShownLinesMessage);
    }
    ~JobPump() {
        if (events_) events_->WakeThrough(nullptr, 0);
    }

    ftpman::MessageWindow& window() { return window_; }
    bool CanAsk() const { return prompt_.HasTerminal(); }
    HWND JobHandle() { return &jobWindow_; }
    TraceLines& trace() { return trace_; }

    // A start refused: the reason the library gave before it returned.
    JobOutcome Refused(ResultCode result) {
        ftpman::HostMessage message;
        while (window_.TryGet(&message)) Handle(message);
        outcome_.result = result;
        return outcome_;
    }

    // Until the final notification.
    JobOutcome Run() {
        while (!finished_) {
            pollfd watched[3] = {{window_.Descriptor(), POLLIN, 0},
                                 {cancelling_ ? -1 : interrupt_, POLLIN, 0},
                                 {trace_.Descriptor(), POLLIN, 0}};
            if (sysutil::PollForever(watched, 3) < 0) {
                Handle(window_.Wait());  // cannot poll: take the messages one by one
                continue;
            }
            if (watched[1].revents & POLLIN) CancelJob();
            ShowTrace();
            ftpman::HostMessage message;
            while (!finished_ && window_.TryGet(&message)) Handle(message);
        }
        ShowFileLines();
        outcome_.result = manager_.GetLastResult();
        JobTally tally{};
        if (outcome_.tally && manager_.GetJobTally(&tally) == ResultOk)
            outcome_.tally->kept = tally.kept;
        return outcome_;
    }

private:
    void CancelJob() {
        cancelling_ = true;
        progress_.Say("cancelling; press Ctrl-C again to leave at once");
        // A question nobody will answer must not hold the job (Cancel waits for it).
        window_.RefuseQuestions();
        manager_.Cancel();
    }

    // A dry run's lines told before the message at hand, so that they keep
    // their place among the notifications.
    void ShowFileLines() {
        if (files_ != nullptr)
            for (const ShownLine& line : files_->TakeLines())
                line.problem ? progress_.Say(line.text) : progress_.Line(line.text);
        if (events_ != nullptr)
            for (const ShownLine& line : events_->TakeLines())
                line.problem ? progress_.Say(line.text) : progress_.Line(line.text);
    }

    // The lines that came before a message are shown before it: the job
    // closes its trace before its final notification.
    void ShowTrace() {
        for (const std::string& line : trace_.Waiting()) progress_.Trace(line);
    }

    void Handle(const ftpman::HostMessage& message) {
        ShowTrace();
        ShowFileLines();
        if (message.message != kJobMessage) return;
        switch (message.kind) {
        case ftpman::HostMessage::Notification:
            progress_.Notification(message.wParam, message.lParam);
            finished_ = IsFinalNotification(message.wParam);
            break;
        case ftpman::HostMessage::ReplaceQuestion:
            if (cancelling_) return;  // already answered by RefuseQuestions
            progress_.ClearBar();
            window_.Answer(message, prompt_.Ask(TerminalSafe(message.path), interrupt_));
            break;
        case ftpman::HostMessage::CopyError:
            ++outcome_.filesNotPlaced;
            progress_.Say("could not place " + TerminalSafe(message.path) + ": " +
                          TerminalSafe(message.reason));
            break;
        case ftpman::HostMessage::FileNotFetched:
            ++outcome_.filesNotFetched;
            progress_.Say("could not fetch " + TerminalSafe(message.remotePath) + ": " +
                          TerminalSafe(message.reason));
            NoteEncryptionHint(TerminalSafe(message.reason));
            break;
        case ftpman::HostMessage::FailureReason:
            outcome_.cause = TerminalSafe(message.reason);  // told on the closing line
            NoteEncryptionHint(outcome_.cause);
            break;
        case ftpman::HostMessage::Progress:
            progress_.Counts(message.progress);
            break;
        case ftpman::HostMessage::FilesCopied:
            outcome_.tally = FileTally{std::uint32_t(message.wParam), std::uint32_t(message.lParam)};
            break;
        }
    }

    void NoteEncryptionHint(const std::string& reason) {
        if (outcome_.encryptionHint.empty()) outcome_.encryptionHint = EncryptionHint(reason);
    }

    IFtpMan& manager_;
    Progress& progress_;
    int interrupt_;
    FileReportSink* files_;
    FileEventSink* events_;
    ftpman::MessageWindow window_;
    JobWindow jobWindow_;
    TraceLines trace_;
    ReplacePrompt prompt_;
    bool cancelling_ = false;
    bool finished_ = false;
    JobOutcome outcome_;
};

}  // namespace

constexpr std::uint32_t kTlsModes[] = {TlsAuto, TlsRequired, TlsOff};
constexpr std::string_view kTlsWords[] = {"auto", "required", "off"};

std::uint32_t TlsModeOf(const std::string& word) {
    for (size_t i = 0; i < std::size(kTlsWords); ++i)
        if (kTlsWords[i] == word) return kTlsModes[i];
    return TlsFromEnvironment;
}

// The job's settings, and the strings and rules they point into.
struct RequestSettings {
    RequestSettings(const Arguments& arguments, const std::string& netrcFile,
                    FileReportSink* files, FileEventSink* events, bool clearText)
        : from(platform::WideFromUtf8(arguments.from)), netrc(platform::WideFromUtf8(netrcFile)),
          fingerprint(platform::WideFromUtf8(arguments.tlsFingerprint)),
          ledger(platform::WideFromUtf8(arguments.ledger)) {
        for (const auto& [action, pattern] : arguments.rules)
            patterns.push_back(platform::WideFromUtf8(pattern));
        for (size_t i = 0; i < patterns.size(); ++i)
            rules.push_back({arguments.rules[i].first, patterns[i].c_str()});
        settings.size = sizeof settings;
        settings.startFolder = from.c_str();
        settings.rules = rules.empty() ? nullptr : rules.data();
        settings.ruleCount = std::uint32_t(rules.size());
        settings.tlsMode = clearText ? TlsOff : TlsModeOf(arguments.tls);
        if (clearText) settings.flags |= JobClearTextAccount;
        if (arguments.verify == "required") settings.flags |= JobVerifyRequired;
        if (arguments.verify == "off") settings.flags |= JobVerifyOff;
        settings.netrcFile = netrc.c_str();
        settings.tlsFingerprint = fingerprint.c_str();
        settings.bytesPerSecond = arguments.bytesPerSecond;
        // One context for both callbacks: this record, which outlives the job.
        settings.context = this;
        settings.ledgerFile = ledger.c_str();
        settings.settleSeconds = arguments.settleSeconds;
        if (events) {
            this->events = events;
            settings.fileEvent = [](void* context, const FileEvent* event) {
                FileEventSink::Call(static_cast<RequestSettings*>(context)->events, event);
            };
            if (arguments.removeSource) settings.flags |= JobRemoveSource;
        }
        if (files) {
            settings.flags |= arguments.dryRun ? JobDryRun : JobReportFiles;
            // A folder that cannot be listed is named, and the rest copied.
            if (!arguments.strict) settings.flags |= JobListPastRefusedFolders;
            this->files = files;
            settings.fileReport = [](void* context, const FileReport* file) {
                FileReportSink::Call(static_cast<RequestSettings*>(context)->files, file);
            };
        }
    }
    RequestSettings(const RequestSettings&) = delete;
    RequestSettings& operator=(const RequestSettings&) = delete;
    void Trace(TraceLines& lines) {
        settings.flags |= JobTrace;
        trace = &lines;
        settings.traceLine = [](void* context, std::uint32_t connection, const WCHAR* line) {
            TraceLines::Take(static_cast<RequestSettings*>(context)->trace, connection, line);
        };
    }
    FileReportSink* files = nullptr;
    FileEventSink* events = nullptr;
    TraceLines* trace = nullptr;
    WString from, netrc, fingerprint, ledger;
    std::vector<WString> patterns;
    std::vector<FilterRule> rules;
    JobSettings settings{};
};

JobOutcome RunDownload(IFtpMan& manager, const Arguments& arguments, Progress& progress,
                       int interrupt, const std::string& netrcFile, FileReportSink* files,
                       FileEventSink* events, bool clearText) {
    RequestSettings request(arguments, netrcFile, files, events, clearText);
    // The bytes make the percentage shown; the bar shows the counts too.
    if (progress.ShowsProgress()) request.settings.flags |= JobByteProgress;
    JobPump pump(manager, progress, interrupt, files, events);
    if (arguments.trace) request.Trace(pump.trace());
    // Before the start, so that it holds for the whole job. Without a
    // terminal "newer" replaces what is newer, as the person asked for it
    // (a scheduled run keeps the copy up to date); "ask" keeps what is
    // there, the answer no known before any file is fetched.
    if (arguments.yes || (!pump.CanAsk() && arguments.options.overwriteMode == OverwriteIfNewer))
        pump.window().Answer(kJobMessage, ReplaceYesToAll);
    else if (!pump.CanAsk())
        pump.window().Answer(kJobMessage, ReplaceNoToAll);
    request.settings.flags |= JobAnswersAhead;
    // The tally tells the files kept apart from those lost.
    DownloadOptions options = arguments.options;
    options.optionFlags |= OptionKeepTally;
    WString host = platform::WideFromUtf8(arguments.host);
    WString destination = platform::WideFromUtf8(arguments.destination);
    ResultCode started;
    {
        InterruptBlocked blocked;  // the job's threads never take Ctrl-C
        started = manager.StartDownloadWith(pump.JobHandle(), &options, host.c_str(),
                                            destination.c_str(), kJobMessage, &request.settings);
    }
    return started == ResultOk ? pump.Run() : pump.Refused(started);
}

}  // namespace cli
