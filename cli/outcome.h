// How a finished command is told to the person and to the shell.
#ifndef FTPMAN_CLI_OUTCOME_H
#define FTPMAN_CLI_OUTCOME_H

#include <cstdint>
#include <optional>
#include <string>

#include "ftpman/ftpman.h"

namespace cli {

enum ExitStatus : int {
    ExitOk = 0,
    ExitCancelled = 1,
    ExitUsage = 2,
    ExitFailed = 3,  // a negative result, or a file that was not fetched or not placed
};

// How many of the listed files the job copied.
struct FileTally {
    std::uint32_t copied = 0;
    std::uint32_t listed = 0;
    std::uint32_t kept = 0;  // of those not copied: the file there kept, by the answer
    std::uint32_t foldersNotListed = 0;  // folders the server would not list, their files unknown
};

// "result -38 ResultConnectFailed: No connection was made: ..."; the cause,
// when the library told one, stands in place of the code's general
// explanation; the tally, when there is one, follows ("Copied 7 of 8 files.").
// `cause` is shown as it is: make it terminal-safe first.
std::string ClosingLine(ResultCode result, const std::string& cause = "",
                        std::optional<FileTally> tally = std::nullopt);

ExitStatus ExitStatusFor(ResultCode result, bool anyFileLost);

// "the server asks for encryption: try --tls required" for a reason that
// holds a server's refusal (421, 522, 530, 534, 550) speaking of TLS, SSL or
// encryption ("530 Anonymous sessions must use encryption."); "" otherwise.
std::string EncryptionHint(const std::string& reason);

}  // namespace cli

#endif
