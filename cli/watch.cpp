/*
 * Runs the same download over and over, one pass each interval, and turns each outcome into a line
 * for the user. RunWatch hands one stop descriptor both to the download and to the wait between
 * passes, so a signal ends the watch in either place. The event counts are shared by all passes
 * and emptied before each, while the report sink is made anew. An outcome is then a stop, a
 * failure that ends the watch, a failure to be tried again, or a finished pass told through
 * PassLine.
 */
#include "cli/watch.h"

#include <poll.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

#include "cli/download_loop.h"
#include "cli/interrupt.h"
#include "cli/progress.h"
#include "cli/terminal_text.h"
#include "ftpman/result_text.h"
#include "platform/sysutil/sysutil.h"

namespace cli {
namespace {

// Results that a later pass cannot change: the ledger or DEST refused.
bool Hopeless(ResultCode result) {
    return result == ResultDestinationNotWritable || result == ResultDestinationUnavailable ||
           result == ResultInvalidArgument || result == ResultOutOfMemory;
}

// Why a pass failed, in words, as the closing line of get would give it.
std::string FailureOf(const JobOutcome& outcome) {
    // The cause of this very failure comes first; the general words for the code serve only when
    // no cause was given.
    if (!outcome.cause.empty()) return outcome.cause;
    return ftpman::DescribeResult(outcome.result).explanation;
}

// Waits until `until`, or until a stop signal came: true then.
bool Stopped(int interrupt, std::chrono::steady_clock::time_point until) {
    pollfd watched{interrupt, POLLIN, 0};
    for (;;) {
        const int ready = sysutil::PollUntil(&watched, 1, until);
        if (ready > 0) return true;
        // A negative result with time left, such as an interrupted wait, goes round again with the
        // same deadline, so retries never lengthen the wait.
        if (ready == 0 || std::chrono::steady_clock::now() >= until) return false;
    }
}

}  // namespace

std::string PassLine(unsigned pass, std::uint32_t placed, const EventCounts& events, int failed,
                     bool removeSource) {
    std::string line = "pass " + std::to_string(pass) + ": " + std::to_string(placed) +
                       (placed == 1 ? " new file placed, " : " new files placed, ") +
                       std::to_string(events.waiting) + " waiting, " + std::to_string(failed) +
                       " failed";
    // The removed count shows even at 0 once removal is asked for; refusals and ledger failures
    // show only above 0.
    if (removeSource) {
        line += ", " + std::to_string(events.removed) + " removed from the server";
        if (events.removeRefused > 0)
            line += ", " + std::to_string(events.removeRefused) + " not removed";
    }
    if (events.ledgerFailed > 0)
        line += ", " + std::to_string(events.ledgerFailed) + " not recorded in the ledger";
    return line;
}

std::string MakeLedgerFolder(const std::string& ledger) {
    std::string folder = ledger.substr(0, ledger.rfind('/'));
    // Makes each parent before its child: "/d/.ftpman/ledger" gives the folder "/d/.ftpman", made
    // as "/d" (at 2) and then whole (at 10). Starting at 1 skips the leading slash, which would
    // give an empty name.
    for (size_t at = 1; at <= folder.size(); ++at) {
        if (at != folder.size() && folder[at] != '/') continue;
        const std::string part = folder.substr(0, at);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return "cannot make " + TerminalSafe(part) + " for the ledger: " + std::strerror(errno);
    }
    return "";
}

ExitStatus RunWatch(IFtpMan& manager, const Arguments& arguments, const std::string& netrcFile,
                    std::FILE* report, bool clearText) {
    const int interrupt = WatchInterrupt();
    Progress progress(Progress::Style::Quiet);
    FileEventSink events(/*eachFile=*/false);
    const auto every = std::chrono::seconds(arguments.everySeconds);
    // A failure is told once, until a pass goes through again or the job
    // fails otherwise: the words of one (a reset during or after the TCP
    // handshake of a server that is down) may differ from pass to pass.
    bool failing = false;
    ResultCode lastFailure = ResultOk;
    for (unsigned pass = 1;; ++pass) {
        // Taken before the pass, so the interval runs from start to start: with 60 seconds and a
        // pass of 20, the wait is 40.
        const auto started = std::chrono::steady_clock::now();
        events.Reset();
        std::unique_ptr<FileReportSink> files;
        // Also where no report is written: the folders not listed come through it.
        if (report || arguments.dryRun || !arguments.strict)
            files = std::make_unique<FileReportSink>(report, arguments.dryRun, arguments.yes);
        JobOutcome outcome = RunDownload(manager, arguments, progress, interrupt, netrcFile,
                                         files.get(), &events, clearText);
        if (arguments.dryRun && outcome.result == ResultOk)
            progress.Line(DryRunTally(files->Counts(), arguments.yes));
        if (files && !files->Finish(outcome.result, outcome.cause))
            progress.Say("the report could not be written in full: " +
                         std::string(std::strerror(errno)));
        // Tested before the failures, so that a stop during a pass ends the watch with ExitOk.
        if (outcome.result == ResultCancelled) {
            progress.Line("pass " + std::to_string(pass) + ": stopped");
            return ExitOk;
        }
        // A negative result that still brings a tally goes to the other branch: its counts are
        // shown and the server counts as answering.
        if (outcome.result < 0 && !outcome.tally) {
            const std::string failure = FailureOf(outcome);
            if (Hopeless(outcome.result)) {
                progress.Say(failure);
                return ExitFailed;
            }
            // Codes are compared, not words: of three passes failing alike, only the first gives
            // the reason, yet each gets its short line below.
            if (!failing || lastFailure != outcome.result)
                progress.Say("pass " + std::to_string(pass) + " failed: " + failure +
                             " (tried again at each pass; told again when it changes)");
            failing = true;
            lastFailure = outcome.result;
            progress.Line("pass " + std::to_string(pass) + ": failed, see above");
        } else {
            if (failing) progress.Say("the server answers again");
            failing = false;
            progress.Line(PassLine(pass, outcome.tally ? outcome.tally->copied : 0, events.Counts(),
                                   outcome.filesNotFetched + outcome.filesNotPlaced,
                                   arguments.removeSource));
        }
        if (arguments.dryRun) return outcome.result < 0 ? ExitFailed : ExitOk;
        if (Stopped(interrupt, started + every)) return ExitOk;
    }
}

}  // namespace cli
