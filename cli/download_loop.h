// Runs one download job: starts it, pumps its window until the final
// notification, answers its questions and cancels it on Ctrl-C.
#ifndef FTPMAN_CLI_DOWNLOAD_LOOP_H
#define FTPMAN_CLI_DOWNLOAD_LOOP_H

#include "cli/arguments.h"
#include "cli/progress.h"

namespace cli {

struct JobOutcome {
    ResultCode result;    // StartDownload's refusal, or the job's result
    int filesNotPlaced;   // copy errors the job reported
};

// `interrupt` is the descriptor of WatchInterrupt (or -1).
JobOutcome RunDownload(IFtpMan& manager, const Arguments& arguments, Progress& progress,
                       int interrupt);

}  // namespace cli

#endif
