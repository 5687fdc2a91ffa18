// A file placed from a listing that shows its time only to the minute or the
// day bears the exact time the server gives for it (MDTM), with one
// connection, several, and in ranges; where the server gives none, or the
// listing was exact already, the listing's time stands.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ftpman/message_window.h"
#include "download/listed_time.h"
#include "module/ftp_man.h"
#include "platform/strings.h"
#include "support/file_time.h"
#include "support/scoped_env.h"
#include "support/test_files.h"
#include "support/test_servers.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// 2024-03-05 06:07:08 UTC: listed with its date only.
constexpr long long kOld = 1709618828;
// Three days ago, 37 s into a minute: listed to the minute.
const long long kRecent = std::time(nullptr) / 60 * 60 - 3 * 86400 + 37;
// Two days ago, 11 s into a minute.
const long long kBig = std::time(nullptr) / 60 * 60 - 2 * 86400 + 11;
// In folders that the extra connections list ahead of the walk.
const long long kInFolder = kRecent + 3600 + 5, kDeeper = kOld + 86400 + 17;

// Files come in ranges from 1 MiB on, each of at least 256 KiB.
const FetchTuning kSmallRanges{1 << 20, 256 << 10};

void SetModified(const std::string& path, long long seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

long long Modified(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return -1;
    return status.st_mtim.tv_sec;
}

// The site: an old file, a recent one and one of 4 MiB, each with its
// time, and some in folders below: the walk lists "a" first, while the
// extra connections may list "sub" ahead.
void MakeSite(const TempDir& root) {
    WriteFile(root / "old.jpg", "content of old.jpg");
    WriteFile(root / "recent.jpg", "content of recent.jpg");
    WriteFile(root / "big.bin", PseudoRandomBytes(4 << 20, 3));
    WriteFile(root / "a/first.jpg", "content of first.jpg");
    WriteFile(root / "sub/in.jpg", "content of in.jpg");
    WriteFile(root / "sub/deeper/old.jpg", "content of the deeper old.jpg");
    SetModified(root / "old.jpg", kOld);
    SetModified(root / "recent.jpg", kRecent);
    SetModified(root / "big.bin", kBig);
    SetModified(root / "a/first.jpg", kInFolder + 60);
    SetModified(root / "sub/in.jpg", kInFolder);
    SetModified(root / "sub/deeper/old.jpg", kDeeper);
}

struct Placed {
    ResultCode result = 0;
    std::map<std::string, long long> times;  // each placed file's last-write time
};

// One job over `connections`, its files in ranges from 1 MiB on.
Placed RunJob(const TestServer& server, unsigned connections) {
    TempDir dest;
    ftpman::MessageWindow window;  // outlives the manager and its job
    auto* manager = new CFtpMan();
    manager->fetchTuning = kSmallRanges;
    const DownloadOptions options = {FolderTree, connections << OptionConnectionsShift, 0,
                                     OverwriteAlways};
    EXPECT_EQ(manager->StartDownload(window.Handle(), &options, server.Host().c_str(),
                                     platform::WideFromUtf8(dest.path()).c_str(), 7),
              ResultOk);
    ftpman::HostMessage m;
    while (window.WaitFor(&m, 60s))
        if (m.kind == ftpman::HostMessage::Notification && IsFinalNotification(m.wParam)) break;
    Placed placed;
    placed.result = manager->GetLastResult();
    manager->Release();
    for (auto& e : fs::recursive_directory_iterator(dest.path()))
        if (e.is_regular_file())
            placed.times[fs::relative(e.path(), dest.path()).string()] = Modified(e.path());
    return placed;
}

const std::string kVsftpdLog =
    "xferlog_enable=YES\nxferlog_std_format=NO\nlog_ftp_protocol=YES\nvsftpd_log_file=";

// The commands of a vsftpd protocol log, each with its session's process:
// `[pid N] FTP command: Client "ADDRESS", "VERB ARGUMENT"`.
std::vector<LoggedCommand> VsftpdCommands(const std::string& log) {
    std::vector<LoggedCommand> commands;
    std::size_t at = 0;
    while (at < log.size()) {
        std::size_t end = log.find('\n', at);
        if (end == std::string::npos) end = log.size();
        const std::string line = log.substr(at, end - at);
        at = end + 1;
        const std::size_t pid = line.find("[pid "), marker = line.find("FTP command: ");
        if (pid == std::string::npos || marker == std::string::npos || line.back() != '"') continue;
        const std::size_t quote = line.rfind("\"", line.size() - 2);
        const std::string command = line.substr(quote + 1, line.size() - quote - 2);
        const std::size_t space = command.find(' ');
        commands.push_back({std::stoi(line.substr(pid + 5)), command.substr(0, space),
                            space == std::string::npos ? "" : command.substr(space + 1)});
    }
    return commands;
}

// How often `verb` went out.
int Count(const std::vector<LoggedCommand>& commands, const std::string& verb) {
    return int(std::count_if(commands.begin(), commands.end(),
                             [&](const LoggedCommand& c) { return c.command == verb; }));
}

TEST(ExactTimes, FilesBearTheServersTimeWhereTheListingShowsLess) {
    ScopedEnv utc("TZ", "UTC");  // the listing's times are read as local ones
    TempDir root;
    MakeSite(root);
    const std::map<std::string, long long> exact = {{"old.jpg", kOld},
                                                    {"recent.jpg", kRecent},
                                                    {"big.bin", kBig},
                                                    {"a/first.jpg", kInFolder + 60},
                                                    {"sub/in.jpg", kInFolder},
                                                    {"sub/deeper/old.jpg", kDeeper}};
    struct Case {
        const char* name;
        bool vsftpd;
        std::vector<std::string> faults;
        unsigned connections;
        std::map<std::string, long long> expected;
        bool mdtm;    // MDTM went out for a file fetched whole
        bool ranged;  // big.bin came in ranges (REST), each asking its version (MDTM)
    };
    std::map<std::string, long long> refused = exact;
    refused["recent.jpg"] = kRecent / 60 * 60;  // the listing's minute
    std::map<std::string, long long> garbled = exact;
    garbled["old.jpg"] = kOld / 86400 * 86400;  // the listing's day
    garbled["sub/deeper/old.jpg"] = kDeeper / 86400 * 86400;
    const Case cases[] = {
        {"vsftpd, LIST only, one connection", true, {}, 1, exact, true, false},
        {"vsftpd, LIST only, eight connections, big.bin in ranges", true, {}, 8, exact, true, true},
        {"pyftpdlib, MLSD: exact already, no MDTM", false, {}, 1, exact, false, false},
        {"pyftpdlib, MLSD, four connections", false, {}, 4, exact, false, true},
        {"pyftpdlib, LIST only, sub listed ahead while a is listed slowly, eight connections",
         false, {"no-mlsd", "slow-list=/a:1"}, 8, exact, true, false},
        {"pyftpdlib, LIST only, MDTM of recent.jpg refused", false,
         {"no-mlsd", "refuse-mdtm=recent.jpg"}, 1, refused, true, false},
        {"pyftpdlib, LIST only, MDTM of old.jpg garbled, four connections", false,
         {"no-mlsd", "garble-mdtm=old.jpg"}, 4, garbled, true, false},
    };
    int unchrooted = 0;  // vsftpd rows left out: such a server serves the whole machine
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir logDir;
        const std::string log = logDir / "log";
        TestServer server = c.vsftpd
                                ? TestServer::Vsftpd(root.path(), false, kVsftpdLog + log + "\n")
                                : TestServer::Pyftpd(root.path(), c.faults, log);
        if (c.vsftpd && !server.Chrooted()) {
            ++unchrooted;
            continue;
        }
        Placed placed = RunJob(server, c.connections);
        EXPECT_EQ(placed.result, ResultOk);
        EXPECT_EQ(placed.times, c.expected);
        const std::vector<LoggedCommand> commands =
            c.vsftpd ? VsftpdCommands(ReadFile(log)) : LoggedCommands(log);
        const int ofBig = int(std::count_if(commands.begin(), commands.end(), [](const LoggedCommand& l) {
            return l.command == "MDTM" && l.argument == "/big.bin";
        }));
        EXPECT_EQ(Count(commands, "MDTM") - (c.ranged ? ofBig : 0) > 0, c.mdtm);
        EXPECT_EQ(Count(commands, "REST") > 0, c.ranged) << "big.bin in ranges";
        if (c.ranged) {
            EXPECT_GT(ofBig, Count(commands, "REST")) << "before each range, and once all are in";
        }
    }
    if (unchrooted > 0) GTEST_SKIP() << unchrooted << " vsftpd rows need root (a chroot)";
}

// MDTM never comes between REST and RETR: a restart marker holds for the
// command after it only. Each MDTM of a file fetched whole goes out right
// before its RETR, on the same connection; a range asks SIZE and MDTM of
// its file (its version) before its transfer.
TEST(ExactTimes, MdtmGoesWithTheTransfersFirstCommand) {
    TempDir root, logDir;
    MakeSite(root);
    const std::string log = logDir / "log";
    TestServer server = TestServer::Vsftpd(root.path(), false, kVsftpdLog + log + "\n");
    if (!server.Chrooted()) GTEST_SKIP() << "an unchrooted vsftpd serves the whole machine";
    Placed placed = RunJob(server, 4);
    EXPECT_EQ(placed.result, ResultOk);
    std::map<int, std::vector<LoggedCommand>> bySession;
    for (const LoggedCommand& logged : VsftpdCommands(ReadFile(log)))
        bySession[logged.connection].push_back(logged);
    int mdtm = 0, rest = 0;
    for (const auto& [session, commands] : bySession)
        for (std::size_t n = 0; n + 1 < commands.size(); ++n) {
            const LoggedCommand& next = commands[n + 1];
            if (commands[n].command == "REST") {
                ++rest;
                EXPECT_EQ(next.command, "RETR") << "REST right before RETR";
            }
            if (commands[n].command != "MDTM") continue;
            ++mdtm;
            if (commands[n].argument == "/big.bin") continue;  // a range's version
            EXPECT_TRUE(next.command == "REST" || next.command == "RETR") << next.command;
            if (next.command == "RETR") {
                EXPECT_EQ(next.argument, commands[n].argument);
            }
        }
    EXPECT_GT(rest, 0) << "big.bin in ranges";
    EXPECT_GE(mdtm, 5) << "one for each file, one for each range of big.bin";
}

FILETIME At(long long unixSeconds) {
    return U64ToFileTime(std::uint64_t(unixSeconds + 11644473600LL) * 10000000u);
}

TEST(ExactTimes, TheServersTimeIsMovedIntoTheListingsFrame) {
    const long long minute = 1709618820;  // 2024-03-05 06:07, as a listing shows it
    const long long day = 1709596800;     // 2024-03-05
    struct Case {
        const char* name;
        long long listed;
        TimePrecision precision;
        long long exact;  // 0: none came
        long long expected;
    };
    const Case cases[] = {
        {"one zone: the listed minute, its seconds", minute, TimePrecision::Minute, minute + 8,
         minute + 8},
        {"a server 5 h east of us", minute, TimePrecision::Minute, minute + 8 - 5 * 3600,
         minute + 8},
        {"a server 5 h 45 min west of us", minute, TimePrecision::Minute,
         minute + 59 + 5 * 3600 + 45 * 60, minute + 59},
        {"the file changed between listing and transfer", minute, TimePrecision::Minute,
         minute + 150, minute},
        {"zones 15 h apart: no zone", minute, TimePrecision::Minute, minute + 8 - 15 * 3600,
         minute},
        {"the listed day, its time", day, TimePrecision::Day, day + 22028, day + 22028},
        {"the day before the listed one", day, TimePrecision::Day, day - 1, day},
        {"the day after", day, TimePrecision::Day, day + 86400, day},
        {"no exact time", minute, TimePrecision::Minute, 0, minute},
        {"the listing exact already", minute + 3, TimePrecision::Second, minute + 8, minute + 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FILETIME exact = c.exact == 0 ? FILETIME{} : At(c.exact);
        EXPECT_EQ(FileTimeToU64(RefinedListedTime(At(c.listed), c.precision, exact)),
                  FileTimeToU64(At(c.expected)));
    }
}

// After a copy with exact times, a run that takes only newer files fetches
// nothing, whatever zone the server lists in and ours is: its copies lie
// within what the listing shows, with the server's seconds.
TEST(ExactTimes, ANewerOnlyRunAfterwardsFetchesNothingWhateverTheZones) {
    TempDir root;
    MakeSite(root);
    struct Case {
        const char* zone;  // ours; the test server lists in UTC
        long long shift;   // how far our local clock is ahead of UTC, in seconds
    };
    const Case cases[] = {{"UTC0", 0}, {"<-05>5", -5 * 3600}, {"<+0530>-5:30", 5 * 3600 + 1800}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        ScopedEnv zone("TZ", c.zone);
        tzset();
        TempDir dest, logDir;
        const std::string log = logDir / "log";
        TestServer server = TestServer::Pyftpd(root.path(), {"no-mlsd"}, log);
        for (const unsigned mode : {OverwriteAlways, OverwriteIfNewer}) {
            ftpman::MessageWindow window;
            auto* manager = new CFtpMan();
            const DownloadOptions options = {FolderTree, 0, 0, mode};
            EXPECT_EQ(manager->StartDownload(window.Handle(), &options, server.Host().c_str(),
                                             platform::WideFromUtf8(dest.path()).c_str(), 7),
                      ResultOk);
            ftpman::HostMessage m;
            int asked = 0;
            while (window.WaitFor(&m, 60s)) {
                if (m.kind == ftpman::HostMessage::ReplaceQuestion) {
                    ++asked;
                    window.Answer(m, ReplaceNo);
                }
                if (m.kind == ftpman::HostMessage::Notification && IsFinalNotification(m.wParam))
                    break;
            }
            EXPECT_EQ(asked, 0) << "a copy taken for older than the server's file";
            EXPECT_EQ(manager->GetLastResult(), ResultOk);
            manager->Release();
            if (mode == OverwriteAlways) fs::resize_file(log, 0);
        }
        EXPECT_EQ(Count(LoggedCommands(log), "RETR"), 0) << "the newer-only run fetched again";
        // Listed to the minute: the server's seconds, in the listing's frame.
        EXPECT_EQ(Modified(dest / "recent.jpg"), kRecent - c.shift);
        EXPECT_EQ(Modified(dest / "big.bin"), kBig - c.shift);
    }
    tzset();
}

}  // namespace
