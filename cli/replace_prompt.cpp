/*
 * Asks on the controlling terminal itself, so redirected standard streams do not matter. Ask
 * writes the question, ReadLine waits for a reply or an interrupt, and ParseReplaceAnswer turns
 * the reply into an answer or has the question repeated.
 */
#include "cli/replace_prompt.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "platform/sysutil/sysutil.h"

namespace cli {

std::optional<ReplaceAnswer> ParseReplaceAnswer(std::string_view reply) {
    while (!reply.empty() && (reply.front() == ' ' || reply.front() == '\t')) reply.remove_prefix(1);
    while (!reply.empty() && (reply.back() == ' ' || reply.back() == '\t' || reply.back() == '\r'))
        reply.remove_suffix(1);
    std::string word(reply);
    for (char& c : word)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    if (word == "y" || word == "yes") return ReplaceYes;
    if (word == "n" || word == "no") return ReplaceNo;
    if (word == "a" || word == "all") return ReplaceYesToAll;
    if (word == "none") return ReplaceNoToAll;
    return std::nullopt;
}

// A failed open leaves a negative descriptor, which Ask and the destructor test for.
ReplacePrompt::ReplacePrompt() : terminal_(open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY)) {}

ReplacePrompt::~ReplacePrompt() {
    if (terminal_ >= 0) close(terminal_);
}

ReplaceAnswer ReplacePrompt::Ask(const std::string& path, int interrupt) {
    if (terminal_ < 0) return ReplaceNoToAll;
    std::string question = "Replace " + path + "? [y]es, [n]o, [a]ll, none: ";
    while (true) {
        sysutil::WriteAll(terminal_, question);
        bool interrupted = false;
        std::optional<std::string> line = ReadLine(interrupt, interrupted);
        // Tested before the missing line, since ReadLine returns nullopt for both: an interrupt
        // refuses this one file, a closed terminal all of them.
        if (interrupted) return ReplaceNo;
        if (!line) return ReplaceNoToAll;
        if (auto answer = ParseReplaceAnswer(*line)) return *answer;
    }
}

std::optional<std::string> ReplacePrompt::ReadLine(int interrupt, bool& interrupted) {
    std::string line;
    while (true) {
        // A negative descriptor is skipped.
        pollfd watched[2] = {{terminal_, POLLIN, 0}, {interrupt, POLLIN, 0}};
        if (sysutil::PollForever(watched, 2) < 0) return std::nullopt;
        // Looked at before the terminal, so an interrupt wins when both are ready.
        if (watched[1].revents & POLLIN) {
            interrupted = true;
            return std::nullopt;
        }
        char c;
        // One byte at a time, so nothing typed past the newline is taken from the next question. A
        // line cut off by the end is dropped.
        if (sysutil::Read(terminal_, &c, 1) <= 0) return std::nullopt;
        if (c == '\n') return line;
        line += c;
    }
}

}  // namespace cli
