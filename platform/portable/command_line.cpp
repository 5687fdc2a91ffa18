/*
 * Splits the text in one pass: quoted decides whether a blank ends the current argument,
 * inArgument whether there is one to store.
 */
#include "platform/portable/command_line.h"

namespace platform {

std::vector<std::string> SplitCommandLine(const std::string& text) {
    std::vector<std::string> arguments;
    std::string current;
    bool inArgument = false, quoted = false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\\') {
            size_t slashes = 0;
            while (i < text.size() && text[i] == '\\') ++slashes, ++i;
            if (i < text.size() && text[i] == '"') {
                // Three backslashes before a quote leave one, and the odd one makes the quote
                // literal.
                current.append(slashes / 2, '\\');
                if (slashes % 2 == 1) {
                    current += '"';
                } else {
                    quoted = !quoted;
                }
            } else {
                current.append(slashes, '\\');
                // The run ended one character further on; stepping back lets the loop's ++i land
                // on it.
                --i;
            }
            inArgument = true;
        } else if (c == '"') {
            quoted = !quoted;
            // Set without adding a character, so an empty pair of quotes still yields an empty
            // argument.
            inArgument = true;
        } else if ((c == ' ' || c == '\t') && !quoted) {
            if (inArgument) arguments.push_back(current);
            current.clear();
            inArgument = false;
        } else {
            current += c;
            inArgument = true;
        }
    }
    if (inArgument) arguments.push_back(current);
    return arguments;
}

}  // namespace platform
