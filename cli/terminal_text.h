// Text from the library or the server made safe to show on a terminal: a
// name must not move the cursor, recolour the screen or pass itself off as
// another name.
#ifndef FTPMAN_CLI_TERMINAL_TEXT_H
#define FTPMAN_CLI_TERMINAL_TEXT_H

#include <string>
#include <string_view>

namespace cli {

// UTF-8 with every control character escaped: C0 and DEL as "\xNN", C1 and
// the bidirectional overrides and isolates as "\uNNNN", a byte that is not
// UTF-8 as "\xNN", and "\" itself as "\\". Everything else stays as it is.
std::string TerminalSafe(std::u16string_view text);
// The same for UTF-8 text (bytes that are not UTF-8 included).
std::string TerminalSafe(std::string_view utf8);

}  // namespace cli

#endif
