#include "cli/outcome.h"

#include "ftpman/result_text.h"

namespace cli {

std::string ClosingLine(ResultCode result, const std::string& cause,
                        std::optional<FileTally> tally) {
    ftpman::ResultDescription description = ftpman::DescribeResult(result);
    std::string why = cause.empty() ? description.explanation : cause;
    // A job that succeeded while files were lost must not read as a success.
    if (result == ResultOk && tally && tally->copied < tally->listed) {
        const std::uint32_t lost = tally->listed - tally->copied;
        why = std::to_string(lost) + " of " + std::to_string(tally->listed) +
              (tally->listed == 1 ? " file" : " files") + (lost == 1 ? " was" : " were") +
              " not copied (named above)";
    }
    std::string line = "result " + std::to_string(result) + " " + description.name + ": " + why;
    if (line.back() != '.') line += '.';
    if (tally) {
        line += " Copied " + std::to_string(tally->copied) + " of " +
                std::to_string(tally->listed) + (tally->listed == 1 ? " file." : " files.");
    }
    return line;
}

ExitStatus ExitStatusFor(ResultCode result, bool anyFileLost) {
    if (anyFileLost) return ExitFailed;
    if (result == ResultOk) return ExitOk;
    return result == ResultCancelled ? ExitCancelled : ExitFailed;
}

}  // namespace cli
