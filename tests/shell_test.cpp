// Opening the file browser: Windows-style argument splitting, and the opener
// started without a shell.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <thread>

#include "platform/portable/command_line.h"
#include "platform/shell.h"
#include "support/scoped_env.h"
#include "support/test_files.h"

using platform::SplitCommandLine;
using Args = std::vector<std::string>;

// Quotes group text without ending an argument, so a"b c"d stays one argument, ab cd. A pair of
// quotes with nothing inside still yields one empty argument, while empty text yields none.
TEST(SplitCommandLine, FollowsWindowsRules) {
    struct Case {
        std::string text;
        Args expected;
    } cases[] = {
        {"\"ftp://host/\"", {"ftp://host/"}},
        {"\"ftp://a b/\"", {"ftp://a b/"}},
        {"one two\tthree", {"one", "two", "three"}},
        {"  lead  trail  ", {"lead", "trail"}},
        {"a\"b c\"d", {"ab cd"}},
        {"\"\"", {""}},
        {"a\\\\\"b c\"", {"a\\b c"}},      // 2 backslashes + quote: one backslash, quote opens
        {"a\\\"b", {"a\"b"}},              // 1 backslash + quote: a literal quote
        {"c:\\dir\\ x", {"c:\\dir\\", "x"}},  // backslashes not before a quote stay
        {"\"ftp://$(id);`x`/\"", {"ftp://$(id);`x`/"}},
        {"", {}},
    };
    // The check does not stop the loop, so a failing row prints its text and the later rows still
    // run.
    for (const Case& c : cases) EXPECT_EQ(SplitCommandLine(c.text), c.expected) << c.text;
}

// A stand-in opener on PATH records the arguments it was given.
class OpenFileBrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The script writes one argument per line to args.tmp and then renames it to args.
        // WaitForArgs looks only for the name args, so it cannot read a half-written list.
        WriteFile(bin_ / "xdg-open",
                  "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + (bin_ / "args") +
                      ".tmp\"\nmv \"" + (bin_ / "args") + ".tmp\" \"" + (bin_ / "args") + "\"\n");
        chmod((bin_ / "xdg-open").c_str(), 0755);
        const char* old = getenv("PATH");
        // The temporary folder goes first so that this xdg-open is found before an installed one.
        // The old PATH stays behind it because the script needs mv.
        path_.emplace("PATH", (bin_.path() + ":" + (old ? old : "")).c_str());
    }

    // Polls up to 500 times, 10 ms apart, so about five seconds. If the opener never ran, ReadFile
    // gives an empty string and the caller's comparison fails instead of hanging.
    std::string WaitForArgs() {
        for (int i = 0; i < 500 && access((bin_ / "args").c_str(), F_OK) != 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return ReadFile(bin_ / "args");
    }

    TempDir bin_;
    // Empty until SetUp. Declared after bin_, so it is destroyed first and PATH is restored before
    // the folder it names is removed.
    std::optional<ScopedEnv> path_;
};

TEST_F(OpenFileBrowserTest, PassesTheQuotedAddressAsOneArgument) {
    // The address holds a space, a semicolon and a command substitution, which a shell would act
    // on. The script writes a line per argument, so a split at the space would show as two lines.
    ASSERT_TRUE(platform::OpenFileBrowser(WS("\"ftp://my host;$(touch x)/\"")));
    EXPECT_EQ(WaitForArgs(), "ftp://my host;$(touch x)/\n");
}

TEST_F(OpenFileBrowserTest, FailsWhenNoOpenerCanBeStarted) {
    ScopedEnv path("PATH", "/nonexistent");
    EXPECT_FALSE(platform::OpenFileBrowser(WS("\"ftp://host/\"")));
}
