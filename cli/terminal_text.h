// Text from the library or the server made safe to show on a terminal: a
// name must not move the cursor, recolour the screen or pass itself off as
// another name.
#ifndef FTPMAN_CLI_TERMINAL_TEXT_H
#define FTPMAN_CLI_TERMINAL_TEXT_H

#include <string>
#include <string_view>

namespace cli {

// `text` in UTF-8, each unit that `escape` gives a text for (it gives ""
// for a unit that stands as it is) replaced by that text. A surrogate pair
// is one character, never escaped; `escape` sees lone surrogates only.
std::string EscapedUtf8(std::u16string_view text, std::string (*escape)(char16_t unit));

// UTF-8 with every control character escaped: C0 and DEL as "\xNN", C1 and
// the bidirectional overrides and isolates as "\uNNNN", a byte that is not
// UTF-8 as "\xNN", and "\" itself as "\\". Everything else stays as it is.
std::string TerminalSafe(std::u16string_view text);
// The same for UTF-8 text (bytes that are not UTF-8 included).
std::string TerminalSafe(std::string_view utf8);

}  // namespace cli

#endif
