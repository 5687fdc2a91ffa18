// The text of `ftpman --help`.
#ifndef FTPMAN_CLI_HELP_H
#define FTPMAN_CLI_HELP_H

namespace cli {

extern const char kHelpText[];

}  // namespace cli

#endif
