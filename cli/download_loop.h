// Runs one download job: starts it, pumps its window until the final
// notification, answers its questions and cancels it on a stop signal.
#ifndef FTPMAN_CLI_DOWNLOAD_LOOP_H
#define FTPMAN_CLI_DOWNLOAD_LOOP_H

#include <optional>
#include <string>

#include "cli/arguments.h"
#include "cli/file_events.h"
#include "cli/file_report.h"
#include "cli/outcome.h"
#include "cli/progress.h"

namespace cli {

struct JobOutcome {
    ResultCode result = ResultOk;  // StartDownload's refusal, or the job's result
    int filesNotFetched = 0;       // files the job reported it could not fetch
    int filesNotPlaced = 0;        // copy errors the job reported
    std::string cause;             // why the job failed, when it said; terminal-safe
    std::string encryptionHint;    // the first refusal that asked for TLS, as EncryptionHint
    std::optional<FileTally> tally;  // when the job's download loop ran
};

// `interrupt` is the descriptor of WatchInterrupt (or -1); `netrcFile` the
// file the job reads an account's password from ("": FTPMAN_NETRC's, else
// ~/.netrc); `clearText`: the account logs in without TLS, as the person
// said. `files`, when given, hears of each file (a dry run needs it, and a
// job that lists past folders it cannot list), and a dry run's lines and
// the folders not listed are shown through `progress` as they come; so are
// the lines of `events`, which hears of the files beside the list (the
// ledger, the settling and --remove-source need it).
JobOutcome RunDownload(IFtpMan& manager, const Arguments& arguments, Progress& progress,
                       int interrupt, const std::string& netrcFile = "",
                       FileReportSink* files = nullptr, FileEventSink* events = nullptr,
                       bool clearText = false);

}  // namespace cli

#endif
