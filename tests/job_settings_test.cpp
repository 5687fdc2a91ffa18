// A job's own settings through slot 9 (StartDownloadWith), against the test
// server: the record's checks, a start folder, include and exclude patterns.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/strings.h"
#include "support/library_host.h"
#include "support/test_files.h"
#include "support/test_servers.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Returns by value, so a pointer from c_str() on the result holds only to the end of the statement
// that calls it.
WString Wide(const std::string& text) { return platform::WideFromUtf8(text); }

// Carries neither a connection count nor the type filter; the pattern test copies it and adds both
// to its copy.
const DownloadOptions kAll = {FolderTree, 0, 0, OverwriteAlways};
constexpr UINT kMessage = 0x8124;

// Zeroes the whole record before setting the size, so a test changes just the fields it is about.
// The size must match the fields the caller fills, since the library judges by it which fields the
// record holds.
JobSettings Settings() {
    JobSettings settings{};
    settings.size = sizeof settings;
    return settings;
}

// The files below `dir`, relative, with "/" between names.
std::set<std::string> FilesBelow(const std::string& dir) {
    // A set, since the order of a directory walk is unspecified and the tests compare by equality.
    // Only regular files go in, so an empty folder left in a destination goes unnoticed.
    std::set<std::string> files;
    for (auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) files.insert(fs::relative(e.path(), dir).generic_string());
    return files;
}

class JobSettingsTest : public ::testing::Test {
protected:
    // Each file holds its own relative path as content. The names repeat across levels to tell
    // patterns apart: cache lies under both scans and photos, and tmp is a folder in one place and
    // an extension in another.
    void SetUp() override {
        for (const char* file : {"top.pdf", "notes.txt", "scans/a.pdf", "scans/b.jpg",
                                 "scans/2025/c.pdf", "scans/2025/tmp/d.pdf", "scans/cache/e.pdf",
                                 "photos/p.jpg", "photos/cache/q.jpg", "photos/x.tmp"})
            WriteFile(root_ / file, file);
    }

    // Holds the start call's answer apart from the job's end. After a refused start, result keeps
    // its default ResultOk and files stays empty, so result alone doesn't show that a job ran.
    struct Outcome {
        ResultCode started = ResultOk;
        ResultCode result = ResultOk;
        std::string reason;
        std::set<std::string> files;
    };

    // Runs one job with `settings` to its end in a fresh destination.
    Outcome Run(const TestServer& server, const JobSettings* settings,
                const DownloadOptions& options = kAll) {
        // Declared first and so destroyed last: the destination is still there when the manager
        // goes.
        TempDir dest;
        HostManager manager;
        ftpman::MessageWindow window;
        Outcome outcome;
        // The wide destination is a temporary that lives until this call returns.
        outcome.started = manager->StartDownloadWith(window.Handle(), &options,
                                                     server.Host().c_str(),
                                                     Wide(dest.path()).c_str(), kMessage, settings);
        // Without this return a refused start would go on to wait for a final notification of a
        // job that never began.
        if (outcome.started != ResultOk) return outcome;
        ftpman::HostMessage m;
        // The 30 seconds start anew with each message, so they limit the silence between two
        // messages and not the length of the job.
        while (window.WaitFor(&m, 30s)) {
            // A later reason replaces an earlier one; the tests see the last.
            if (m.kind == ftpman::HostMessage::FailureReason)
                outcome.reason = platform::Utf8FromWide(m.reason);
            if (m.kind == ftpman::HostMessage::Notification && IsFinalNotification(m.wParam)) break;
        }
        // The loop also ends when a wait runs out. This check tells the two endings apart, and
        // being an EXPECT it still lets the result and the files be read for the failure output.
        EXPECT_TRUE(IsFinalNotification(m.wParam)) << "the job ended";
        outcome.result = manager->GetLastResult();
        // Must be read before the return, which destroys dest.
        outcome.files = FilesBelow(dest.path());
        return outcome;
    }

    TempDir root_, logs_;
};

}  // namespace

// Each case changes a valid record in one respect and states what the start call must answer. A
// record that is taken must also copy the whole tree, which shows that its size or its trailing
// zeros changed nothing about the job.
TEST_F(JobSettingsTest, RecordsItCannotTakeAreRefusedAndOthersRunAsTheSixSlots) {
    TestServer server = TestServer::Pyftpd(root_.path());
    const FilterRule goodRule = {FilterExclude, WS("*.tmp")};
    const FilterRule badAction = {3, WS("*.tmp")};
    const FilterRule nullPattern = {FilterInclude, nullptr};
    const FilterRule emptyPattern = {FilterInclude, WS("")};
    // A newer host's longer record: zeros past the known fields are no setting.
    struct Longer {
        // Stands first, so the address of known is also the address of the whole longer record,
        // and the library can read on into more as far as the size allows.
        JobSettings known;
        std::uint32_t more[4];
    };
    struct Case {
        const char* label;
        // A plain function pointer, which lambdas without captures convert to. It is given both
        // records, and a case changes the one it needs.
        void (*change)(JobSettings&, Longer&);
        ResultCode started;
    };
    // Static so that the lambdas below can name it without a capture, which a function pointer
    // would not allow. They pick a rule by index: 1 has the action 3, 2 a null pattern, 3 an empty
    // one.
    static const FilterRule* rules[] = {&goodRule, &badAction, &nullPattern, &emptyPattern};
    const Case cases[] = {
        {"zeros: the six slots' job", [](JobSettings&, Longer&) {}, ResultOk},
        {"a size short of the first record",
         [](JobSettings& s, Longer&) { s.size = JobSettingsFirstSize - 4; },
         ResultInvalidArgument},
        {"the first record, without the callbacks",
         [](JobSettings& s, Longer&) { s.size = JobSettingsFirstSize; }, ResultOk},
        {"a size of 0", [](JobSettings& s, Longer&) { s.size = 0; }, ResultInvalidArgument},
        {"verification both required and off",
         [](JobSettings& s, Longer&) { s.flags = JobVerifyRequired | JobVerifyOff; },
         ResultInvalidArgument},
        {"a flag nobody knows", [](JobSettings& s, Longer&) { s.flags = 0x400; },
         ResultInvalidArgument},
        {"the second record, without the fingerprint and the rate",
         [](JobSettings& s, Longer&) { s.size = JobSettingsSecondSize; }, ResultOk},
        {"a fingerprint that is none",
         [](JobSettings& s, Longer&) { s.tlsFingerprint = WS("SHA256:not-a-digest"); },
         ResultInvalidArgument},
        {"folders listed past without a file report",
         [](JobSettings& s, Longer&) { s.flags = JobListPastRefusedFolders; },
         ResultInvalidArgument},
        {"the trace without its callback", [](JobSettings& s, Longer&) { s.flags = JobTrace; },
         ResultInvalidArgument},
        {"a dry run without a file report", [](JobSettings& s, Longer&) { s.flags = JobDryRun; },
         ResultInvalidArgument},
        {"a file report asked of a first record",
         [](JobSettings& s, Longer&) {
             // The callback is set, so what refuses this record is its size: it ends before the
             // field that the flag depends on.
             s.flags = JobReportFiles;
             s.fileReport = [](void*, const FileReport*) {};
             s.size = JobSettingsFirstSize;
         },
         ResultInvalidArgument},
        {"a TLS mode past off", [](JobSettings& s, Longer&) { s.tlsMode = TlsOff + 1; },
         ResultInvalidArgument},
        {"rules counted but none given", [](JobSettings& s, Longer&) { s.ruleCount = 1; },
         ResultInvalidArgument},
        {"a rule of another action",
         [](JobSettings& s, Longer&) {
             s.rules = rules[1];
             s.ruleCount = 1;
         },
         ResultInvalidArgument},
        {"a rule without a pattern",
         [](JobSettings& s, Longer&) {
             s.rules = rules[2];
             s.ruleCount = 1;
         },
         ResultInvalidArgument},
        {"a rule with an empty pattern",
         [](JobSettings& s, Longer&) {
             s.rules = rules[3];
             s.ruleCount = 1;
         },
         ResultInvalidArgument},
        {"the second record, without the ledger's fields",
         [](JobSettings& s, Longer&) { s.size = JobSettingsSecondSize; }, ResultOk},
        {"a size that cuts the third record's fields",
         [](JobSettings& s, Longer&) { s.size = JobSettingsSecondSize + 4; },
         ResultInvalidArgument},
        {"a settling past a day",
         [](JobSettings& s, Longer&) { s.settleSeconds = MaxSettleSeconds + 1; },
         ResultInvalidArgument},
        {"source removal without its events",
         [](JobSettings& s, Longer&) { s.flags = JobRemoveSource; }, ResultInvalidArgument},
        {"a ledger and source removal asked of a second record",
         [](JobSettings& s, Longer&) {
             // Differs from the case of source removal without its events: here the callback is
             // set, and the shorter size alone rules it out.
             s.flags = JobRemoveSource;
             s.fileEvent = [](void*, const FileEvent*) {};
             s.size = JobSettingsSecondSize;
         },
         ResultInvalidArgument},
        {"a longer record, zeros past the known fields",
         [](JobSettings&, Longer& l) { l.known.size = sizeof(Longer); }, ResultOk},
        {"a longer record with a setting this library does not know",
         [](JobSettings&, Longer& l) {
             // Two things happen here: the size makes the loop below pass the longer record, and
             // the nonzero word past the known fields makes the library refuse it. With more left
             // at zero, the case before this one is accepted.
             l.known.size = sizeof(Longer);
             l.more[2] = 1;
         },
         ResultInvalidArgument},
    };
    const std::set<std::string> whole = FilesBelow(root_.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Longer longer{};
        longer.known = Settings();
        JobSettings plain = Settings();
        c.change(plain, longer);
        // Both records begin with the size of a plain JobSettings. Only a case that raises
        // known.size to sizeof(Longer) has the longer one passed; every other case runs with
        // plain.
        const JobSettings* passed = longer.known.size == sizeof(Longer) ? &longer.known : &plain;
        Outcome outcome = Run(server, passed);
        EXPECT_EQ(outcome.started, c.started);
        // A refused start copied nothing, so the comparison with the whole tree below would fail.
        if (c.started != ResultOk) continue;
        EXPECT_EQ(outcome.result, ResultOk) << outcome.reason;
        EXPECT_EQ(outcome.files, whole);
    }
    Outcome none = Run(server, nullptr);
    EXPECT_EQ(none.result, ResultOk);
    EXPECT_EQ(none.files, whole) << "no record: StartDownload's job";
}

// A refused start needs no check of its own here: it would leave ResultOk with no files, and no
// case expects that pair.
TEST_F(JobSettingsTest, AStartFolderIsCopiedBelowTheDestinationAndAMissingOneIsNamed) {
    TestServer server = TestServer::Pyftpd(root_.path());
    struct Case {
        const WCHAR* folder;
        ResultCode result;
        std::set<std::string> files;
        std::string reason;  // a part of it
    };
    // Relative to the start folder, whose own name is not made in the destination:
    // scans/2025/c.pdf arrives as 2025/c.pdf. The spellings with and without the outer slashes
    // must all give this set.
    const std::set<std::string> scans = {"a.pdf", "b.jpg", "2025/c.pdf", "2025/tmp/d.pdf",
                                         "cache/e.pdf"};
    const Case cases[] = {
        {WS("/scans"), ResultOk, scans, ""},
        {WS("/scans/"), ResultOk, scans, ""},
        {WS("scans"), ResultOk, scans, ""},
        {WS("/scans/2025"), ResultOk, {"c.pdf", "tmp/d.pdf"}, ""},
        {WS("/"), ResultOk, FilesBelow(root_.path()), ""},
        {WS("/nothing/here"), InternetResultBase - 12003, {},
         "The folder /nothing/here could not be listed: the server refused the request (error "
         "12003): 550"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::Utf8FromWide(c.folder));
        JobSettings settings = Settings();
        settings.startFolder = c.folder;
        Outcome outcome = Run(server, &settings);
        EXPECT_EQ(outcome.result, c.result) << outcome.reason;
        EXPECT_EQ(outcome.files, c.files);
        // Looks for a part only, so whatever the server says after its 550 may vary.
        EXPECT_NE(outcome.reason.find(c.reason), std::string::npos) << outcome.reason;
    }
}

// Checks two separate things: which files arrive, and, from the server's command log, that an
// excluded folder was never asked for. The files alone could not tell a skipped folder from one
// listed and then thrown away.
TEST_F(JobSettingsTest, PatternsTakeTheFirstMatchAndAnExcludedFolderIsNeverListed) {
    const std::string log = logs_ / "commands.log";
    TestServer server = TestServer::Pyftpd(root_.path(), {}, log);
    struct Rule {
        std::uint32_t action;
        const WCHAR* pattern;
    };
    struct Case {
        const char* label;
        std::vector<Rule> rules;
        const WCHAR* startFolder;
        bool pdfOnly;  // --types pdf
        // Relative to the start folder, while neverListed holds full server paths: with /scans as
        // the start, 2025/c.pdf stands here and /scans/cache there.
        std::set<std::string> files;
        std::set<std::string> neverListed;  // folders, as the server names them
    };
    const Case cases[] = {
        {"an exclude anywhere", {{FilterExclude, WS("*.tmp")}}, nullptr, false,
         {"top.pdf", "notes.txt", "scans/a.pdf", "scans/b.jpg", "scans/2025/c.pdf",
          "scans/2025/tmp/d.pdf", "scans/cache/e.pdf", "photos/p.jpg", "photos/cache/q.jpg"},
         {}},
        {"an excluded folder anywhere is never listed", {{FilterExclude, WS("cache/")}}, nullptr,
         false,
         {"top.pdf", "notes.txt", "scans/a.pdf", "scans/b.jpg", "scans/2025/c.pdf",
          "scans/2025/tmp/d.pdf", "photos/p.jpg", "photos/x.tmp"},
         {"/scans/cache", "/photos/cache"}},
        {"an anchored folder only at the top", {{FilterExclude, WS("/photos/")}}, nullptr, false,
         {"top.pdf", "notes.txt", "scans/a.pdf", "scans/b.jpg", "scans/2025/c.pdf",
          "scans/2025/tmp/d.pdf", "scans/cache/e.pdf"},
         {"/photos", "/photos/cache"}},
        {"an include takes only what it matches", {{FilterInclude, WS("*.jpg")}}, nullptr, false,
         {"scans/b.jpg", "photos/p.jpg", "photos/cache/q.jpg"}, {}},
        {"the first match wins",
         {{FilterInclude, WS("/scans/cache/*")}, {FilterExclude, WS("/scans/**")},
          {FilterInclude, WS("*")}},
         nullptr, false,
         {"top.pdf", "notes.txt", "scans/cache/e.pdf", "photos/p.jpg", "photos/cache/q.jpg",
          "photos/x.tmp"},
         {}},
        {"a later rule never overrides an earlier",
         {{FilterExclude, WS("/scans/**")}, {FilterInclude, WS("/scans/cache/*")},
          {FilterInclude, WS("**")}},
         nullptr,
         false,
         {"top.pdf", "notes.txt", "photos/p.jpg", "photos/cache/q.jpg", "photos/x.tmp"}, {}},
        {"** across folders, none included",
         {{FilterInclude, WS("/scans/**/*.pdf")}}, nullptr, false,
         {"scans/a.pdf", "scans/2025/c.pdf", "scans/2025/tmp/d.pdf", "scans/cache/e.pdf"}, {}},
        {"* and ? stay within a name", {{FilterInclude, WS("/s?ans/*")}}, nullptr, false,
         {"scans/a.pdf", "scans/b.jpg"}, {}},
        {"below a start folder, with the type filter",
         {{FilterExclude, WS("/tmp/")}, {FilterExclude, WS("a.*")}}, WS("/scans/2025"), true,
         {"c.pdf"}, {"/scans/2025/tmp"}},
        {"patterns and types together",
         {{FilterExclude, WS("cache/")}}, WS("/scans"), true, {"a.pdf", "2025/c.pdf",
                                                              "2025/tmp/d.pdf"},
         {"/scans/cache"}},
    };
    // Every case runs over one connection and over four, and must give the same files and skip the
    // same folders both times.
    for (unsigned connections : {1u, 4u})
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        SCOPED_TRACE(connections);
        std::vector<FilterRule> rules;
        for (const Rule& r : c.rules) rules.push_back({r.action, r.pattern});
        JobSettings settings = Settings();
        // Points into the local vector, which must not grow after this and must live until Run
        // returns.
        settings.rules = rules.data();
        settings.ruleCount = std::uint32_t(rules.size());
        settings.startFolder = c.startFolder;
        DownloadOptions options = kAll;
        options.optionFlags |= connections << OptionConnectionsShift;
        if (c.pdfOnly) {
            options.optionFlags |= OptionFilterByType;
            options.fileTypeMask = FileTypePdf;
        }
        // One server writes this log for all the cases. Left in place, the listing of /scans/cache
        // from the first case would fail the second, which forbids it. The file must already
        // exist, since resize_file throws otherwise.
        fs::resize_file(log, 0);
        Outcome outcome = Run(server, &settings, options);
        EXPECT_EQ(outcome.result, ResultOk) << outcome.reason;
        EXPECT_EQ(outcome.files, c.files);
        std::set<std::string> listed;
        // Either command counts as a listing, whichever the client chose.
        for (const LoggedCommand& command : LoggedCommands(log))
            if (command.command == "MLSD" || command.command == "LIST")
                listed.insert(command.argument);
        for (const std::string& folder : c.neverListed) {
            EXPECT_EQ(listed.count(folder), 0u) << folder << " was listed";
        }
        // Guards the loop above: with an empty log, every folder would pass as never listed.
        EXPECT_FALSE(listed.empty()) << "the log shows the listings";
    }
}
