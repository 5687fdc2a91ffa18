// Finds and loads libftpman at run time, the way any host reaches it: through
// its one export.
#ifndef FTPMAN_CLI_LIBRARY_H
#define FTPMAN_CLI_LIBRARY_H

#include <string>

#include "ftpman/ftpman.h"

namespace cli {

struct Library {
    CreateFtpManDllClassFn create = nullptr;  // null when no library could be loaded
    std::string error;                        // then: what was tried, and why it failed
};

// Loads $FTPMAN_LIBRARY when set; otherwise the library beside the program
// (the build tree), then in the installed lib folder, then through the
// system's search path.
Library LoadLibrary();

}  // namespace cli

#endif
