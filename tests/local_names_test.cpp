// The names a local file system can hold, under both builds' rules.
#include <gtest/gtest.h>

#include "platform/portable/local_names.h"
#include "platform/strings.h"

namespace {

using platform::LocalNameProblem;
using platform::NameRules;

// LocalNameProblem answers with the reason a name cannot be held, or with an empty string where it
// can, so each flag is compared with empty(). The table has names on both sides of a rule: CON is
// refused for Windows but CONSOLE.txt is taken, lpt9 refused but LPT10 taken, "dot." refused but
// "...x" taken.
TEST(LocalNames, EachRuleSetTakesWhatItsFileSystemHolds) {
    // Built from a count and a value, because text taken from a pointer to a literal would end at
    // the first NUL and the case would test a plain "a".
    const WString nul(1, WCHAR(0));
    struct Case {
        WString name;
        bool posix, windows;  // whether each can hold it
    } cases[] = {
        // What a site holds and both systems take: never left out.
        {WS("Invoice, March.pdf"), true, true}, {WS("A+B.pdf"), true, true},
        {WS("x=1.pdf"), true, true},            {WS("Wow!.jpg"), true, true},
        {WS("-dash.pdf"), true, true},          {WS("[a].pdf"), true, true},
        {WS(".hidden"), true, true},            {WS("a;b"), true, true},
        {WS("ünïcödé"), true, true},            {WS("CONSOLE.txt"), true, true},
        {WS("COM0"), true, true},               {WS("LPT10"), true, true},
        {WS("a.b.c"), true, true},              {WS("...x"), true, true},
        // POSIX takes these; Windows cannot hold them.
        {WS("10:30 meeting.txt"), true, false}, {WS("a<b"), true, false},
        {WS("a>b"), true, false},               {WS("say \"hi\""), true, false},
        {WS("a\\b"), true, false},              {WS("a|b"), true, false},
        {WS("what?"), true, false},             {WS("a*"), true, false},
        {WS("tab\there"), true, false},         {WS("dot."), true, false},
        {WS("space "), true, false},            {WS("CON"), true, false},
        {WS("nul.txt"), true, false},           {WS("Com1.tar.gz"), true, false},
        {WS("lpt9"), true, false},              {WS("aux .log"), true, false},
        {WS("PRN"), true, false},
        // Neither.
        {WS(""), false, false},                 {WS("."), false, false},
        {WS(".."), false, false},               {WS("a/b"), false, false},
        {WS("a") + nul + WS("b"), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::Utf8FromWide(c.name));
        const WString posix = LocalNameProblem(c.name, NameRules::Posix);
        const WString windows = LocalNameProblem(c.name, NameRules::Windows);
        // A name wrongly refused prints the reason it was given; one wrongly taken prints nothing
        // here, and the trace above names it.
        EXPECT_EQ(posix.empty(), c.posix) << platform::Utf8FromWide(posix);
        EXPECT_EQ(windows.empty(), c.windows) << platform::Utf8FromWide(windows);
    }
    // The reason names what is wrong.
    EXPECT_NE(LocalNameProblem(WS("10:30 meeting.txt"), NameRules::Windows).find(WS("\":\"")),
              WString::npos);
    // No character of nul.txt is at fault, so the reason has to speak of the device instead of
    // quoting a character as it does for the colon.
    EXPECT_NE(LocalNameProblem(WS("nul.txt"), NameRules::Windows).find(WS("device")),
              WString::npos);
}

}  // namespace
