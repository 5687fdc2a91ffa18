// ftpman: the command-line host of the library.
#include <cstdio>

#include "cli/account.h"
#include "cli/arguments.h"
#include "cli/download_loop.h"
#include "cli/help.h"
#include "cli/interrupt.h"
#include "cli/library.h"
#include "cli/outcome.h"
#include "cli/progress.h"
#include "cli/terminal_text.h"
#include "platform/strings.h"

namespace {

cli::ExitStatus RunGet(IFtpMan& manager, const cli::Arguments& arguments) {
    cli::AccountPassword account;
    if (std::string error = account.Prepare(arguments); !error.empty()) {
        std::fprintf(stderr, "ftpman: %s\n", error.c_str());
        return cli::ExitFailed;
    }
    cli::Progress progress(cli::Progress::StyleFor(arguments.quiet));
    cli::JobOutcome outcome =
        cli::RunDownload(manager, arguments, progress, cli::WatchInterrupt(), account.NetrcFile());
    const bool anyFileLost = outcome.filesNotFetched > 0 || outcome.filesNotPlaced > 0;
    // Pointless once TLS was asked for: then the server refused something else.
    if (!outcome.encryptionHint.empty() && arguments.tls != "required")
        progress.Say(outcome.encryptionHint);
    progress.Closing(outcome.result, outcome.cause, outcome.tally, anyFileLost);
    return cli::ExitStatusFor(outcome.result, anyFileLost);
}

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
    cli::ExitStatus status = arguments.action == cli::Action::Get ? RunGet(*manager, arguments)
                                                                 : RunOpen(*manager, arguments);
    manager->Release();
    return status;
}
