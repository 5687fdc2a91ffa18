// How a finished command is told to the person and to the shell.
#ifndef FTPMAN_CLI_OUTCOME_H
#define FTPMAN_CLI_OUTCOME_H

#include <string>

#include "ftpman/ftpman.h"

namespace cli {

enum ExitStatus : int {
    ExitOk = 0,
    ExitCancelled = 1,
    ExitUsage = 2,
    ExitFailed = 3,  // a negative result, or a file that could not be placed
};

// "result -38 ResultConnectFailed: No connection was made: ..."
std::string ClosingLine(ResultCode result);

ExitStatus ExitStatusFor(ResultCode result, bool anyFileNotPlaced);

}  // namespace cli

#endif
