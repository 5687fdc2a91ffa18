// What the command-line host shows of a name: never a control character.
#include <gtest/gtest.h>

#include "cli/terminal_text.h"

namespace {

TEST(TerminalSafe, EscapesEveryControlAndKeepsEverythingElse) {
    struct Case {
        std::u16string text;
        const char* shown;
    } cases[] = {
        {u"plain name.jpg", "plain name.jpg"},
        {u"caf\u00e9 \U0001F4F7.jpg", "caf\xc3\xa9 \xf0\x9f\x93\xb7.jpg"},  // a pair stays whole
        {u"esc\x1b[31mred", "esc\\x1b[31mred"},
        {u"back\b\b\bspace\x7f", "back\\x08\\x08\\x08space\\x7f"},
        {u"line\nend\r", "line\\x0aend\\x0d"},
        {std::u16string(u"nul\0x", 5), "nul\\x00x"},
        {u"csi\u009b2J", "csi\\u009b2J"},
        {u"gnp.\u202eexe", "gnp.\\u202eexe"},
        {u"latin" + std::u16string(1, char16_t(0xDC9B)), "latin\\x9b"},  // a byte not UTF-8
        {u"a\\b", "a\\\\b"},
    };
    for (const Case& c : cases) EXPECT_EQ(cli::TerminalSafe(c.text), c.shown) << c.shown;
    EXPECT_EQ(cli::TerminalSafe(std::string_view("bad \x9b byte")), "bad \\x9b byte");
}

}  // namespace
