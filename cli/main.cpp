// ftpman: the command-line host of the library.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "cli/account.h"
#include "cli/arguments.h"
#include "cli/download_loop.h"
#include "cli/file_report.h"
#include "cli/help.h"
#include "cli/interrupt.h"
#include "cli/ledger_command.h"
#include "cli/library.h"
#include "cli/outcome.h"
#include "cli/progress.h"
#include "cli/terminal_text.h"
#include "cli/watch.h"
#include "platform/strings.h"

namespace {

// unique_ptr calls its deleter only for a non-null pointer, so a File that was never opened needs
// no check here.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The file --report names, made empty; "-" is stdout, and what the program
// would print there goes to stderr instead. Null, with the reason told, when
// it cannot be written.
File OpenReport(const std::string& name) {
    if (name == "-") {
        // The real stdout must be duplicated before dup2 below points its descriptor at stderr;
        // the other way round, the report would go to stderr too.
        const int out = dup(STDOUT_FILENO);
        File report(out < 0 ? nullptr : fdopen(out, "w"));
        if (!report || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
            std::fprintf(stderr, "ftpman: cannot write the report to stdout: %s\n",
                         std::strerror(errno));
            // Once fdopen has succeeded the stream owns the descriptor and closes it; only when it
            // failed is `out` left to close here. The message comes first because close may change
            // errno.
            if (!report && out >= 0) close(out);
            return nullptr;
        }
        return report;
    }
    File report(std::fopen(name.c_str(), "w"));
    if (!report)
        std::fprintf(stderr, "ftpman: cannot write the report to %s: %s\n",
                     cli::TerminalSafe(name).c_str(), std::strerror(errno));
    return report;
}

// The ledger's folder, where it is DEST/.ftpman (not in a dry run, which
// writes nothing); false, with the reason told, when it cannot be made.
bool LedgerFolderReady(const cli::Arguments& arguments) {
    if (arguments.dryRun || arguments.ledger != cli::DefaultLedger(arguments.destination))
        return true;
    const std::string error = cli::MakeLedgerFolder(arguments.ledger);
    if (!error.empty()) std::fprintf(stderr, "ftpman: %s\n", error.c_str());
    return error.empty();
}

// Things a host that is not told of them cannot hear: the counts of the
// files passed over and removed, one line on stdout.
std::string EventsLine(const cli::EventCounts& counts, bool removeSource) {
    std::string line;
    auto add = [&line](std::uint32_t count, const char* what) {
        if (count == 0) return;
        line += (line.empty() ? "" : ", ") + std::to_string(count) + " " + what;
    };
    add(counts.inLedger, "already in the ledger");
    add(counts.waiting, "waiting to settle");
    if (removeSource) {
        add(counts.removed, "removed from the server");
        add(counts.removeRefused, "not removed");
        add(counts.wouldRemove, "would be removed");
    }
    add(counts.ledgerFailed, "not recorded in the ledger");
    return line.empty() ? line : "files " + line;
}

cli::ExitStatus RunGet(IFtpMan& manager, const cli::Arguments& arguments) {
    cli::AccountPassword account;
    if (std::string error = account.Prepare(arguments); !error.empty()) {
        std::fprintf(stderr, "ftpman: %s\n", error.c_str());
        return cli::ExitFailed;
    }
    if (!LedgerFolderReady(arguments)) return cli::ExitFailed;
    File report;
    if (!arguments.report.empty() && !(report = OpenReport(arguments.report)))
        return cli::ExitFailed;
    // Never by default and never silently: the person said so for this host.
    const bool clearText = !arguments.user.empty() &&
                           (arguments.tlsGiven ? arguments.tls == "off" : account.NetrcClearText());
    if (clearText)
        std::fprintf(stderr,
                     "ftpman: warning: the password of %s@%s goes over the network in clear "
                     "text, as %s says\n",
                     cli::TerminalSafe(arguments.user).c_str(),
                     cli::TerminalSafe(arguments.machine).c_str(),
                     arguments.tlsGiven ? "--tls off" : "the netrc entry's \"cleartext yes\"");
    if (arguments.action == cli::Action::Watch)
        return cli::RunWatch(manager, arguments, account.NetrcFile(), report.get(), clearText);
    // Also where no report is written: the folders not listed come through it.
    std::unique_ptr<cli::FileReportSink> files;
    if (report || arguments.dryRun || !arguments.strict)
        files = std::make_unique<cli::FileReportSink>(report.get(), arguments.dryRun,
                                                      arguments.yes);

    cli::Progress progress(cli::Progress::StyleFor(arguments.quiet));
    cli::FileEventSink events(/*eachFile=*/true);
    cli::JobOutcome outcome = cli::RunDownload(manager, arguments, progress, cli::WatchInterrupt(),
                                               account.NetrcFile(), files.get(), &events,
                                               clearText);
    const cli::EventCounts counts = events.Counts();
    if (std::string line = EventsLine(counts, arguments.removeSource); !line.empty())
        progress.Line(line);
    if (arguments.dryRun && outcome.result == ResultOk)
        progress.Line(cli::DryRunTally(files->Counts(), arguments.yes));
    const bool reportLost = files && !files->Finish(outcome.result, outcome.cause);
    if (reportLost)
        progress.Say("the report could not be written in full: " +
                     std::string(std::strerror(errno)));
    // Pointless once TLS was asked for: then the server refused something else.
    if (!outcome.encryptionHint.empty() && arguments.tls != "required")
        progress.Say(outcome.encryptionHint);
    const std::uint32_t foldersNotListed = files ? files->Counts().files[FolderNotListed] : 0;
    if (outcome.tally) outcome.tally->foldersNotListed = foldersNotListed;
    // A removal asked for and not done is a failure too: the file stays.
    const bool failed = outcome.filesNotFetched > 0 || outcome.filesNotPlaced > 0 || reportLost ||
                        foldersNotListed > 0 || counts.removeRefused > 0 ||
                        counts.ledgerFailed > 0;
    progress.Closing(outcome.result, outcome.cause, outcome.tally, failed);
    return cli::ExitStatusFor(outcome.result, failed);
}

// The result is read from the manager after the attempt, whether it worked or not, and decides
// both the closing line and the exit status; the extra line is printed only on success.
cli::ExitStatus RunOpen(IFtpMan& manager, const cli::Arguments& arguments) {
    WString host = platform::WideFromUtf8(arguments.host);
    if (manager.OpenFtpFolder(host.c_str()))
        std::printf("opened ftp://%s/ in the file browser\n",
                    cli::TerminalSafe(arguments.host).c_str());
    ResultCode result = manager.GetLastResult();
    cli::Progress(cli::Progress::Style::Lines).Closing(result);
    return cli::ExitStatusFor(result, false);
}

}  // namespace

int main(int argc, char** argv) {
    cli::Parsed parsed = cli::ParseArguments({argv + 1, argv + argc});
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "ftpman: %s\nTry 'ftpman --help'.\n",
                     cli::TerminalSafe(parsed.error).c_str());
        return cli::ExitUsage;
    }
    const cli::Arguments& arguments = parsed.arguments;
    if (arguments.action == cli::Action::Help) {
        std::fputs(cli::kHelpText, stdout);
        return cli::ExitOk;
    }
    if (arguments.action == cli::Action::Version) {
        std::printf("ftpman %s\n", FTPMAN_VERSION);
        return cli::ExitOk;
    }

    // Reads a file of the host's alone: no library needed.
    if (arguments.action == cli::Action::Ledger) return cli::RunLedger(arguments);

    cli::Library library = cli::LoadLibrary();
    if (!library.create) {
        std::fprintf(stderr, "ftpman: %s\n", library.error.c_str());
        return cli::ExitFailed;
    }
    IFtpMan* manager = library.create();
    if (!manager) {
        cli::Progress(cli::Progress::Style::Lines).Closing(ResultOutOfMemory);
        return cli::ExitFailed;
    }
    cli::ExitStatus status = arguments.action == cli::Action::Open ? RunOpen(*manager, arguments)
                                                                  : RunGet(*manager, arguments);
    manager->Release();
    return status;
}
