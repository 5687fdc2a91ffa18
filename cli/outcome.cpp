#include "cli/outcome.h"

#include "ftpman/result_text.h"

namespace cli {

std::string ClosingLine(ResultCode result) {
    ftpman::ResultDescription description = ftpman::DescribeResult(result);
    return "result " + std::to_string(result) + " " + description.name + ": " +
           description.explanation;
}

ExitStatus ExitStatusFor(ResultCode result, bool anyFileNotPlaced) {
    if (anyFileNotPlaced) return ExitFailed;
    if (result == ResultOk) return ExitOk;
    return result == ResultCancelled ? ExitCancelled : ExitFailed;
}

}  // namespace cli
