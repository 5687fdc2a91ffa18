// Asks the person at the terminal whether an existing file may be replaced.
#ifndef FTPMAN_CLI_REPLACE_PROMPT_H
#define FTPMAN_CLI_REPLACE_PROMPT_H

#include <optional>
#include <string>
#include <string_view>

#include "ftpman/ftpman.h"

namespace cli {

// "y", "yes", "n", "no", "a", "all", "none" (any case, spaces around them
// ignored); nullopt for anything else.
std::optional<ReplaceAnswer> ParseReplaceAnswer(std::string_view reply);

class ReplacePrompt {
public:
    // Opens the controlling terminal, if the program has one.
    ReplacePrompt();
    ~ReplacePrompt();
    ReplacePrompt(const ReplacePrompt&) = delete;
    ReplacePrompt& operator=(const ReplacePrompt&) = delete;

    // Whether anybody can be asked: without a terminal every answer is no.
    bool HasTerminal() const { return terminal_ >= 0; }

    // Asks until the reply is understood. Without a terminal, or when it
    // closes, the answer is "no to all"; `interrupt` becoming readable answers "no".
    ReplaceAnswer Ask(const std::string& path, int interrupt);

private:
    // One line from the terminal; nullopt at its end or on an interrupt.
    std::optional<std::string> ReadLine(int interrupt, bool& interrupted);

    int terminal_;
};

}  // namespace cli

#endif
