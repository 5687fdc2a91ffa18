// Splitting a command-line text into arguments as Windows does.
#ifndef FTPMAN_PLATFORM_PORTABLE_COMMAND_LINE_H
#define FTPMAN_PLATFORM_PORTABLE_COMMAND_LINE_H

#include <string>
#include <vector>

namespace platform {

// Spaces and tabs separate arguments outside double quotes; a double-quoted
// span belongs to the argument it stands in, without its quotes; 2n
// backslashes before a quote give n backslashes and the quote is special,
// 2n+1 give n backslashes and a literal quote; other backslashes are literal.
std::vector<std::string> SplitCommandLine(const std::string& text);

}  // namespace platform

#endif
