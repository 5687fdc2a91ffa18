// A line for the thread that shows them: to stdout, or as a problem to stderr.
#ifndef FTPMAN_CLI_SHOWN_LINE_H
#define FTPMAN_CLI_SHOWN_LINE_H

#include <string>

namespace cli {

struct ShownLine {
    bool problem = false;
    std::string text;  // terminal-safe
};

}  // namespace cli

#endif
