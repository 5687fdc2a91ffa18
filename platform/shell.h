// The system's file browser.
#ifndef FTPMAN_PLATFORM_SHELL_H
#define FTPMAN_PLATFORM_SHELL_H

#include "platform/types.h"

namespace platform {

// Starts the file browser with `parameters`, a command-line text in which a
// double-quoted span is one argument. True when the browser was started.
bool OpenFileBrowser(const WString& parameters);

}  // namespace platform

#endif
