// Several connections change nothing a host can see: the same jobs against
// the same site give, with one connection and with four or eight, the same
// messages in the same order, the same result and the same files.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "module/ftp_man.h"
#include "platform/strings.h"
#include "support/library_host.h"
#include "support/test_files.h"
#include "support/test_servers.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kOwn = "the user's own";

// A site large enough for files to be fetched ahead: small files in three
// folders, two larger ones among them for the faults to cut. b.bin is cut
// 0.3 s into its fetch; with that fault the server sends 256 KiB a second,
// so the file must take longer.
std::vector<std::string> SiteFiles() {
    std::vector<std::string> files;
    for (const char* folder : {"", "one/", "one/two/"})
        for (int n = 0; n < 8; ++n) files.push_back(folder + std::string("f") + std::to_string(n) + ".jpg");
    files.insert(files.begin() + 4, "big.bin");
    files.insert(files.begin() + 12, "one/b.bin");
    return files;
}

std::string Content(const std::string& path) {
    if (path.ends_with(".bin"))
        return PseudoRandomBytes(path == "one/b.bin" ? 1 << 20 : 256 << 10, unsigned(path.size()));
    return "content of " + path;
}

struct JobRun {
    std::vector<std::string> messages;  // every message, with DEST for the destination
    ResultCode result = 0;
    std::map<std::string, std::string> files;  // what DEST holds afterwards
    std::set<int> fetchedOver;  // the server's numbers of the connections that fetched
    std::map<std::string, int> fetches;  // how often each remote path was fetched
    int logins = 0;                      // connections that logged in
    std::map<std::string, std::set<std::uint64_t>> sentFrom;  // where each file's transfers began
};

// A manager through the export, or, with a tuning, one made here whose
// files come in ranges from the sizes it names.
class Manager {
public:
    explicit Manager(const FetchTuning* tuning) {
        if (tuning == nullptr) {
            manager_ = LoadedExport()();
            return;
        }
        auto* own = new CFtpMan();
        own->fetchTuning = *tuning;
        manager_ = own;
    }
    ~Manager() { manager_->Release(); }
    Manager(const Manager&) = delete;
    Manager& operator=(const Manager&) = delete;
    IFtpMan* operator->() { return manager_; }

private:
    IFtpMan* manager_;
};

// One job with `connections` against `server` into `dest`; the host
// answers the n-th question yes when n is even.
JobRun RunJobOn(const TestServer& server, unsigned connections, std::uint32_t overwriteMode,
                const std::string& dest, const FetchTuning* tuning = nullptr) {
    ftpman::MessageWindow window;  // outlives the manager and its job
    Manager manager(tuning);
    const DownloadOptions options = {FolderTree, connections << OptionConnectionsShift, 0,
                                     overwriteMode};
    EXPECT_EQ(manager->StartDownload(window.Handle(), &options, server.Host().c_str(),
                                     platform::WideFromUtf8(dest).c_str(), 7),
              ResultOk);

    JobRun run;
    const std::string port = " port " + std::to_string(server.port()) + ":";
    auto text = [&](const std::u16string& wide) {
        std::string utf8 = platform::Utf8FromWide(wide);
        for (size_t at; (at = utf8.find(dest)) != std::string::npos;)
            utf8.replace(at, dest.size(), "DEST");
        // A refused connect names the server's port, another in each run.
        if (std::size_t at = utf8.find(port); at != std::string::npos)
            utf8.replace(at, port.size(), " port PORT:");
        return utf8;
    };
    size_t questions = 0;
    ftpman::HostMessage m;
    while (window.WaitFor(&m, 60s)) {
        run.messages.push_back(std::to_string(m.kind) + " " + std::to_string(m.wParam) + " " +
                               std::to_string(m.lParam) + " " + text(m.path) + " " +
                               text(m.remotePath) + " " + text(m.reason));
        if (m.kind == ftpman::HostMessage::ReplaceQuestion)
            window.Answer(m.message, questions++ % 2 == 0 ? ReplaceYes : ReplaceNo);
        if (m.kind == ftpman::HostMessage::Notification && IsFinalNotification(m.wParam)) break;
    }
    EXPECT_TRUE(IsFinalNotification(m.wParam)) << "the job ended";
    run.result = manager->GetLastResult();
    for (auto& e : fs::recursive_directory_iterator(dest))
        if (e.is_regular_file()) run.files[fs::relative(e.path(), dest).string()] = ReadFile(e.path());
    return run;
}

// One job with `connections` over a new server with `faults`; the host
// answers the n-th question yes when n is even.
JobRun RunJob(const TempDir& root, const std::vector<std::string>& faults, unsigned connections,
              std::uint32_t overwriteMode, const std::vector<std::string>& ownCopies,
              const FetchTuning* tuning = nullptr, const std::string& destination = "") {
    TempDir ownDest, logDir;
    const std::string dest = destination.empty() ? ownDest.path() : destination;
    for (const std::string& own : ownCopies) WriteFile(dest + "/" + own, kOwn);
    std::vector<std::string> counted = faults;
    counted.push_back("count-sent");
    TestServer server = TestServer::Pyftpd(root.path(), counted, logDir / "log");
    JobRun run = RunJobOn(server, connections, overwriteMode, dest, tuning);
    for (const SentFile& sent : SentFiles(ReadFile(logDir / "log")))
        run.sentFrom[sent.path].insert(sent.offset);
    for (const LoggedCommand& logged : LoggedCommands(logDir / "log")) {
        run.logins += logged.command == "PASS";
        if (logged.command != "RETR") continue;
        run.fetchedOver.insert(logged.connection);
        ++run.fetches[logged.argument];
    }
    return run;
}

// What a job over several connections must show: what the one over one
// connection showed, and at each path the user's own copy or the site's
// file (`siteContent`), byte for byte.
void ExpectWhatOneShowed(const JobRun& several, const JobRun& one,
                         const std::vector<std::string>& ownCopies,
                         std::string (*siteContent)(const std::string&)) {
    EXPECT_EQ(several.messages, one.messages);
    EXPECT_EQ(several.result, one.result);
    EXPECT_TRUE(several.files == one.files) << "the files placed differ";
    for (const auto& [path, content] : several.files) {
        const bool own = std::find(ownCopies.begin(), ownCopies.end(), path) != ownCopies.end();
        EXPECT_TRUE(content == siteContent(path) || (own && content == kOwn)) << path;
    }
}

// A job logs in as many connections as its work keeps busy, up to those it may use.
TEST(Connections, AsManyAsTheWorkNeeds) {
    struct Case {
        const char* label;
        int files;
        std::vector<std::string> faults;
        int fewestLogins, mostLogins;
    };
    const Case cases[] = {
        // Found as the walk ends: one more connection at the most.
        {"one file", 1, {}, 1, 2},
        // Each file takes a while at this rate: work enough for all eight.
        {"many slow files", 64, {"throttle=500000"}, 8, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir root;
        for (int n = 0; n < c.files; ++n)
            WriteFile(root / ("f" + std::to_string(n) + ".bin"), std::string(64 << 10, 'x'));
        JobRun run = RunJob(root, c.faults, 8, OverwriteAlways, {});
        EXPECT_EQ(run.result, ResultOk);
        EXPECT_EQ(run.files.size(), size_t(c.files));
        EXPECT_GE(run.logins, c.fewestLogins);
        EXPECT_LE(run.logins, c.mostLogins);
    }
}

TEST(Connections, SeveralShowTheHostWhatOneShows) {
    TempDir root;
    const std::vector<std::string> files = SiteFiles();
    for (const std::string& f : files) WriteFile(root / f, Content(f));
    struct Case {
        const char* label;
        std::vector<std::string> faults;
        const char* faulted = "";  // the file the fault hits, and how often it is fetched
        int fetchesOfFaulted = 0;
        std::uint32_t overwriteMode = OverwriteAlways;
        std::vector<std::string> ownCopies = {};
    };
    const Case cases[] = {
        // The large files take a second at this rate: the other connections,
        // however late they log in, fetch the small ones meanwhile.
        {"a clean site", {"throttle=1000000"}},
        {"a server that takes two connections from an address", {"max-per-ip=2"}},
        {"a reset once", {"reset-at=big.bin:0.5"}, "/big.bin", 2},
        {"a reset twice", {"reset-at=big.bin:0.5:2"}, "/big.bin", 2},
        {"550 on one fetch", {"refuse-retr=f3.jpg"}, "/f3.jpg", 1},
        {"426 in the middle of a file", {"abort=b.bin"}, "/one/b.bin", 1},
        {"the server dies in a file", {"die=b.bin"}, "/one/b.bin", 1},
        {"replace questions", {}, "", 0, OverwriteAsk,
         {"f1.jpg", "f6.jpg", "one/f0.jpg", "one/two/f7.jpg"}},
        // The resumed retry comes out longer than listed: the file is
        // fetched whole once more, still within its one retry.
        {"REST taken, then the file sent from its start", {"reset-at=big.bin:0.5", "ignore-rest"},
         "/big.bin", 3},
        // Listed ahead, it is cut where the client stops reading; the job
        // ends as one connection's does, naming the folder.
        {"a folder past the bound of a listing",
         {"dense-listing=" + std::to_string(MaxEntriesPerListing + 10) + ":/one/two",
          "slow-list=/one:1"}},
        // The job's own connection is cut in its first file, and the server
        // still counts it while it logs in again.
        {"two connections from an address, a dropped one counted a while",
         {"max-per-ip=2", "hold-dropped=30", "reset-at=*:0.5", "only-session=1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        JobRun one = RunJob(root, c.faults, 1, c.overwriteMode, c.ownCopies);
        ASSERT_GT(one.messages.size(), 3u);
        for (unsigned connections : {4u, 8u}) {
            SCOPED_TRACE(connections);
            JobRun several = RunJob(root, c.faults, connections, c.overwriteMode, c.ownCopies);
            ExpectWhatOneShowed(several, one, c.ownCopies, &Content);
            if (*c.faulted != 0) {
                EXPECT_EQ(one.fetches[c.faulted], c.fetchesOfFaulted);
                EXPECT_EQ(several.fetches[c.faulted], c.fetchesOfFaulted);
            }
            if (c.label == std::string("a folder past the bound of a listing")) {
                EXPECT_EQ(one.result, ResultListingTooLarge);
            }
            if (c.label == std::string("a clean site")) {
                EXPECT_EQ(one.result, ResultOk);
                EXPECT_EQ(several.files.size(), files.size());
                EXPECT_EQ(one.fetchedOver.size(), 1u);
                EXPECT_GT(several.fetchedOver.size(), 1u) << "files fetched ahead";
            }
        }
    }
}

// How often `command` went out, in the log of the test server or of vsftpd.
size_t TimesLogged(const std::string& log, const std::string& command) {
    size_t times = 0;
    for (size_t at = 0; (at = log.find(command, at)) != std::string::npos; ++at) ++times;
    return times;
}

// Every name a site lists reaches the mirror, on every server, over one
// connection and over eight: commas, pluses, colons, brackets, a leading
// dash, spaces and non-ASCII, in the names of files and of folders. A name
// that begins with "." comes where the server lists it (pyftpdlib and
// proftpd do; vsftpd and pure-ftpd hide such names from LIST by default).
TEST(Connections, EveryListedNameReachesTheMirrorOnEveryServer) {
    TempDir root;
    const std::vector<std::string> names = {
        "Invoice, March.pdf", "A+B.pdf",           "x=1.pdf",       "Wow!.jpg",
        "10:30 meeting.txt",  "-dash.pdf",         "[a].pdf",       "semi;colon.pdf",
        "Clients, 2024/c.pdf", "-drafts/d.pdf",    "2024/03/batch 1/s.pdf", "a b/f.pdf",
        "\xe6\x97\xa5\xe6\x9c\xac/n.pdf", "M\xc3\xbcller/m.pdf", ".hidden.pdf"};
    for (const std::string& name : names) WriteFile(root / name, name + "\n");
    struct Server {
        const char* label;
        TestServer (*start)(const std::string& root);
        std::string (*unavailable)();
        bool listsDotNames;
    };
    const Server servers[] = {
        {"pyftpdlib", [](const std::string& site) { return TestServer::Pyftpd(site); },
         [] { return std::string(); }, true},
        {"pyftpdlib without MLSD",
         [](const std::string& site) { return TestServer::Pyftpd(site, {"no-mlsd"}); },
         [] { return std::string(); }, true},
        {"vsftpd", [](const std::string& site) { return TestServer::Vsftpd(site); },
         [] { return std::string(); }, false},
        {"proftpd", TestServer::Proftpd, ProftpdUnavailable, true},
        {"pure-ftpd", TestServer::PureFtpd, PureFtpdUnavailable, false},
    };
    for (const Server& s : servers) {
        SCOPED_TRACE(s.label);
        if (std::string why = s.unavailable(); !why.empty()) {
            std::cerr << s.label << " skipped: " << why << "\n";
            continue;
        }
        for (unsigned connections : {1u, 8u}) {
            SCOPED_TRACE(connections);
            TempDir dest;
            TestServer server = s.start(root.path());
            if (!server.Chrooted() && std::string(s.label) == "vsftpd") continue;
            JobRun run = RunJobOn(server, connections, OverwriteAlways, dest.path());
            EXPECT_EQ(run.result, ResultOk);
            std::size_t expected = 0;
            for (const std::string& name : names) {
                if (name.front() == '.' && !s.listsDotNames) continue;
                ++expected;
                ASSERT_EQ(run.files.count(name), 1u) << name;
                EXPECT_EQ(run.files.at(name), name + "\n") << name;
            }
            EXPECT_EQ(run.files.size(), expected);
        }
    }
}

// Folders listed with LIST, each in the folder (CWD, then LIST without a
// path, which a server could split at a space), give the host the same
// messages, result and files with one connection and with four. Names that
// begin with "." or "-" are taken like any other; vsftpd's LIST shows dot
// names only with force_dot_files, as here.
TEST(Connections, ListingsInTheFolderShowTheHostTheSameOverOneConnectionOrFour) {
    TempDir root;
    std::vector<std::string> files = SiteFiles();
    for (const char* more : {".hidden.jpg", ".dotted/x.jpg", "with space/a b.jpg", "one/#first.jpg",
                             "one/-dash.jpg"})
        files.push_back(more);
    for (const std::string& f : files) WriteFile(root / f, Content(f));
    fs::create_directories(root / "one/empty");
    struct Case {
        const char* label;
        // The server, listing with LIST only, logging to `log`; how its log
        // shows a command.
        TestServer (*start)(const std::string& root, const std::string& log);
        const char* before;
        const char* after;
    };
    const Case cases[] = {
        {"the test server without MLSD",
         [](const std::string& site, const std::string& log) {
             return TestServer::Pyftpd(site, {"no-mlsd"}, log);
         },
         " ", "\n"},
        {"vsftpd",
         [](const std::string& site, const std::string& log) {
             return TestServer::Vsftpd(site, false,
                                       "force_dot_files=YES\nxferlog_enable=YES\n"
                                       "log_ftp_protocol=YES\nvsftpd_log_file=" + log + "\n");
         },
         "\"", "\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::optional<JobRun> first;
        for (unsigned connections : {1u, 4u}) {
            SCOPED_TRACE(connections);
            TempDir dest, logDir;
            TestServer server = c.start(root.path(), logDir / "log");
            if (!server.Chrooted() && std::string(c.label) == "vsftpd")
                GTEST_SKIP() << "an unchrooted vsftpd serves the whole machine";
            JobRun run = RunJobOn(server, connections, OverwriteAlways, dest.path());
            const std::string log = ReadFile(logDir / "log");
            EXPECT_EQ(run.result, ResultOk);
            if (!first) first = run;
            EXPECT_EQ(run.messages, first->messages);
            EXPECT_TRUE(run.files == first->files) << "the files placed differ";
            auto logged = [&](const std::string& command) { return c.before + command + c.after; };
            // /, one, one/two, one/empty, with space
            EXPECT_GE(TimesLogged(log, logged("LIST")), 5u) << "every folder\n" << log;
            EXPECT_GE(TimesLogged(log, logged("CWD " + server.SitePath("with space"))), 1u) << log;
            EXPECT_EQ(TimesLogged(log, "STAT"), 0u) << log;
        }
        EXPECT_EQ(first->files.count("with space/a b.jpg"), 1u);
        EXPECT_EQ(first->files.count("one/#first.jpg"), 1u);
        for (const char* odd : {"one/-dash.jpg", ".hidden.jpg", ".dotted/x.jpg"})
            EXPECT_EQ(first->files.count(odd), 1u) << odd;
    }
}

}  // namespace

namespace {

// Files from 1 MiB on come in ranges of 256 KiB at the least.
const FetchTuning kSmallRanges{1 << 20, 256 << 10};

// A volume of 2 MiB, too small for big.bin, where a test may mount one.
class SmallVolume {
public:
    SmallVolume() {
        mounted_ = geteuid() == 0 && mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, "size=2m") == 0;
    }
    ~SmallVolume() {
        if (mounted_) umount2(dir_.path().c_str(), MNT_DETACH);
    }
    bool Mounted() const { return mounted_; }
    std::string Path() const { return dir_.path(); }

private:
    TempDir dir_;
    bool mounted_ = false;
};

// Two files that come in ranges among small ones; the big ones' bytes
// repeat nowhere, so that a range sent from the start shows.
std::vector<std::string> RangedSiteFiles() {
    return {"a.jpg", "big.bin", "c.jpg", "one/d.jpg", "one/e.bin", "one/f.jpg"};
}

std::string RangedContent(const std::string& path) {
    if (path == "big.bin") return PseudoRandomBytes(4 << 20, 7);
    if (path == "one/e.bin") return PseudoRandomBytes(1536 << 10, 8);
    return "content of " + path;
}

// What a job over several connections shows where the server replaced
// big.bin meanwhile: what one showed, with big.bin whole in one of its
// versions (those change-on-reset and replace-at make).
void ExpectOneVersion(const JobRun& several, const JobRun& one) {
    EXPECT_EQ(several.messages, one.messages);
    EXPECT_EQ(several.result, one.result);
    const std::string old = RangedContent("big.bin");
    std::string flipped = old;
    for (char& byte : flipped) byte = char(255 - (unsigned char)byte);
    const std::string grown = old + std::string(1000, '+');
    for (const auto* run : {&one, &several}) {
        auto big = run->files.find("big.bin");
        ASSERT_NE(big, run->files.end());
        EXPECT_TRUE(big->second == old || big->second == flipped || big->second == grown)
            << "big.bin is a splice of versions (" << (run == &one ? "one" : "several") << ")";
    }
}

}  // namespace

// A big file fetched in ranges over several connections changes nothing a
// host can see: with four and with eight, the same messages, result and
// files as with one, whatever the server does to the ranges.
TEST(Connections, BigFilesInRangesShowTheHostWhatOneShows) {
    struct Case {
        const char* label;
        std::vector<std::string> faults;
        bool inRanges;  // whether several connections share big.bin
        std::uint32_t overwriteMode = OverwriteAlways;
        std::vector<std::string> ownCopies = {};
        bool smallVolume = false;  // the destination holds 2 MiB
        // The server replaces big.bin meanwhile: whichever version comes,
        // it comes whole.
        bool replaced = false;
    };
    const Case cases[] = {
        {"a clean site", {}, true},
        // The range that meets it gets the file's one retry, resumed.
        // At the first byte of a transfer, so that a reset never lands after
        // a range whose bytes are all in (the server may send past a range's
        // end before it sees the range cut): a range that has all its bytes
        // when its connection drops is whole. The range that meets it gets
        // the file's one retry, resumed.
        {"a reset once", {"reset-at=big.bin:0"}, true},
        // Whichever ranges meet them: a second reset fails the file, as it
        // does a file fetched whole.
        {"a reset twice", {"reset-at=big.bin:0:2"}, true},
        {"REST refused", {"refuse-rest=502"}, false},
        // Every range after the first comes from the start: the last one
        // runs long, and the file comes whole instead.
        {"REST taken, the file sent from its start", {"ignore-rest"}, false},
        {"REST taken, the file sent from its start, and a reset",
         {"ignore-rest", "reset-at=big.bin:0"}, false},
        {"no REST offered", {"hide-rest"}, false},
        {"550 on the file", {"refuse-retr=big.bin"}, false},
        // Every transfer of it sends its first bytes only.
        {"the file cut short", {"short=big.bin:1000"}, false},
        // Slow enough that every range is still coming when it is cut.
        {"426 in the middle of the file", {"abort=big.bin", "throttle=100000"}, false},
        {"the server dies in the file", {"die=big.bin", "throttle=100000"}, false},
        {"a server that takes two connections from an address", {"max-per-ip=2"}, true},
        {"replace questions", {}, true, OverwriteAsk, {"big.bin", "one/e.bin", "c.jpg"}},
        // Every range of big.bin finds the disk full; the others fit once its part is gone.
        {"a full disk", {}, false, OverwriteAlways, {}, true},
        // An upload replaces the file by rename while its ranges come: in
        // the third transfer of it, so that three ranges have started
        // whatever the timing (one connection meets no replacement).
        {"the file replaced during its transfer", {"replace-at=big.bin:100000:3"}, true,
         OverwriteAlways, {}, false, true},
        // LIST gives times to the minute: the resume is held against the
        // version learnt before, not only against the listing.
        // LIST times, to the minute, with REST: the retry may not take the
        // part for the start of a file rewritten at its size.
        {"a reset, then the file changed at its size",
         {"no-mlsd", "rest-stream", "reset-at=big.bin:0.5", "change-on-reset=same-size"}, false,
         OverwriteAlways, {}, false, true},
        {"a reset, then the file grew",
         {"no-mlsd", "reset-at=big.bin:0.5", "change-on-reset=grow"}, false, OverwriteAlways,
         {}, false, true},
        // The server hangs up after each range it was asked to stop: that
        // costs a new login, not the file's one retry, which the reset takes.
        {"a hang-up after each cut range, and a reset",
         {"hangup-after-cut=big.bin", "reset-at=big.bin:0.5"}, true},
        // Every range after the first stops short with a 226: the file comes whole.
        {"ranges that come back short", {"short-range=big.bin:1000"}, false},
        // Whichever ranges meet them, the second reset names the file.
        {"a reset twice, late in the file", {"reset-at=big.bin:0.9:2"}, true},
        // The extra connections log in but can open no data connection:
        // they hand their files back, and the job's own fetches them.
        {"extra connections without data connections", {"refuse-data=1"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto run = [&](unsigned connections) {
            // A site of its own for each run: some faults change big.bin.
            TempDir root;
            for (const std::string& f : RangedSiteFiles()) WriteFile(root / f, RangedContent(f));
            if (!c.smallVolume)
                return RunJob(root, c.faults, connections, c.overwriteMode, c.ownCopies,
                              &kSmallRanges);
            SmallVolume volume;
            if (!volume.Mounted()) return JobRun();
            return RunJob(root, c.faults, connections, c.overwriteMode, c.ownCopies,
                          &kSmallRanges, volume.Path());
        };
        JobRun one = run(1);
        if (c.smallVolume && one.messages.empty()) continue;  // a small volume needs root and tmpfs
        ASSERT_GT(one.messages.size(), 3u);
        if (c.label == std::string("a clean site")) {
            EXPECT_EQ(one.sentFrom["/big.bin"], std::set<std::uint64_t>{0}) << "one transfer";
        }
        for (unsigned connections : {4u, 8u}) {
            SCOPED_TRACE(connections);
            JobRun several = run(connections);
            if (c.replaced)
                ExpectOneVersion(several, one);
            else
                ExpectWhatOneShowed(several, one, c.ownCopies, &RangedContent);
            if (c.inRanges) {
                EXPECT_GT(several.sentFrom["/big.bin"].size(), 2u) << "fetched in ranges";
            }
        }
    }
}

// As shipped, against vsftpd: a file of 64 MiB comes in ranges with eight
// connections and whole with one, byte for byte, the host told the same.
TEST(Connections, AFileOf64MiBFromVsftpdComesInRanges) {
    TempDir root;
    const std::string big = PseudoRandomBytes(64 << 20, 9);
    WriteFile(root / "big.bin", big);
    WriteFile(root / "a.jpg", "content of a.jpg");
    std::map<unsigned, std::vector<std::string>> messages;
    for (unsigned connections : {1u, 8u}) {
        SCOPED_TRACE(connections);
        TempDir dest, logDir;
        const std::string log = logDir / "vsftpd.log";
        TestServer server = TestServer::Vsftpd(
            root.path(), false,
            "xferlog_enable=YES\nxferlog_std_format=NO\nlog_ftp_protocol=YES\nvsftpd_log_file=" +
                log + "\n");
        if (!server.Chrooted()) GTEST_SKIP() << "an unchrooted vsftpd serves the whole machine";
        ftpman::MessageWindow window;
        HostManager manager;
        const DownloadOptions options = {FolderTree, connections << OptionConnectionsShift, 0,
                                         OverwriteAlways};
        ASSERT_EQ(manager->StartDownload(window.Handle(), &options, server.Host().c_str(),
                                         platform::WideFromUtf8(dest.path()).c_str(), 7),
                  ResultOk);
        ftpman::HostMessage m;
        while (window.WaitFor(&m, 60s)) {
            messages[connections].push_back(std::to_string(m.kind) + " " +
                                            std::to_string(m.wParam) + " " +
                                            std::to_string(m.lParam));
            if (m.kind == ftpman::HostMessage::Notification && IsFinalNotification(m.wParam)) break;
        }
        EXPECT_EQ(manager->GetLastResult(), ResultOk);
        EXPECT_TRUE(ReadFile(dest / "big.bin") == big) << "big.bin byte for byte";
        EXPECT_TRUE(Holds(dest / "a.jpg", "content of a.jpg"));
        const std::string logged = ReadFile(log);
        if (connections > 1) {
            EXPECT_NE(logged.find("\"REST "), std::string::npos) << "fetched in ranges";
        } else {
            EXPECT_EQ(logged.find("\"REST "), std::string::npos) << "fetched whole";
        }
    }
    EXPECT_EQ(messages[8], messages[1]);
}
