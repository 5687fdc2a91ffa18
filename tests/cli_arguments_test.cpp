// The command line of `ftpman`: parsing, and how an outcome becomes the exit
// status and the closing line.
#include <gtest/gtest.h>

#include "cli/arguments.h"
#include "cli/help.h"
#include "cli/outcome.h"
#include "cli/replace_prompt.h"

namespace {

using cli::Action;

// Takes the arguments without the program's name. The vector is passed by value so that a test can
// write a braced list in place.
cli::Parsed Parse(std::vector<std::string> args) { return cli::ParseArguments(args); }

TEST(CliArguments, GetWithEveryOption) {
    struct Case {
        std::vector<std::string> args;
        // The rows leave the connection count out of optionFlags, although the parser packs it in
        // there; the loop adds it back before comparing.
        DownloadOptions options;  // connections aside
        bool yes, quiet;
        // Rows that name no count rely on this default, so they also pin what the command line
        // uses when --connections is absent.
        std::uint32_t connections = 8;
        bool trace = false;
    };
    // Giving --types or --mask switches the filter on whatever its value, so --mask 0 still sets
    // OptionFilterByType with an empty mask. The two options are merged, not replaced: png with
    // 256 gives FileTypePng | FileTypePdf. A repeated --overwrite, in contrast, keeps the last
    // value.
    const Case cases[] = {
        {{"get", "h", "d"}, {FolderTree, 0, 0, OverwriteAsk}, false, false},
        {{"get", "--folders", "month", "h", "d"}, {FolderByMonth, 0, 0, OverwriteAsk}, false, false},
        {{"get", "h", "d", "--folders=DAY"}, {FolderByDay, 0, 0, OverwriteAsk}, false, false},
        {{"get", "--today", "h", "d"}, {FolderTree, OptionUseTodayFolder, 0, OverwriteAsk}, false, false},
        {{"get", "--types", "png,pdf", "h", "d"},
         {FolderTree, OptionFilterByType, FileTypePng | FileTypePdf, OverwriteAsk}, false, false},
        {{"get", "--types=bmp,jpg,jpeg,tif,tiff,xps", "h", "d"},
         {FolderTree, OptionFilterByType,
          FileTypeBmp | FileTypeJpg | FileTypeJpeg | FileTypeTif | FileTypeTiff | FileTypeXps,
          OverwriteAsk}, false, false},
        {{"get", "--mask", "0x102", "h", "d"}, {FolderTree, OptionFilterByType, 0x102, OverwriteAsk}, false, false},
        {{"get", "--mask", "0", "h", "d"}, {FolderTree, OptionFilterByType, 0, OverwriteAsk}, false, false},
        {{"get", "--mask=4294967295", "h", "d"},
         {FolderTree, OptionFilterByType, 0xFFFFFFFF, OverwriteAsk}, false, false},
        {{"get", "--types", "png", "--mask", "256", "h", "d"},
         {FolderTree, OptionFilterByType, FileTypePng | FileTypePdf, OverwriteAsk}, false, false},
        {{"get", "--overwrite", "always", "h", "d"}, {FolderTree, 0, 0, OverwriteAlways}, false, false},
        {{"get", "--overwrite", "newer", "h", "d"}, {FolderTree, 0, 0, OverwriteIfNewer}, false, false},
        {{"get", "--overwrite", "newer", "--overwrite", "ask", "h", "d"},
         {FolderTree, 0, 0, OverwriteAsk}, false, false},
        {{"get", "--yes", "--quiet", "h", "d"}, {FolderTree, 0, 0, OverwriteAsk}, true, true},
        {{"get", "--today", "--folders", "tree", "--types", "tiff", "--overwrite", "newer", "--yes",
          "h", "d"},
         {FolderTree, OptionUseTodayFolder | OptionFilterByType, FileTypeTiff, OverwriteIfNewer},
         true, false},
        {{"get", "--connections", "1", "h", "d"}, {FolderTree, 0, 0, OverwriteAsk}, false, false, 1},
        {{"get", "--connections=8", "--today", "h", "d"},
         {FolderTree, OptionUseTodayFolder, 0, OverwriteAsk}, false, false, 8},
        {{"get", "-v", "h", "d"}, {FolderTree, 0, 0, OverwriteAsk}, false, false, 8, true},
        {{"get", "h", "d", "--trace", "--quiet"}, {FolderTree, 0, 0, OverwriteAsk}, false, true, 8,
         true},
    };
    for (const Case& c : cases) {
        cli::Parsed parsed = Parse(c.args);
        SCOPED_TRACE(::testing::PrintToString(c.args));
        // A refused command line ends the test here, because the fields compared below mean
        // nothing without a successful parse.
        ASSERT_EQ(parsed.error, "");
        const cli::Arguments& a = parsed.arguments;
        EXPECT_EQ(a.action, Action::Get);
        EXPECT_EQ(a.host, "h");
        EXPECT_EQ(a.destination, "d");
        EXPECT_EQ(a.options.folderMode, c.options.folderMode);
        // The shift binds tighter than the bitwise or, so the count is moved into its own bits
        // first and then joined to the row's flags.
        EXPECT_EQ(a.options.optionFlags,
                  c.options.optionFlags | c.connections << OptionConnectionsShift);
        EXPECT_EQ(a.options.fileTypeMask, c.options.fileTypeMask);
        EXPECT_EQ(a.options.overwriteMode, c.options.overwriteMode);
        EXPECT_EQ(a.yes, c.yes);
        EXPECT_EQ(a.quiet, c.quiet);
        EXPECT_EQ(a.trace, c.trace);
    }
}

TEST(CliArguments, DryRunAndReport) {
    struct Case {
        std::vector<std::string> args;
        std::string error;
        bool dryRun;
        std::string report;
    };
    // An option that needs a value takes the next argument, whatever it is: in --report h d the
    // report is h, d alone is left, and the complaint is about HOST and DEST. An empty value after
    // the equals sign is refused, while - is accepted as a value.
    const Case cases[] = {
        {{"get", "h", "d"}, "", false, ""},
        {{"get", "--dry-run", "h", "d"}, "", true, ""},
        {{"get", "--report", "r.json", "h", "d"}, "", false, "r.json"},
        {{"get", "h", "d", "--report=-", "--dry-run"}, "", true, "-"},
        {{"get", "--report", "h", "d"}, "get takes HOST and DEST", false, ""},
        {{"get", "--report=", "h", "d"}, "--report takes a file, or - for stdout", false, ""},
        {{"get", "--dry-run=yes", "h", "d"}, "--dry-run takes no value", false, ""},
        {{"open", "--dry-run", "h"}, "'open' has no option --dry-run", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        cli::Parsed parsed = Parse(c.args);
        // The whole message is compared here, not a part of it, so an empty string in a row also
        // demands that the parse succeeded.
        EXPECT_EQ(parsed.error, c.error);
        if (!c.error.empty()) continue;
        EXPECT_EQ(parsed.arguments.dryRun, c.dryRun);
        EXPECT_EQ(parsed.arguments.report, c.report);
    }
}

TEST(CliArguments, OtherCommands) {
    // Help is answered before the positional arguments are counted: get --yes --help and open -h
    // both lack a HOST and still parse to Help.
    EXPECT_EQ(Parse({"--help"}).arguments.action, Action::Help);
    EXPECT_EQ(Parse({"get", "--yes", "--help"}).arguments.action, Action::Help);
    EXPECT_EQ(Parse({"open", "-h"}).arguments.action, Action::Help);
    EXPECT_EQ(Parse({"--version"}).arguments.action, Action::Version);

    cli::Parsed open = Parse({"open", "ftp://[::1]:2121/"});
    EXPECT_EQ(open.error, "");
    EXPECT_EQ(open.arguments.action, Action::Open);
    // The scheme and the closing slash are taken off, but the brackets stay, since they separate
    // the colons of an IPv6 address from the one before the port.
    EXPECT_EQ(open.arguments.host, "[::1]:2121");

    // After "--" a leading dash is a file name.
    cli::Parsed dashed = Parse({"get", "--", "h", "-folder"});
    EXPECT_EQ(dashed.error, "");
    EXPECT_EQ(dashed.arguments.destination, "-folder");
}

TEST(CliArguments, WatchAndLedger) {
    // watch keeps a ledger in DEST and settles files unless told otherwise.
    cli::Parsed watch = Parse({"watch", "--remove-source", "ftp://h/scans/", "/home/me/Scans/"});
    ASSERT_EQ(watch.error, "");
    EXPECT_EQ(watch.arguments.action, Action::Watch);
    // The start folder comes from the path of the address and keeps its closing slash.
    EXPECT_EQ(watch.arguments.from, "/scans/");
    // DEST was typed with a closing slash, and the joined path must not double it.
    EXPECT_EQ(watch.arguments.ledger, "/home/me/Scans/.ftpman/ledger");
    EXPECT_EQ(watch.arguments.settleSeconds, cli::kDefaultWatchSettleSeconds);
    EXPECT_EQ(watch.arguments.everySeconds, cli::kDefaultEverySeconds);
    EXPECT_TRUE(watch.arguments.removeSource);

    cli::Parsed told = Parse({"watch", "--every=5", "--settle", "0", "--ledger", "l", "h", "d"});
    ASSERT_EQ(told.error, "");
    EXPECT_EQ(told.arguments.everySeconds, 5u);
    // Zero is a real value for --settle and turns the watch default off; --every refuses it, as a
    // row further down shows.
    EXPECT_EQ(told.arguments.settleSeconds, 0u);
    // A ledger path that was given is used as typed and is not placed under DEST.
    EXPECT_EQ(told.arguments.ledger, "l");

    // get keeps none and settles nothing unless asked.
    cli::Parsed get = Parse({"get", "h", "d"});
    EXPECT_EQ(get.arguments.ledger, "");
    EXPECT_EQ(get.arguments.settleSeconds, 0u);
    EXPECT_FALSE(get.arguments.removeSource);

    // --forget may be repeated; the patterns are gathered in the order typed instead of the last
    // one winning.
    cli::Parsed ledger = Parse({"ledger", "--forget", "/a/*", "--forget", "*.tmp", "d"});
    ASSERT_EQ(ledger.error, "");
    EXPECT_EQ(ledger.arguments.action, Action::Ledger);
    EXPECT_EQ(ledger.arguments.ledger, "d/.ftpman/ledger");
    EXPECT_EQ(ledger.arguments.forget, (std::vector<std::string>{"/a/*", "*.tmp"}));
    // Joining has two edges: d has no slash and gains one, while the root already ends in one and
    // must not become //.ftpman/ledger.
    EXPECT_EQ(Parse({"ledger", "/"}).arguments.ledger, "/.ftpman/ledger");

    // Options belong to particular commands, so a valid option under the wrong command is refused
    // by name. The ranges are closed at both ends: 0 is just below the least --every, and 86401
    // just above the greatest --settle.
    const std::pair<std::vector<std::string>, const char*> refused[] = {
        {{"get", "--every", "5", "h", "d"}, "'get' has no option --every"},
        {{"watch", "--forget", "x", "h", "d"}, "'watch' has no option --forget"},
        {{"ledger", "--settle", "1", "d"}, "'ledger' has no option --settle"},
        {{"ledger", "h", "d"}, "ledger takes DEST"},
        {{"watch", "h"}, "watch takes HOST and DEST"},
        {{"watch", "--every", "0", "h", "d"}, "--every takes seconds, from 1 to 86400, not '0'"},
        {{"get", "--settle", "86401", "h", "d"}, "--settle takes seconds, from 0 to 86400"},
        {{"get", "--ledger=", "h", "d"}, "--ledger takes a file"},
    };
    for (const auto& [args, error] : refused) {
        cli::Parsed parsed = Parse(args);
        // Searching for a part also catches arguments that were wrongly accepted: their error is
        // empty, and nothing is found in it.
        EXPECT_NE(parsed.error.find(error), std::string::npos) << parsed.error;
    }
}

TEST(CliArguments, UsageErrorsSayWhatIsWrong) {
    struct Case {
        std::vector<std::string> args;
        const char* error;  // a part of the message
    };
    // Several rows sit just past a limit. 0x100000000 is one more than 32 bits hold, 5000M is
    // 5000000000 and does not fit either, and 0x has a prefix but no digits. A comma at the end of
    // --types leaves an empty last name, which is refused like an unknown one. An empty DEST
    // counts as given, so its message differs from the one for a missing DEST.
    const Case cases[] = {
        {{}, "no command"},
        {{"fetch", "h", "d"}, "unknown command 'fetch'"},
        {{"get", "h"}, "get takes HOST and DEST"},
        {{"get", "h", "d", "e"}, "get takes HOST and DEST"},
        {{"open"}, "open takes HOST"},
        {{"open", "h", "--yes"}, "'open' has no option --yes"},
        {{"get", "--recursive", "h", "d"}, "'get' has no option --recursive"},
        {{"get", "--folders", "week", "h", "d"}, "--folders takes tree, month, day, not 'week'"},
        {{"get", "h", "d", "--folders"}, "--folders needs a value"},
        {{"get", "--overwrite=never", "h", "d"}, "--overwrite takes ask, always, newer"},
        {{"get", "--types", "png,gif", "h", "d"}, "'gif' is none of them"},
        {{"get", "--types", "png,", "h", "d"}, "'' is none of them"},
        {{"get", "--types=", "h", "d"}, "'' is none of them"},
        {{"get", "--mask", "12abc", "h", "d"}, "--mask takes a 32-bit number"},
        {{"get", "--mask", "-1", "h", "d"}, "--mask takes a 32-bit number"},
        {{"get", "--mask", "0x100000000", "h", "d"}, "--mask takes a 32-bit number"},
        {{"get", "--mask", "0x", "h", "d"}, "--mask takes a 32-bit number"},
        {{"get", "--yes=no", "h", "d"}, "--yes takes no value"},
        {{"get", "--trace=all", "h", "d"}, "--trace takes no value"},
        {{"open", "-v", "h"}, "'open' has no option -v"},
        {{"get", "--connections", "0", "h", "d"}, "--connections takes a number from 1 to 8, not '0'"},
        {{"get", "--connections=9", "h", "d"}, "--connections takes a number from 1 to 8"},
        {{"get", "--connections", "four", "h", "d"}, "--connections takes a number from 1 to 8"},
        {{"get", "--today", "--folders", "day", "h", "d"}, "needs --folders tree"},
        {{"get", "h", ""}, "DEST is empty"},
        {{"open", "ftp://h/scans/2026"}, "names a folder on the server; give the host alone"},
        {{"get", "--from", "/a", "ftp://h/b/", "d"}, "HOST names the folder /b/ and --from names /a"},
        {{"get", "ftp://h/a%2", "d"}, "has a broken %-escape"},
        {{"get", "ftp://h/a%0a", "d"}, "a line end in its folder"},
        {{"get", "--exclude", "", "h", "d"}, "--exclude takes a pattern"},
        {{"get", "--from=", "h", "d"}, "--from takes a folder on the server"},
        {{"get", "http://h/", "d"}, "is not an ftp:// address"},
        {{"get", "--tls", "maybe", "h", "d"}, "--tls takes auto, required, off, not 'maybe'"},
        {{"get", "--tls-fingerprint", "f995fbf44d9f979fff45c89fa7ee2313550379bd76d6fcaa7b81726fd3104be6", "h", "d"},
         "--tls-fingerprint takes SHA256: and 64 hex digits"},
        {{"get", "--tls-fingerprint", "SHA256:f995fb", "h", "d"},
         "--tls-fingerprint takes SHA256: and 64 hex digits"},
        {{"get", "--limit-rate", "0", "h", "d"}, "--limit-rate takes bytes a second"},
        {{"get", "--limit-rate", "1G", "h", "d"}, "--limit-rate takes bytes a second"},
        {{"get", "--limit-rate", "5000M", "h", "d"}, "--limit-rate takes bytes a second"},
        {{"get", "--strict=yes", "h", "d"}, "--strict takes no value"},
        {{"get", "alice:secret@h", "d"}, "a password is never taken from the command line"},
        {{"get", "@h", "d"}, "is not an account and a host"},
    };
    for (const Case& c : cases) {
        cli::Parsed parsed = Parse(c.args);
        SCOPED_TRACE(::testing::PrintToString(c.args));
        EXPECT_NE(parsed.error.find(c.error), std::string::npos) << parsed.error;
    }
}

// A usage error goes to stderr, and often on into a log: an argument that
// holds a password is named without it, and the message still says what is
// wrong.
TEST(CliArguments, StartFolderAndPatterns) {
    using Rules = std::vector<std::pair<std::uint32_t, std::string>>;
    struct Case {
        std::vector<std::string> args;
        std::string host, from;
        // Includes and excludes share one list of kind and pattern, so the order in which they
        // were mixed on the command line survives.
        Rules rules;
    } cases[] = {
        {{"get", "ftp://h:2121/pub/scans/", "d"}, "h:2121", "/pub/scans/", {}},
        {{"get", "ftp://u@h/my%20scans", "d"}, "u@h", "/my scans", {}},
        {{"get", "--from", "pub", "h", "d"}, "h", "pub", {}},
        {{"get", "--include=*.pdf", "--exclude", "cache/", "--include", "**", "h", "d"}, "h", "",
         {{FilterInclude, "*.pdf"}, {FilterExclude, "cache/"}, {FilterInclude, "**"}}},
    };
    for (const Case& c : cases) {
        // The second argument is enough to tell the rows apart in a failure, as the first is get
        // in each of them.
        SCOPED_TRACE(c.args[1]);
        cli::Parsed parsed = cli::ParseArguments(c.args);
        ASSERT_EQ(parsed.error, "");
        EXPECT_EQ(parsed.arguments.host, c.host);
        // The folder is unescaped when it comes from an address, so my%20scans becomes "my scans".
        // A folder given with --from is left as typed: pub gains no leading slash.
        EXPECT_EQ(parsed.arguments.from, c.from);
        EXPECT_EQ(parsed.arguments.rules, c.rules);
    }
}

TEST(CliArguments, UsageErrorsNeverShowAPassword) {
    const std::string kPassword = "s3cr3t";
    struct Case {
        std::vector<std::string> args;
        // The expected parts hold the masked text, so each message must still let the user
        // recognise the argument wherever it quotes one.
        const char* error;  // a part of the message
    };
    const Case cases[] = {
        {{"get", "alice:s3cr3t@h", "d"}, "'alice:***@h' holds a password"},
        {{"get", "ftp://alice:s3cr3t@h/", "d"}, "'ftp://alice:***@h/' holds a password"},
        {{"get", "ftp://alice:s3cr3t@h/scans", "d"},
         "'ftp://alice:***@h/scans' holds a password"},
        {{"get", "sftp://alice:s3cr3t@h/", "d"}, "'sftp://alice:***@h/' holds a password"},
        {{"get", "alice:s3cr3t@", "d"}, "'alice:***@' holds a password"},
        {{"get", "alice:s3cr3t:and@more@h:99999", "d"}, "'alice:***@h:99999' holds a password"},
        {{"get", "alice:s3cr3t@ftp://h", "d"}, "'alice:***@ftp://h' holds a password"},
        {{"open", "ftp://alice:s3cr3t@[::1]:21/"},
         "'ftp://alice:***@[::1]:21/' holds a password"},
        {{"ftp://alice:s3cr3t@h/", "d"}, "unknown command 'ftp://alice:***@h/'"},
        {{"get", "-alice:s3cr3t@h", "d"}, "'get' has no option -alice:***@h"},
        // HOST given where an option's value was due
        {{"get", "--folders", "alice:s3cr3t@h", "d"},
         "--folders takes tree, month, day, not 'alice:***@h'"},
        {{"get", "--overwrite=alice:s3cr3t@h", "d"},
         "--overwrite takes ask, always, newer, not 'alice:***@h'"},
        {{"get", "--types", "png,alice:s3cr3t@h", "d"}, "'alice:***@h' is none of them"},
        {{"get", "--mask", "alice:s3cr3t@h", "d"}, "--mask takes a 32-bit number"},
        {{"get", "--connections", "alice:s3cr3t@h", "d"},
         "--connections takes a number from 1 to 8, not 'alice:***@h'"},
        {{"get", "--tls", "alice:s3cr3t@h", "d"},
         "--tls takes auto, required, off, not 'alice:***@h'"},
    };
    for (const Case& c : cases) {
        cli::Parsed parsed = Parse(c.args);
        SCOPED_TRACE(::testing::PrintToString(c.args));
        EXPECT_NE(parsed.error.find(c.error), std::string::npos) << parsed.error;
        // The search above accepts a message that also shows the password elsewhere, so its
        // absence is checked separately. For --mask this is the check that matters, as the
        // expected part there quotes no value.
        EXPECT_EQ(parsed.error.find(kPassword), std::string::npos) << parsed.error;
    }
}

TEST(CliArguments, HostTextAndAddresses) {
    struct Case {
        const char* typed;
        const char* host;  // null: refused
    };
    // ParseHost refuses a folder after the host, although get accepts such an address and splits
    // the folder off into from. The port must lie from 1 to 65535: 0 and 65536 are refused, and so
    // is a colon with nothing behind it. A bare ::1 counts as an address without a port.
    const Case cases[] = {
        {"ftp.example.test", "ftp.example.test"},
        {"127.0.0.1:2121", "127.0.0.1:2121"},
        {"[::1]:2121", "[::1]:2121"},
        {"::1", "::1"},
        {"ftp://127.0.0.1:2121/", "127.0.0.1:2121"},
        {"FTP://host", "host"},
        {"host/", "host"},
        {"ftp://[::1]:21/", "[::1]:21"},
        {"ftp://host/dir", nullptr},
        {"host/dir/", nullptr},
        {"ftp:///", nullptr},
        {"", nullptr},
        {"sftp://host/", nullptr},
        // the library's own parser refuses these, before DEST is touched
        {"127.0.0.1:0", nullptr},
        {"127.0.0.1:65536", nullptr},
        {"ftp://127.0.0.1:abc/", nullptr},
        {"host:", nullptr},
        {"[::1", nullptr},
        {"[::1]x", nullptr},
        {"127.0.0.1:65535", "127.0.0.1:65535"},
    };
    for (const Case& c : cases) {
        std::string error;
        auto host = cli::ParseHost(c.typed, error);
        if (c.host) {
            // When a host that should parse is refused, value_or puts the reason into the compared
            // text, so the failure shows why instead of reading an empty optional.
            EXPECT_EQ(host.value_or("(refused: " + error + ")"), c.host) << c.typed;
        } else {
            EXPECT_FALSE(host) << c.typed;
            // A refusal must bring its explanation, because the optional itself says nothing about
            // what was wrong.
            EXPECT_FALSE(error.empty()) << c.typed;
        }
    }
}

TEST(CliArguments, AccountsInTheHostAndTheTlsMode) {
    struct Case {
        const char* typed;
        const char* host;  // null: refused
        // Refused rows leave both fields at their defaults, and the loop does not compare them.
        const char* user = "";
        const char* machine = "";
    };
    const Case cases[] = {
        {"alice@127.0.0.1", "alice@127.0.0.1", "alice", "127.0.0.1"},
        {"alice@127.0.0.1:2121", "alice@127.0.0.1:2121", "alice", "127.0.0.1"},
        {"ftp://alice@127.0.0.1:2121/", "alice@127.0.0.1:2121", "alice", "127.0.0.1"},
        {"alice@[::1]:21", "alice@[::1]:21", "alice", "::1"},
        {"me@example.test@ftp.example.test", "me@example.test@ftp.example.test", "me@example.test",
         "ftp.example.test"},
        {"ftp.example.test", "ftp.example.test", "", "ftp.example.test"},
        {"@127.0.0.1", nullptr},
        {"alice@", nullptr},
        {"alice@:21", nullptr},
        {"alice@host@", nullptr},
        {"ali ce@host", nullptr},
        {"alice:pw@host", nullptr},
        {"[::1]@host", nullptr},
        {"alice@host:0", nullptr},
    };
    for (const Case& c : cases) {
        // Declared inside the loop so that an account from one row cannot pass for the result of
        // the next.
        std::string error, user, machine;
        // The last two arguments are optional; the calls in HostTextAndAddresses leave them out.
        auto host = cli::ParseHost(c.typed, error, &user, &machine);
        if (c.host) {
            EXPECT_EQ(host.value_or("(refused: " + error + ")"), c.host) << c.typed;
            EXPECT_EQ(user, c.user) << c.typed;
            EXPECT_EQ(machine, c.machine) << c.typed;
        } else {
            EXPECT_FALSE(host) << c.typed;
        }
    }
    EXPECT_EQ(Parse({"get", "h", "d"}).arguments.tls, "auto");
    EXPECT_EQ(Parse({"get", "--tls", "required", "h", "d"}).arguments.tls, "required");
    EXPECT_EQ(Parse({"get", "--tls=off", "h", "d"}).arguments.tls, "off");
    // tlsGiven separates a mode the user typed from the default, which the tls text alone cannot
    // do because auto may also be typed.
    EXPECT_FALSE(Parse({"get", "h", "d"}).arguments.tlsGiven);
    cli::Parsed account = Parse({"get", "--tls", "required", "alice@h:2121", "d"});
    EXPECT_EQ(account.error, "");
    EXPECT_EQ(account.arguments.user, "alice");
    // An account in clear text is the person's word for this host, taken.
    cli::Parsed clear = Parse({"get", "--tls", "off", "alice@h", "d"});
    EXPECT_EQ(clear.error, "");
    EXPECT_TRUE(clear.arguments.tlsGiven);
    EXPECT_EQ(clear.arguments.tls, "off");
    const std::string hex =
        "SHA256:f9:95:fb:f4:4d:9f:97:9f:ff:45:c8:9f:a7:ee:23:13:55:03:79:bd:76:d6:fc:aa:7b:81:72:"
        "6f:d3:10:4b:e6";
    // The colons between the byte pairs are allowed beside the 64 digits, and the fingerprint is
    // stored as typed. A caller that compares it with a certificate must allow for the colons.
    EXPECT_EQ(Parse({"get", "--tls-fingerprint", hex, "h", "d"}).arguments.tlsFingerprint, hex);
    EXPECT_NE(std::string(cli::kHelpText).find("--tls auto|required|off"), std::string::npos);
}

TEST(CliArguments, RatesAndStrictness) {
    struct Case {
        const char* typed;
        std::optional<std::uint32_t> rate;
    };
    // The suffixes are decimal, so 500k is 500000 and not 512000. 4294M is 4294000000 and still
    // fits in 32 bits, whose greatest value is 4294967295; 4295M does not. Both k and K are taken,
    // but m is refused, as are fractions and a suffix without a number.
    const Case cases[] = {
        {"1", 1},          {"500k", 500000},     {"500K", 500000}, {"2M", 2000000},
        {"4294M", 4294000000u}, {"4295M", std::nullopt}, {"0k", std::nullopt},
        {"1.5M", std::nullopt}, {"M", std::nullopt}, {"-1", std::nullopt}, {"2m", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(cli::ParseRate(c.typed), c.rate) << c.typed;
    EXPECT_EQ(Parse({"get", "--limit-rate=1M", "h", "d"}).arguments.bytesPerSecond, 1000000u);
    // Zero stands for a rate that was not given, which is why a typed 0 or 0k is refused instead
    // of passed on.
    EXPECT_EQ(Parse({"get", "h", "d"}).arguments.bytesPerSecond, 0u);
    EXPECT_TRUE(Parse({"get", "--strict", "h", "d"}).arguments.strict);
    EXPECT_FALSE(Parse({"get", "h", "d"}).arguments.strict);
}

TEST(CliArguments, ReplaceAnswers) {
    struct Case {
        const char* reply;
        std::optional<ReplaceAnswer> answer;
    };
    // Blanks around the reply, a trailing carriage return and the case of letters do not matter,
    // but the word must match whole: yep is not taken for y. The empty reply gives no answer
    // either, so it does not count as consent to replace a file.
    const Case cases[] = {
        {"y", ReplaceYes},   {" YES ", ReplaceYes}, {"n", ReplaceNo},         {"no\r", ReplaceNo},
        {"a", ReplaceYesToAll}, {"All", ReplaceYesToAll}, {"none", ReplaceNoToAll},
        {"", std::nullopt},  {"yep", std::nullopt}, {"o", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(cli::ParseReplaceAnswer(c.reply), c.answer) << c.reply;
}

TEST(CliOutcome, ExitStatus) {
    struct Case {
        ResultCode result;
        bool notPlaced;
        cli::ExitStatus status;
    };
    // A file that was not placed outweighs the result code, turning even success and cancellation
    // into ExitFailed. Without such a file, zero and the cancelled code have their own statuses,
    // and other codes, including the positive 2, count as failures.
    const Case cases[] = {
        {ResultOk, false, cli::ExitOk},
        {ResultCancelled, false, cli::ExitCancelled},
        {ResultConnectFailed, false, cli::ExitFailed},
        {-103, false, cli::ExitFailed},
        {ResultOk, true, cli::ExitFailed},
        {ResultCancelled, true, cli::ExitFailed},
        {2, false, cli::ExitFailed},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cli::ExitStatusFor(c.result, c.notPlaced), c.status) << c.result << " " << c.notPlaced;
}

TEST(CliOutcome, ClosingLineHasCodeNameAndExplanation) {
    EXPECT_EQ(cli::ClosingLine(ResultOk), "result 0 ResultOk: The operation succeeded.");
    // The internet error number is worked out from the result code alone, as no cause is passed:
    // -102 is told as 12002, a timeout.
    EXPECT_EQ(cli::ClosingLine(-102),
              "result -102 ResultListingError: Listing the remote folders failed with internet "
              "client error 12002: the server did not answer in time.");
    // The cause the library told stands for the explanation; the tally follows.
    EXPECT_EQ(cli::ClosingLine(ResultConnectFailed, "the server refused (error 12014): 530 No"),
              "result -38 ResultConnectFailed: the server refused (error 12014): 530 No.");
    EXPECT_EQ(cli::ClosingLine(ResultOk, "", cli::FileTally{8, 8}),
              "result 0 ResultOk: The operation succeeded. Copied 8 of 8 files.");
    // Files lost under a result of 0: the line leads with them.
    EXPECT_EQ(cli::ClosingLine(ResultOk, "", cli::FileTally{7, 8}),
              "result 0 ResultOk: 1 of 8 files was not copied (named above). Copied 7 of 8 files.");
    // With 7 of 8 the sentence says "was", with 6 of 8 it says "were", so the verb follows the
    // number missing and not the total.
    EXPECT_EQ(cli::ClosingLine(ResultOk, "", cli::FileTally{6, 8}),
              "result 0 ResultOk: 2 of 8 files were not copied (named above). Copied 6 of 8 files.");
    // Folders the server would not list lead, their files never known.
    EXPECT_EQ(cli::ClosingLine(ResultOk, "", cli::FileTally{8, 8, 0, 1}),
              "result 0 ResultOk: 1 folder could not be listed (named above), their files not "
              "reached. Copied 8 of 8 files.");
    // Kept files are taken out of the missing ones: 8 listed less 6 copied less 1 kept leaves 1
    // not copied. The parts have a fixed order, from unlisted folders through missing and kept
    // files to the closing count.
    EXPECT_EQ(cli::ClosingLine(ResultOk, "", cli::FileTally{6, 8, 1, 2}),
              "result 0 ResultOk: 2 folders could not be listed (named above), their files not "
              "reached; 1 of 8 files was not copied (named above); 1 was kept as it stood, as "
              "answered. Copied 6 of 8 files.");
    // This cause already ends in a full stop and gets no second one, whereas "530 No" above had
    // one added. Under a failure the cause leads, and the missing file shows up just in the count.
    EXPECT_EQ(cli::ClosingLine(ResultDownloadFailed, "/a: 550 Gone.", cli::FileTally{0, 1}),
              "result -23 ResultDownloadFailed: /a: 550 Gone. Copied 0 of 1 file.");
}

TEST(CliOutcome, ARefusalThatAsksForEncryptionHintsAtTls) {
    // The word TLS or SSL alone does not earn the hint: it may be part of a file's path, of a
    // failed handshake or of a server that does not know the command. The rows that earn it have
    // the server demanding encryption, in various wordings and under reply codes from 421 to 550,
    // so the reply code by itself cannot decide.
    const struct {
        const char* reason;
        bool hint;
    } cases[] = {
        {"the server refused the login (error 12014): 530 Anonymous sessions must use "
         "encryption.", true},
        {"the server refused the login (error 12014): 530 Non-anonymous sessions must use "
         "encryption.", true},
        {"the server refused the request (error 12003): 550 SSL/TLS required on the control "
         "channel", true},
        {"The folder / could not be listed: the server refused the request (error 12003): "
         "522 Data connections must be encrypted.", true},
        {"the server refused the login (error 12014): 534 Policy requires TLS", true},
        {"the server dropped the connection (error 12031): 421 Unencrypted sessions are not "
         "allowed.", true},
        {"the server refused the login (error 12014): 530 Login incorrect.", false},
        {"the server refused the request (error 12003): 550 /tls/notes-ssl.txt: no such file",
         false},
        {"the server refused the request (error 12003): 550 /pub/tlsnotes: Failed to open file.",
         false},
        {"the TLS connection failed (error 12157)", false},
        {"the server refused the request (error 12003): 500 TLS not understood", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        // No hint is an empty string, also for an empty reason, so a caller can test for emptiness
        // before printing.
        EXPECT_EQ(cli::EncryptionHint(c.reason),
                  c.hint ? "the server asks for encryption: try --tls required" : "");
    }
}

}  // namespace
