// The FTP client behind platform/internet.h against real servers on
// loopback: pyftpdlib (MLSD, scriptable faults), vsftpd (LIST), and proftpd
// and pure-ftpd (MLSD).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "platform/internet.h"
#include "platform/portable/ftp_parse.h"
#include "platform/strings.h"
#include "support/file_time.h"
#include "support/scoped_env.h"
#include "support/staged_files.h"
#include "support/test_files.h"
#include "support/test_servers.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr DWORD kErrorInvalidHandle = 6;
constexpr DWORD kErrorInvalidParameter = 87;
constexpr DWORD kErrorInvalidHost = 12005;

constexpr long long kOldUnix = 1562529600;  // 2019-07-07 20:00:00 UTC: 07-08 05:00 in Japan
const std::string kLatin1Name = "caf\xe9.txt";  // not UTF-8: must come back byte for byte

std::uint64_t UtcTicksOfLocal(std::uint64_t local) {
    FILETIME utc{};
    EXPECT_TRUE(platform::LocalFileTimeToFileTime(U64ToFileTime(local), &utc));
    return FileTimeToU64(utc);
}

// Binary content that a text-mode transfer would damage.
std::string BinaryContent() {
    std::string content;
    for (unsigned i = 0; i < 300000; ++i) content += char((i * 7919u) >> 3);
    content += std::string("\r\n\n\r\0\0\r", 7);
    return content;
}
const std::string kBinary = BinaryContent();

// An internet handle, closed at the end of the test.
struct Internet {
    HINTERNET handle = platform::InternetOpenW();
    ~Internet() {
        if (handle) platform::InternetCloseHandle(handle);
    }
};

struct Found {
    bool folder;
    std::uint64_t size;
    std::uint64_t ticks;  // local file time, as the record holds it
};

struct Listed {
    DWORD error = 0;
    std::map<std::string, Found> entries;  // by UTF-8 name
};

Listed List(HINTERNET connection, const std::string& folder) {
    Listed listed;
    WIN32_FIND_DATAW record;
    HINTERNET find = platform::FtpFindFirstFileW(connection, platform::WideFromUtf8(folder + "/*"),
                                                 &record);
    if (find == nullptr) {
        listed.error = platform::GetLastError();
        return listed;
    }
    do {
        listed.entries[platform::Utf8FromWide(record.cFileName)] = {
            (record.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
            FileSizeOf(record),
            FileTimeToU64(record.ftLastWriteTime)};
    } while (platform::InternetFindNextFileW(find, &record));
    EXPECT_EQ(platform::GetLastError(), DWORD(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(platform::InternetCloseHandle(find));
    return listed;
}

// Connects, expecting success.
HINTERNET Connect(const Internet& internet, const TestServer& server) {
    HINTERNET connection = platform::InternetConnectW(internet.handle, server.Host());
    EXPECT_NE(connection, nullptr) << "error " << platform::GetLastError();
    return connection;
}

DWORD ConnectError(const WString& host, DWORD receiveTimeoutMs = 0) {
    Internet internet;
    if (receiveTimeoutMs)
        platform::InternetSetTimeout(internet.handle, INTERNET_OPTION_CONTROL_RECEIVE_TIMEOUT,
                                     receiveTimeoutMs);
    if (platform::InternetConnectW(internet.handle, host) != nullptr) return 0;
    return platform::GetLastError();
}

// Fetches into a staged file and places it at `local`; the thread's last
// error is the fetch's.
bool Fetch(HINTERNET connection, const std::string& remote, const std::string& local) {
    return StageAndPlace(local, [&](platform::StagedFile& file) {
        return platform::FtpGetFileW(connection, platform::WideFromUtf8(remote), file);
    });
}

// The tree both servers serve: names with spaces, non-ASCII and non-UTF-8
// bytes, an old file (shown with a year) and recent ones (with a time).
struct Tree {
    TempDir root;
    long long recent = (std::time(nullptr) - 3 * 3600) / 60 * 60 + 17;

    Tree() {
        WriteFile(root / "old report.txt", "hello");
        SetFileTime(root / "old report.txt", kOldUnix);
        WriteFile(root / "Fotos \xc3\xa4 \xc3\xbc/bild 1.jpg", kBinary);
        SetFileTime(root / "Fotos \xc3\xa4 \xc3\xbc/bild 1.jpg", recent);
        WriteFile(root / "Fotos \xc3\xa4 \xc3\xbc/tief/\xe6\x97\xa5\xe6\x9c\xac.pdf", "abc");
        WriteFile(root / kLatin1Name, "latin1");
        mkdir((root / "empty").c_str(), 0755);
    }
};

// `base`: where the tree stands on the server ("" for its root).
void ExpectTree(HINTERNET connection, const Tree& tree, const std::string& base, bool exactTimes) {
    Listed top = List(connection, base);
    ASSERT_EQ(top.error, 0u);
    ASSERT_EQ(top.entries.size(), 4u);
    EXPECT_TRUE(top.entries.at("Fotos \xc3\xa4 \xc3\xbc").folder);
    EXPECT_TRUE(top.entries.at("empty").folder);
    const Found& old = top.entries.at("old report.txt");
    EXPECT_FALSE(old.folder);
    EXPECT_EQ(old.size, 5u);
    if (exactTimes) {
        EXPECT_EQ(UtcTicksOfLocal(old.ticks), TicksFromUnix(kOldUnix));
    } else {
        // A date with a year: the server's day, at midnight, taken as local time.
        std::uint64_t midnight = 0;
        ASSERT_TRUE(ftp::TicksFromCivil({2019, 7, 8, 0, 0, 0}, &midnight));
        EXPECT_EQ(old.ticks, midnight);
    }
    EXPECT_EQ(top.entries.at(kLatin1Name).size, 6u);

    Listed photos = List(connection, base + "/Fotos \xc3\xa4 \xc3\xbc");
    ASSERT_EQ(photos.error, 0u);
    ASSERT_EQ(photos.entries.size(), 2u);
    EXPECT_TRUE(photos.entries.at("tief").folder);
    const Found& picture = photos.entries.at("bild 1.jpg");
    EXPECT_EQ(picture.size, kBinary.size());
    // LIST shows the minute; MLSD the second.
    long long expected = exactTimes ? tree.recent : tree.recent / 60 * 60;
    EXPECT_EQ(UtcTicksOfLocal(picture.ticks), TicksFromUnix(expected));

    Listed deep = List(connection, base + "/Fotos \xc3\xa4 \xc3\xbc/tief");
    ASSERT_EQ(deep.entries.size(), 1u);
    EXPECT_EQ(deep.entries.at("\xe6\x97\xa5\xe6\x9c\xac.pdf").size, 3u);

    EXPECT_EQ(List(connection, base + "/empty").error, DWORD(ERROR_NO_MORE_FILES));

    TempDir local;
    ASSERT_TRUE(Fetch(connection, base + "/Fotos \xc3\xa4 \xc3\xbc/bild 1.jpg", local / "picture"));
    EXPECT_TRUE(Holds(local / "picture", kBinary));
    ASSERT_TRUE(Fetch(connection, base + "/" + kLatin1Name, local / "latin1"));
    EXPECT_EQ(ReadFile(local / "latin1"), "latin1");
}

TEST(FtpClient, MlsdTreeWithExactUtcTimes) {
    ScopedEnv zone("TZ", "JST-9");
    Tree tree;
    TestServer server = TestServer::Pyftpd(tree.root.path());
    Internet internet;
    HINTERNET connection = Connect(internet, server);
    ASSERT_NE(connection, nullptr);
    ExpectTree(connection, tree, "", true);
}

TEST(FtpClient, ListTreeFromVsftpdInServerLocalTime) {
    ScopedEnv zone("TZ", "JST-9");  // inherited by the server, which lists in local time
    Tree tree;
    TestServer server = TestServer::Vsftpd(tree.root.path(), true);
    Internet internet;
    HINTERNET connection = Connect(internet, server);
    ASSERT_NE(connection, nullptr);
    ExpectTree(connection, tree, server.SitePath(), false);
}

// A server's log once it holds `text`, or after 5 s.
std::string LogOnceItHolds(const std::string& path, const std::string& text) {
    std::string log;
    for (auto end = steady_clock::now() + milliseconds(5000);
         (log = ReadFile(path)).find(text) == std::string::npos && steady_clock::now() < end;)
        std::this_thread::sleep_for(milliseconds(20));
    return log;
}

size_t TimesSent(const std::string& log, const std::string& command) {
    size_t times = 0;
    for (size_t at = 0; (at = log.find(" " + command, at)) != std::string::npos; ++at) ++times;
    return times;
}

// The last command in a log of the test server.
std::string LastCommand(const std::string& log) {
    std::string trimmed = log.substr(0, log.find_last_not_of('\n') + 1);
    return trimmed.substr(trimmed.rfind('\n') + 1);
}

// A folder is listed in the folder: CWD to it, then MLSD or LIST without a
// path, which a server could split at spaces, read as options or expand.
TEST(FtpClient, AFolderIsListedInItWithoutAPathInTheListingCommand) {
    ScopedEnv zone("TZ", "UTC0");
    TempDir root;
    const std::string odd = "-l [ab]* x";
    WriteFile(root / (odd + "/inside one"), "1");
    WriteFile(root / (odd + "/-inside two"), "22");
    // What the folder's name would match as a glob, or an option would list.
    WriteFile(root / "-l a/decoy", "d");
    WriteFile(root / "decoy", "d");
    struct {
        const char* label;
        bool vsftpd;
        std::vector<std::string> faults;
        const char* listedWith;
    } cases[] = {
        {"MLSD", false, {}, "MLSD"},
        {"LIST", false, {"no-mlsd"}, "LIST"},
        {"vsftpd", true, {}, "LIST"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir logDir;
        TestServer server =
            c.vsftpd ? TestServer::Vsftpd(root.path(), false,
                                          "xferlog_enable=YES\nlog_ftp_protocol=YES\n"
                                          "vsftpd_log_file=" +
                                              (logDir / "log") + "\n")
                     : TestServer::Pyftpd(root.path(), c.faults, logDir / "log");
        Internet internet;
        HINTERNET connection = Connect(internet, server);
        ASSERT_NE(connection, nullptr);
        const std::string folder = server.SitePath(odd);
        Listed listed = List(connection, folder);
        ASSERT_EQ(listed.error, 0u);
        std::vector<std::string> names;
        for (const auto& [name, found] : listed.entries) names.push_back(name);
        EXPECT_EQ(names, (std::vector<std::string>{"-inside two", "inside one"}));
        EXPECT_EQ(listed.entries.at("-inside two").size, 2u);
        // Listed again: the connection is in the folder already.
        EXPECT_EQ(List(connection, folder).entries.size(), 2u);
        platform::InternetCloseHandle(connection);
        const std::string log = c.vsftpd ? LogOnceItHolds(logDir / "log", "\"221 ")
                                         : ReadFile(logDir / "log");
        // As each log shows a command: "CWD /x" (vsftpd), or a line of its own.
        auto logged = [&](const std::string& command) {
            return c.vsftpd ? "\"" + command + "\"" : command + "\n";
        };
        EXPECT_EQ(TimesSent(log, logged("CWD " + folder)), 1u) << log;
        EXPECT_EQ(TimesSent(log, logged(c.listedWith)), 2u) << "never with a path\n" << log;
        EXPECT_EQ(TimesSent(log, "STAT"), 0u) << log;
    }
}

// A folder that is missing, or a file named as a folder, is refused by CWD:
// a failure in the server's words, never an empty folder; the connection
// stays in step, also where CWD went in one write with the passive command
// (pyftpdlib, vsftpd) and its reply was left unused, and where the server
// reads one command per receive, which gets CWD alone.
TEST(FtpClient, AMissingFolderOrAFileAsFolderFailsWithTheServersReply) {
    TempDir root;
    WriteFile(root / "sub/a.txt", "abc");
    mkdir((root / "sub/empty").c_str(), 0755);
    struct {
        const char* label;
        bool vsftpd;
        std::vector<std::string> faults;
        const char* missing;  // the server's reply to CWD of a missing folder
        const char* file;     // and of a file
    } servers[] = {
        {"MLSD", false, {}, "550 No such file or directory.", "550 Not a directory."},
        {"LIST, an empty listing for a missing folder", false, {"no-mlsd", "empty-missing"},
         "550 No such file or directory.", "550 Not a directory."},
        {"vsftpd", true, {}, "550 Failed to change directory.", "550 Failed to change directory."},
        {"one command a receive", false, {"one-command-per-recv"},
         "550 No such file or directory.", "550 Not a directory."},
    };
    for (const auto& s : servers) {
        SCOPED_TRACE(s.label);
        TestServer server = s.vsftpd ? TestServer::Vsftpd(root.path())
                                     : TestServer::Pyftpd(root.path(), s.faults);
        Internet internet;
        HINTERNET connection = Connect(internet, server);
        ASSERT_NE(connection, nullptr);
        struct {
            const char* folder;
            DWORD error;
            std::vector<std::string> names;
            const char* refusal;
        } steps[] = {
            {"sub", 0, {"a.txt", "empty"}, ""},
            {"gone", ERROR_INTERNET_EXTENDED_ERROR, {}, s.missing},
            {"sub/empty", ERROR_NO_MORE_FILES, {}, ""},
            {"sub/a.txt", ERROR_INTERNET_EXTENDED_ERROR, {}, s.file},
            {"sub", 0, {"a.txt", "empty"}, ""},
        };
        for (const auto& step : steps) {
            SCOPED_TRACE(step.folder);
            Listed listed = List(connection, server.SitePath(step.folder));
            std::vector<std::string> names;
            for (const auto& [name, found] : listed.entries) names.push_back(name);
            EXPECT_EQ(listed.error, step.error);
            EXPECT_EQ(names, step.names);
            if (step.error == ERROR_INTERNET_EXTENDED_ERROR) {
                EXPECT_EQ(platform::Utf8FromWide(platform::GetLastResponseLine()), step.refusal);
            }
        }
    }
}

// A name that holds a line end splits its listing line; the names after it
// must never be lost.
TEST(FtpClient, ANameHoldingALineEndLosesNoOtherName) {
    TempDir root;
    WriteFile(root / "odd/a", "a");
    WriteFile(root / "odd/b\n213 End of status", "b");
    WriteFile(root / "odd/c", "c");
    for (const char* fault : {"", "no-mlsd"}) {
        SCOPED_TRACE(*fault ? fault : "MLSD");
        std::vector<std::string> faults;
        if (*fault) faults.push_back(fault);
        TestServer server = TestServer::Pyftpd(root.path(), faults);
        Internet internet;
        HINTERNET connection = Connect(internet, server);
        ASSERT_NE(connection, nullptr);
        // Read here, not with List: the listing may fail part way.
        WIN32_FIND_DATAW record;
        HINTERNET find =
            platform::FtpFindFirstFileW(connection, platform::WideFromUtf8("/odd/*"), &record);
        ASSERT_NE(find, nullptr) << "error " << platform::GetLastError();
        std::vector<std::string> names;
        do names.push_back(platform::Utf8FromWide(record.cFileName));
        while (platform::InternetFindNextFileW(find, &record));
        const DWORD end = platform::GetLastError();
        EXPECT_TRUE(platform::InternetCloseHandle(find));
        EXPECT_EQ(end, DWORD(ERROR_NO_MORE_FILES));
        EXPECT_NE(std::find(names.begin(), names.end(), "a"), names.end());
        EXPECT_NE(std::find(names.begin(), names.end(), "c"), names.end());
    }
}

// Two transfers over a server with `fault`: the listing of a site holding
// a.txt, then, `pause` later, the fetch of a.txt. `log` receives the
// server's log.
void ListThenFetch(const char* fault, milliseconds pause, std::string* log) {
    TempDir root, logDir;
    WriteFile(root / "a.txt", "abc");
    TestServer server = TestServer::Pyftpd(root.path(), {fault}, logDir / "log");
    Internet internet;
    HINTERNET connection = Connect(internet, server);
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(List(connection, "").entries.size(), 1u);
    std::this_thread::sleep_for(pause);
    TempDir local;
    ASSERT_TRUE(Fetch(connection, "/a.txt", local / "a"));
    EXPECT_EQ(ReadFile(local / "a"), "abc");
    *log = ReadFile(logDir / "log");
}

TEST(FtpClient, PassiveFallsBackToPasvOnceAndRemembers) {
    std::string log;
    ASSERT_NO_FATAL_FAILURE(ListThenFetch("no-epsv", milliseconds(0), &log));
    EXPECT_EQ(TimesSent(log, "EPSV"), 1u) << log;
    EXPECT_EQ(TimesSent(log, "PASV"), 2u) << "one for each transfer\n" << log;
}

// Each transfer asks for its data port right before it: a server that
// drops a listener nobody connected to within 0.2 s, silently or with a 421
// of its own accord, never has one to drop.
TEST(FtpClient, EachTransferAsksForItsPassivePortRightBeforeIt) {
    for (const char* fault : {"stale-passive", "stale-passive-421"}) {
        SCOPED_TRACE(fault);
        std::string log;
        ASSERT_NO_FATAL_FAILURE(ListThenFetch(fault, milliseconds(600), &log));
        EXPECT_EQ(TimesSent(log, "EPSV"), 2u) << "the listing's, the fetch's\n" << log;
    }
}

// Listings and fetches over one connection, each checked: `base` is where
// a.txt ("abc") and b.bin (kBinary) stand on the server.
void ListAndFetchInTurn(HINTERNET connection, const std::string& base) {
    TempDir local;
    EXPECT_EQ(List(connection, base).entries.size(), 2u);
    ASSERT_TRUE(Fetch(connection, base + "/a.txt", local / "a"));
    EXPECT_EQ(ReadFile(local / "a"), "abc");
    ASSERT_TRUE(Fetch(connection, base + "/b.bin", local / "b"));
    EXPECT_TRUE(Holds(local / "b", kBinary));
    EXPECT_EQ(List(connection, base).entries.size(), 2u);
    ASSERT_TRUE(Fetch(connection, base + "/a.txt", local / "c"));
    EXPECT_EQ(ReadFile(local / "c"), "abc");
}

// The server holds each 226 a while and refuses a passive command that
// comes meanwhile: none does, as the next transfer's waits for the end of
// the last.
TEST(FtpClient, ThePassiveCommandWaitsForTheLastTransfersEnd) {
    TempDir root, logDir;
    WriteFile(root / "a.txt", "abc");
    WriteFile(root / "b.bin", kBinary);
    TestServer server = TestServer::Pyftpd(root.path(), {"early-passive=refuse"}, logDir / "log");
    Internet internet;
    HINTERNET connection = Connect(internet, server);
    ASSERT_NE(connection, nullptr);
    ASSERT_NO_FATAL_FAILURE(ListAndFetchInTurn(connection, ""));
    // The QUIT follows the last EPSV: once it is logged, so is that.
    platform::InternetCloseHandle(connection);
    std::string log = LogOnceItHolds(logDir / "log", " QUIT");
    EXPECT_EQ(TimesSent(log, "early EPSV"), 0u) << log;
    EXPECT_EQ(TimesSent(log, "EPSV"), 5u) << "one for each transfer\n" << log;
    EXPECT_EQ(TimesSent(log, "PASV"), 0u) << log;
}

// vsftpd reads the next command only once it has sent the 226, so its log
// shows each command and the reply it got: the whole conversation in step,
// the folder changed into once.
TEST(FtpClient, VsftpdAnswersEachCommandInStep) {
    TempDir root;
    WriteFile(root / "a.txt", "abc");
    WriteFile(root / "b.bin", kBinary);
    TempDir logDir;
    TestServer server = TestServer::Vsftpd(
        root.path(), false,
        "xferlog_enable=YES\nlog_ftp_protocol=YES\nvsftpd_log_file=" + (logDir / "log") + "\n");
    Internet internet;
    HINTERNET connection = Connect(internet, server);
    ASSERT_NE(connection, nullptr);
    ASSERT_NO_FATAL_FAILURE(ListAndFetchInTurn(connection, server.SitePath()));
    platform::InternetCloseHandle(connection);
    std::string log = LogOnceItHolds(logDir / "log", "\"221 "), order;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        size_t quote = line.find("\", \"");
        if (quote == std::string::npos || line.find("FTP ") == std::string::npos) continue;
        std::string said = line.substr(quote + 4);
        // The greeting of the probe that saw the server listen may come late.
        if (said.rfind("220 ", 0) == 0) continue;
        order += said.substr(0, said.find_first_of(" \"")) + " ";
    }
    size_t from = order.find("CWD ");
    ASSERT_NE(from, std::string::npos) << log;
    EXPECT_EQ(order.substr(from),
              "CWD 250 EPSV 229 LIST 150 226 EPSV 229 RETR 150 226 EPSV 229 RETR 150 226 "
              "EPSV 229 LIST 150 226 EPSV 229 RETR 150 226 QUIT 221 ")
        << log;
}

// The servers every fetch should work with, each reached through a relay
// that holds its 226 replies a while and logs the conversation.
struct ServerKind {
    const char* name;
    TestServer (*start)(const std::string& root);
    std::string (*unavailable)();
    bool mlsd;  // offers MLSD, so that the client lists with it; else LIST
};

std::string Available() { return ""; }

const ServerKind kServerKinds[] = {
    {"Pyftpd", [](const std::string& root) { return TestServer::Pyftpd(root); }, Available, true},
    {"Vsftpd", [](const std::string& root) { return TestServer::Vsftpd(root); }, Available, false},
    {"Proftpd", TestServer::Proftpd, ProftpdUnavailable, true},
    {"PureFtpd", TestServer::PureFtpd, PureFtpdUnavailable, true},
};

void PrintTo(const ServerKind& kind, std::ostream* out) { *out << kind.name; }

class EveryServer : public testing::TestWithParam<ServerKind> {};

// The passive commands in a relay's log that reached it while the reply
// ending a transfer was still held back.
size_t PassiveCommandsAheadOfTheTransfersEnd(const std::string& log) {
    size_t ahead = 0;
    bool transferring = false;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        std::string said = line.substr(line.find(' ') + 1);
        if (said.rfind("< 150", 0) == 0 || said.rfind("< 125", 0) == 0) transferring = true;
        if (said.rfind("< 226", 0) == 0) transferring = false;
        if (transferring && (said.rfind("> EPSV", 0) == 0 || said.rfind("> PASV", 0) == 0)) ++ahead;
    }
    return ahead;
}

TEST_P(EveryServer, ManySmallFilesInARowOverOneConnection) {
    if (std::string why = GetParam().unavailable(); !why.empty()) GTEST_SKIP() << why;
    TempDir root, logDir, local;
    constexpr int kFiles = 24;
    // From 0 bytes (a data connection that ends as soon as it opens) to 9 KB.
    std::vector<std::string> contents;
    for (int i = 0; i < kFiles; ++i) {
        contents.push_back(PseudoRandomBytes(size_t(i * 1733 % 9000), unsigned(i)));
        WriteFile(root / ("f" + std::to_string(i) + ".bin"), contents.back());
    }
    TestServer server = GetParam().start(root.path());
    TestServer relay = TestServer::Relay(server, logDir / "log");
    Internet internet;
    HINTERNET connection = Connect(internet, relay);
    ASSERT_NE(connection, nullptr);
    Listed listed = List(connection, relay.SitePath());
    ASSERT_EQ(listed.error, 0u);
    ASSERT_EQ(listed.entries.size(), size_t(kFiles));
    for (int i = 0; i < kFiles; ++i) {
        std::string name = "f" + std::to_string(i) + ".bin";
        EXPECT_EQ(listed.entries.at(name).size, contents[i].size()) << name;
        ASSERT_TRUE(Fetch(connection, relay.SitePath(name), local / name))
            << name << ": error " << platform::GetLastError();
        EXPECT_TRUE(Holds(local / name, contents[i])) << name;
    }
    platform::InternetCloseHandle(connection);
    std::string log = LogOnceItHolds(logDir / "log", "< 221");
    EXPECT_EQ(TimesSent(log, "> MLSD"), GetParam().mlsd ? 1u : 0u) << log;
    EXPECT_EQ(TimesSent(log, "> LIST"), GetParam().mlsd ? 0u : 1u) << log;
    EXPECT_EQ(TimesSent(log, "> STAT"), 0u) << log;
    // Each passive command waited for the end of the transfer before it.
    const size_t transfers = kFiles + 1;
    EXPECT_EQ(PassiveCommandsAheadOfTheTransfersEnd(log), 0u) << log;
    EXPECT_EQ(TimesSent(log, "> EPSV"), transfers) << log;
    EXPECT_EQ(TimesSent(log, "< 229"), transfers) << log;
}

// A range fetched with the file's time holds the bytes of the range: the
// restart marker reached the RETR it was for, whatever else went out.
TEST_P(EveryServer, ARangeWithItsTimeHoldsTheBytesOfTheRange) {
    if (std::string why = GetParam().unavailable(); !why.empty()) GTEST_SKIP() << why;
    TempDir root, local;
    const std::string content = PseudoRandomBytes(1 << 20, 13);
    WriteFile(root / "big.bin", content);
    TestServer server = GetParam().start(root.path());
    Internet internet;
    HINTERNET connection = Connect(internet, server);
    ASSERT_NE(connection, nullptr);
    const WString remote = platform::WideFromUtf8(server.SitePath("big.bin"));
    platform::StagingArea area(platform::WideFromUtf8(local.path()));
    platform::StagedFile file = StageFile(area, local / "big", "");
    ASSERT_TRUE(file.IsOpen());
    const std::uint64_t half = content.size() / 2;
    for (std::uint64_t offset : {half, std::uint64_t(0)}) {
        SCOPED_TRACE(offset);
        FILETIME time = U64ToFileTime(1);
        std::uint64_t received = 0;
        ASSERT_TRUE(platform::FtpGetFileRangeW(connection, remote, file, offset, half,
                                               offset != 0, &received, &time))
            << "error " << platform::GetLastError();
        EXPECT_EQ(received, half);
        EXPECT_NE(FileTimeToU64(time), 1u) << "the time came";
    }
    EXPECT_TRUE(StagedHolds(file, content));
}

INSTANTIATE_TEST_SUITE_P(FtpClient, EveryServer, testing::ValuesIn(kServerKinds),
                         [](const auto& info) { return std::string(info.param.name); });

// The relay of the tests logs the control connection as text: a command or
// reply with bytes that are not UTF-8 is logged with those escaped, and
// passes unchanged.
TEST(TestRelay, PassesAndLogsANameThatIsNotUtf8) {
    TempDir root, logDir, local;
    WriteFile(root / kLatin1Name, "latin1");
    TestServer server = TestServer::Pyftpd(root.path());
    TestServer relay = TestServer::Relay(server, logDir / "log", 0);
    Internet internet;
    // A relay that stopped would leave the reply to wait for: not for long.
    platform::InternetSetTimeout(internet.handle, INTERNET_OPTION_CONTROL_RECEIVE_TIMEOUT, 10000);
    HINTERNET connection = Connect(internet, relay);
    ASSERT_NE(connection, nullptr);
    ASSERT_TRUE(Fetch(connection, "/" + kLatin1Name, local / "latin1"))
        << "error " << platform::GetLastError();
    EXPECT_EQ(ReadFile(local / "latin1"), "latin1");
    EXPECT_EQ(List(connection, "").entries.size(), 1u) << "the relay goes on";
    std::string log = ReadFile(logDir / "log");
    EXPECT_NE(log.find("> RETR /caf\\xe9.txt\n"), std::string::npos) << log;
}

TEST(FtpClient, PasvAddressIsIgnored) {
    TempDir root;
    WriteFile(root / "a.txt", "abc");
    // Nobody listens on 127.0.0.2: following the reply's address would fail.
    TestServer server = TestServer::Pyftpd(root.path(), {"no-epsv", "pasv-address=127.0.0.2"});
    Internet internet;
    HINTERNET connection = Connect(internet, server);
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(List(connection, "").entries.count("a.txt"), 1u);
}

TEST(FtpClient, LoginVariantsThatSucceed) {
    for (const char* fault : {"user-230", "multiline"}) {
        TempDir root, logDir;
        WriteFile(root / "a.txt", "abc");
        TestServer server = TestServer::Pyftpd(root.path(), {fault}, logDir / "log");
        Internet internet;
        HINTERNET connection = Connect(internet, server);
        ASSERT_NE(connection, nullptr) << fault;
        EXPECT_EQ(List(connection, "").entries.count("a.txt"), 1u) << fault;
        std::string log = ReadFile(logDir / "log");
        EXPECT_EQ(log.find("PASS") != std::string::npos, std::string(fault) != "user-230") << log;
        EXPECT_NE(log.find("TYPE I"), std::string::npos) << log;
    }
}

TEST(FtpClient, ConnectFailures) {
    TempDir root;
    TestServer refusing = TestServer::Pyftpd(root.path(), {"refuse-login"});
    TestServer silent = TestServer::Pyftpd(root.path(), {"never-greet"});
    TestServer rambling = TestServer::Pyftpd(root.path(), {"long-greet"});
    EXPECT_EQ(ConnectError(refusing.Host()), DWORD(ERROR_INTERNET_INCORRECT_PASSWORD));
    EXPECT_EQ(ConnectError(WS("127.0.0.1:") + platform::WideFromUtf8(std::to_string(UnusedPort()))),
              DWORD(ERROR_INTERNET_CANNOT_CONNECT));
    EXPECT_EQ(ConnectError(UnknownHost()), DWORD(ERROR_INTERNET_NAME_NOT_RESOLVED));
    EXPECT_EQ(ConnectError(WS("127.0.0.1:99999")), kErrorInvalidHost);
    EXPECT_EQ(ConnectError(WS("")), kErrorInvalidHost);
    EXPECT_EQ(ConnectError(silent.Host(), 300), DWORD(ERROR_INTERNET_TIMEOUT));
    EXPECT_EQ(ConnectError(rambling.Host()), DWORD(ERROR_HTTP_INVALID_SERVER_RESPONSE));
}

// The server's words behind a failure stay readable after it, and only then.
TEST(FtpClient, FailuresKeepTheLastLineOfTheServersReply) {
    TempDir root, local;
    WriteFile(root / "a.txt", "abc");
    WriteFile(root / "locked.txt", "abc");
    TestServer refusing = TestServer::Pyftpd(root.path(), {"refuse-login", "multiline"});
    TestServer busy = TestServer::Pyftpd(root.path(), {"greet-421"});
    const std::string unused = std::to_string(UnusedPort());
    // No reply: the address tried and the system's reason stand in for one.
    const std::string refused = "127.0.0.1 port " + unused + ": Connection refused";
    struct {
        const char* name;
        WString host;
        DWORD error;
        const char* response;
    } connects[] = {
        {"530 to the login", refusing.Host(), ERROR_INTERNET_INCORRECT_PASSWORD,
         "530 Login incorrect."},
        {"421 greeting", busy.Host(), ERROR_INTERNET_CONNECTION_RESET,
         "421 Too many connections from this address."},
        {"nobody listening", WS("127.0.0.1:") + platform::WideFromUtf8(unused),
         ERROR_INTERNET_CANNOT_CONNECT, refused.c_str()},
    };
    for (const auto& c : connects) {
        EXPECT_EQ(ConnectError(c.host), c.error) << c.name;
        EXPECT_EQ(platform::Utf8FromWide(platform::GetLastResponseLine()), c.response) << c.name;
    }

    mkdir((root / "shut").c_str(), 0755);
    TestServer server = TestServer::Pyftpd(root.path(), {"refuse-retr=locked.txt",
                                                         "fail-list=/shut"});
    Internet internet;
    HINTERNET connection = Connect(internet, server);
    ASSERT_NE(connection, nullptr);
    EXPECT_FALSE(Fetch(connection, "/locked.txt", local / "locked"));
    EXPECT_EQ(platform::Utf8FromWide(platform::GetLastResponseLine()),
              "550 locked.txt: permission denied by the test server.");
    EXPECT_EQ(List(connection, "/shut").error, DWORD(ERROR_INTERNET_EXTENDED_ERROR));
    EXPECT_EQ(platform::Utf8FromWide(platform::GetLastResponseLine()), "550 /shut: not available.");
    EXPECT_EQ(List(connection, "/gone").error, DWORD(ERROR_INTERNET_EXTENDED_ERROR));
    EXPECT_EQ(platform::Utf8FromWide(platform::GetLastResponseLine()),
              "550 No such file or directory.")
        << "CWD's reply";
    EXPECT_FALSE(Fetch(connection, "/a.txt\r\nDELE a.txt", local / "x"));
    EXPECT_EQ(platform::GetLastResponseLine(), WString()) << "refused before anything was sent";
}

// The lines a connection's trace told, in order.
struct HeardTrace {
    std::mutex lock;
    std::vector<std::string> lines;
    static void Line(void* context, std::uint32_t, const WCHAR* line) {
        auto& heard = *static_cast<HeardTrace*>(context);
        std::lock_guard<std::mutex> hold(heard.lock);
        heard.lines.push_back(platform::Utf8FromWide(line));
    }
};

// A reply long after the login may repeat the password (here the anonymous
// one, as the name of a folder the server names in its answer to CWD): the
// trace masks it for the connection's whole life. The test server echoes
// the password itself only in its answer to PASS.
TEST(FtpClient, ThePasswordRepeatedInALaterReplyIsMaskedInTheTrace) {
    TempDir root;
    WriteFile(root / "anonymous@/a.txt", "abc");
    TestServer server = TestServer::Pyftpd(root.path(), {"echo-pass"});
    HeardTrace heard;
    platform::ConnectSettings settings;
    settings.trace = std::make_shared<platform::ConversationTrace>(&HeardTrace::Line, &heard);
    Internet internet;
    HINTERNET connection = platform::InternetConnectW(internet.handle, server.Host(), settings);
    ASSERT_NE(connection, nullptr) << "error " << platform::GetLastError();
    EXPECT_EQ(List(connection, "/anonymous@").entries.count("a.txt"), 1u);
    platform::InternetCloseHandle(connection);
    std::lock_guard<std::mutex> hold(heard.lock);
    bool echoedAtLogin = false, echoedLater = false;
    for (const std::string& line : heard.lines) {
        if (line.starts_with("< ")) {
            EXPECT_EQ(line.find("anonymous@"), std::string::npos) << line;
        }
        echoedAtLogin = echoedAtLogin || line.starts_with("< 230-You sent ");
        echoedLater = echoedLater || (line.starts_with("< 250 ") && line.find("****") != std::string::npos);
    }
    EXPECT_TRUE(echoedAtLogin);
    EXPECT_TRUE(echoedLater) << "CWD's answer, masked";
}

TEST(FtpClient, AConnectionBeyondTheServersLimitForTheAddressIsRefusedWithItsWords) {
    TempDir root;
    TestServer server = TestServer::Pyftpd(root.path(), {"max-per-ip=1"});
    Internet internet;
    HINTERNET first = Connect(internet, server);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(ConnectError(server.Host()), DWORD(ERROR_INTERNET_CONNECTION_RESET));
    EXPECT_EQ(platform::Utf8FromWide(platform::GetLastResponseLine()),
              "421 Too many connections from the same IP address.");
    // Once the first is gone its place is free again.
    platform::InternetCloseHandle(first);
    DWORD error = 1;
    for (auto end = steady_clock::now() + milliseconds(5000);
         (error = ConnectError(server.Host())) != 0 && steady_clock::now() < end;)
        std::this_thread::sleep_for(milliseconds(20));
    EXPECT_EQ(error, 0u);
}

TEST(FtpClient, MlsdRefusedAfterFeatListsWithListFromThenOn) {
    ScopedEnv zone("TZ", "UTC0");
    Tree tree;
    TempDir logDir;
    TestServer server = TestServer::Pyftpd(tree.root.path(), {"refuse-mlsd"}, logDir / "log");
    Internet internet;
    HINTERNET connection = Connect(internet, server);
    ASSERT_NE(connection, nullptr);
    for (int again = 0; again < 2; ++again) {
        Listed photos = List(connection, "/Fotos \xc3\xa4 \xc3\xbc");
        ASSERT_EQ(photos.error, 0u);
        EXPECT_EQ(photos.entries.at("bild 1.jpg").size, kBinary.size());
        EXPECT_EQ(photos.entries.at("bild 1.jpg").ticks, TicksFromUnix(tree.recent / 60 * 60))
            << "read as an ls line";
        EXPECT_TRUE(photos.entries.at("tief").folder);
    }
    std::string log = ReadFile(logDir / "log");
    EXPECT_EQ(TimesSent(log, "MLSD"), 1u) << log;
    EXPECT_EQ(TimesSent(log, "LIST\n"), 2u) << "the refused folder at once, then the next\n"
                                            << log;
    EXPECT_EQ(TimesSent(log, "CWD "), 1u) << "in the folder already\n" << log;
}

// A listing refused, a folder CWD refuses (even where a listing of it would
// come empty) and an empty folder; each leaves the connection in step.
TEST(FtpClient, ListingRefusalsAndEmptyListings) {
    TempDir root;
    WriteFile(root / "a.txt", "abc");
    mkdir((root / "sub").c_str(), 0755);
    struct {
        std::vector<std::string> faults;
        const char* folder;
        DWORD error;
    } cases[] = {
        {{}, "/gone", ERROR_INTERNET_EXTENDED_ERROR},
        {{"fail-list=/sub"}, "/sub", ERROR_INTERNET_EXTENDED_ERROR},
        {{"fail-list-450=/sub"}, "/sub", ERROR_INTERNET_EXTENDED_ERROR},
        {{"no-mlsd", "fail-list=/sub"}, "/sub", ERROR_INTERNET_EXTENDED_ERROR},
        {{"empty-missing"}, "/gone", ERROR_INTERNET_EXTENDED_ERROR},
        {{"no-mlsd", "empty-missing"}, "/gone", ERROR_INTERNET_EXTENDED_ERROR},
        {{}, "/sub", ERROR_NO_MORE_FILES},
        {{"no-mlsd"}, "/sub", ERROR_NO_MORE_FILES},
    };
    for (const auto& c : cases) {
        std::string label = (c.faults.empty() ? "(none)" : c.faults.back()) + " " + c.folder;
        TestServer server = TestServer::Pyftpd(root.path(), c.faults);
        Internet internet;
        HINTERNET connection = Connect(internet, server);
        ASSERT_NE(connection, nullptr) << label;
        EXPECT_EQ(List(connection, c.folder).error, c.error) << label;
        EXPECT_EQ(List(connection, "").entries.count("a.txt"), 1u) << label;
    }
}

TEST(FtpClient, FetchRefusedKeepsConnectionAndLeavesNoFile) {
    TempDir root, local;
    WriteFile(root / "a.txt", "abc");
    TestServer server = TestServer::Pyftpd(root.path());
    Internet internet;
    HINTERNET connection = Connect(internet, server);
    ASSERT_NE(connection, nullptr);
    EXPECT_FALSE(Fetch(connection, "/missing.txt", local / "m"));
    EXPECT_EQ(platform::GetLastError(), DWORD(ERROR_INTERNET_EXTENDED_ERROR));
    EXPECT_NE(access((local / "m").c_str(), F_OK), 0);
    ASSERT_TRUE(Fetch(connection, "/a.txt", local / "a"));
    EXPECT_EQ(ReadFile(local / "a"), "abc");
}

TEST(FtpClient, AFetchAddsToWhatTheStagedFileHolds) {
    TempDir root, local;
    WriteFile(root / "a.txt", "abc");
    TestServer server = TestServer::Pyftpd(root.path());
    Internet internet;
    HINTERNET connection = Connect(internet, server);
    ASSERT_NE(connection, nullptr);
    platform::StagingArea area(platform::WideFromUtf8(local.path()));
    platform::StagedFile file = StageFile(area, local / "a", "held ");
    ASSERT_TRUE(file.IsOpen());
    ASSERT_TRUE(platform::FtpGetFileW(connection, WS("/a.txt"), file));
    std::uint64_t size = 0;
    EXPECT_TRUE(file.Size(&size));
    EXPECT_EQ(size, 8u) << "after what it held";
    // Emptied, it takes a fetch from the start.
    ASSERT_TRUE(file.Truncate());
    ASSERT_TRUE(platform::FtpGetFileW(connection, WS("/a.txt"), file));
    EXPECT_TRUE(file.Size(&size));
    EXPECT_EQ(size, 3u);
}

TEST(FtpClient, LineEndsInPathsAreNeverSent) {
    TempDir root, local, logDir;
    WriteFile(root / "a.txt", "abc");
    TestServer server = TestServer::Pyftpd(root.path(), {}, logDir / "log");
    Internet internet;
    HINTERNET connection = Connect(internet, server);
    ASSERT_NE(connection, nullptr);
    WIN32_FIND_DATAW record;
    EXPECT_EQ(platform::FtpFindFirstFileW(connection, WS("/x\r\nDELE a.txt/*"), &record), nullptr);
    EXPECT_EQ(platform::GetLastError(), kErrorInvalidParameter);
    EXPECT_FALSE(Fetch(connection, "/a.txt\nDELE a.txt", local / "x"));
    EXPECT_EQ(platform::GetLastError(), kErrorInvalidParameter);
    EXPECT_EQ(List(connection, "").entries.count("a.txt"), 1u);
    EXPECT_EQ(ReadFile(logDir / "log").find("DELE"), std::string::npos);
}

TEST(FtpClient, BrokenTransfersFailWithConnectionReset) {
    TempDir root;
    std::string big(600 * 1024, 'b');
    WriteFile(root / "big.bin", big);
    for (const char* fault : {"reset=big.bin:1", "die=big.bin"}) {
        TestServer server = TestServer::Pyftpd(root.path(), {fault});
        Internet internet;
        HINTERNET connection = Connect(internet, server);
        ASSERT_NE(connection, nullptr);
        TempDir local;
        EXPECT_FALSE(Fetch(connection, "/big.bin", local / "big")) << fault;
        EXPECT_EQ(platform::GetLastError(), DWORD(ERROR_INTERNET_CONNECTION_RESET)) << fault;
        EXPECT_NE(access((local / "big").c_str(), F_OK), 0) << fault;
        if (std::string(fault).rfind("reset", 0) == 0) {
            // Only the first fetch is reset: a new connection gets the whole file.
            HINTERNET again = Connect(internet, server);
            ASSERT_NE(again, nullptr);
            ASSERT_TRUE(Fetch(again, "/big.bin", local / "big"));
            EXPECT_EQ(ReadFile(local / "big").size(), big.size());
        }
    }
}

// A data connection that the server resets is a reset, whatever the control
// connection says; one it closes in order with a 426 is a refusal, and the
// connection goes on.
TEST(FtpClient, TheDataConnectionsEndTellsAResetFromARefusal) {
    TempDir root;
    WriteFile(root / "big.bin", std::string(600 * 1024, 'b'));
    struct {
        const char* label;
        const char* fault;
        DWORD error;
        std::string reason;
    } cases[] = {
        // The server says 426 first: the reply is there before the reset.
        {"reset after a 426", "reset-data-at=big.bin:0.9", ERROR_INTERNET_CONNECTION_RESET, ""},
        {"closed in order with a 426", "abort=big.bin", ERROR_INTERNET_EXTENDED_ERROR,
         "426 Transfer aborted by the test server."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TestServer server = TestServer::Pyftpd(root.path(), {c.fault});
        Internet internet;
        HINTERNET connection = Connect(internet, server);
        ASSERT_NE(connection, nullptr);
        TempDir local;
        EXPECT_FALSE(Fetch(connection, "/big.bin", local / "big"));
        EXPECT_EQ(platform::GetLastError(), c.error);
        EXPECT_EQ(platform::Utf8FromWide(platform::GetLastResponseLine()), c.reason);
        if (c.error == ERROR_INTERNET_EXTENDED_ERROR) {
            EXPECT_EQ(List(connection, "").entries.size(), 1u) << "the replies are in step";
        }
    }
}

// Runs `call` on this thread while another closes `handle` after a moment;
// returns how long the call went on after the close.
template <class Call>
milliseconds TimeAfterClose(HINTERNET handle, Call call) {
    steady_clock::time_point closedAt;
    std::thread closer([&] {
        std::this_thread::sleep_for(milliseconds(300));
        closedAt = steady_clock::now();
        platform::InternetCloseHandle(handle);
    });
    call();
    steady_clock::time_point returned = steady_clock::now();
    closer.join();
    return std::chrono::duration_cast<milliseconds>(returned - closedAt);
}

TEST(FtpClient, ClosingTheSessionFreesABlockedConnect) {
    TempDir root;
    for (const char* fault : {"never-greet", "hang-login"}) {
        TestServer server = TestServer::Pyftpd(root.path(), {fault});
        HINTERNET internet = platform::InternetOpenW();
        ASSERT_NE(internet, nullptr);
        HINTERNET connection = nullptr;
        DWORD error = 0;
        milliseconds after = TimeAfterClose(internet, [&] {
            connection = platform::InternetConnectW(internet, server.Host());
            error = platform::GetLastError();
        });
        EXPECT_EQ(connection, nullptr) << fault;
        EXPECT_EQ(error, DWORD(ERROR_INTERNET_OPERATION_CANCELLED)) << fault;
        EXPECT_LT(after.count(), 1000) << fault;
    }
}

TEST(FtpClient, ClosingTheConnectionFreesABlockedTransfer) {
    TempDir root;
    WriteFile(root / "big.bin", std::string(200000, 'b'));
    for (int i = 0; i < 300; ++i) WriteFile(root / ("many/file number " + std::to_string(i)), "x");
    struct {
        std::vector<std::string> faults;
        bool fetch;
        const char* sent;  // the command the call waits on
    } cases[] = {
        {{"throttle=2000"}, true, " RETR /big.bin"},
        {{"throttle=2000"}, false, " MLSD\n"},
        {{"no-mlsd", "slow-list=/many:60"}, false, " LIST\n"},  // its reply held back
    };
    for (const auto& c : cases) {
        const bool fetch = c.fetch;
        SCOPED_TRACE(c.sent);
        TempDir logDir;
        TestServer server = TestServer::Pyftpd(root.path(), c.faults, logDir / "log");
        Internet internet;
        HINTERNET connection = Connect(internet, server);
        ASSERT_NE(connection, nullptr);
        TempDir local;
        bool ok = true;
        DWORD error = 0;
        milliseconds after = TimeAfterClose(connection, [&] {
            WIN32_FIND_DATAW record;
            HINTERNET find = nullptr;
            if (fetch) {
                ok = Fetch(connection, "/big.bin", local / "big");
            } else {
                // Read as its entries are taken: FindFirst or a FindNext waits.
                ok = (find = platform::FtpFindFirstFileW(connection, WS("/many/*"), &record)) !=
                     nullptr;
                while (ok) ok = platform::InternetFindNextFileW(find, &record);
            }
            error = platform::GetLastError();
            if (find) platform::InternetCloseHandle(find);
        });
        EXPECT_FALSE(ok) << fetch;
        EXPECT_EQ(error, DWORD(ERROR_INTERNET_OPERATION_CANCELLED)) << fetch;
        EXPECT_LT(after.count(), 1000) << fetch;
        // Closed already: a second close is refused.
        EXPECT_FALSE(platform::InternetCloseHandle(connection));
        EXPECT_NE(ReadFile(logDir / "log").find(c.sent), std::string::npos);
    }
}

// A listing whose reply is held back past the control connection's receive
// time-out fails with a time-out, and leaves the connection out of step.
TEST(FtpClient, AListingHeldBackPastTheReceiveTimeOutTimesOut) {
    TempDir root;
    WriteFile(root / "sub/a.txt", "abc");
    for (const char* mlsd : {"", "no-mlsd"}) {
        SCOPED_TRACE(mlsd);
        TempDir logDir;
        std::vector<std::string> faults = {"slow-list=/sub:30"};
        if (*mlsd) faults.push_back(mlsd);
        TestServer server = TestServer::Pyftpd(root.path(), faults, logDir / "log");
        Internet internet;
        platform::InternetSetTimeout(internet.handle, INTERNET_OPTION_CONTROL_RECEIVE_TIMEOUT, 300);
        HINTERNET connection = Connect(internet, server);
        ASSERT_NE(connection, nullptr);
        const auto started = steady_clock::now();
        EXPECT_EQ(List(connection, "/sub").error, DWORD(ERROR_INTERNET_TIMEOUT));
        EXPECT_LT(steady_clock::now() - started, milliseconds(10000));
        EXPECT_EQ(List(connection, "/").error, DWORD(ERROR_INTERNET_CONNECTION_ABORTED));
        EXPECT_EQ(LastCommand(ReadFile(logDir / "log")), *mlsd ? "1 LIST" : "1 MLSD")
            << "nothing went out after it";
    }
}

TEST(FtpClient, StaleHandlesAreRefused) {
    TempDir root;
    WriteFile(root / "a.txt", "abc");
    TestServer server = TestServer::Pyftpd(root.path());
    Internet internet;
    HINTERNET first = Connect(internet, server);
    ASSERT_NE(first, nullptr);
    WIN32_FIND_DATAW record;
    HINTERNET find = platform::FtpFindFirstFileW(first, WS("/*"), &record);
    ASSERT_NE(find, nullptr);
    EXPECT_TRUE(platform::InternetCloseHandle(first));  // closes the listing under it too
    EXPECT_FALSE(platform::InternetFindNextFileW(find, &record));
    EXPECT_EQ(platform::GetLastError(), kErrorInvalidHandle);
    EXPECT_FALSE(platform::InternetCloseHandle(first));
    EXPECT_EQ(platform::GetLastError(), kErrorInvalidHandle);

    // A new connection may take the freed slot; the old value still does not reach it.
    HINTERNET second = Connect(internet, server);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(platform::FtpFindFirstFileW(first, WS("/*"), &record), nullptr);
    EXPECT_EQ(platform::GetLastError(), kErrorInvalidHandle);
    EXPECT_EQ(List(second, "").entries.count("a.txt"), 1u);

    // Closing the session closes its connections.
    HINTERNET session = internet.handle;
    internet.handle = nullptr;
    EXPECT_TRUE(platform::InternetCloseHandle(session));
    EXPECT_EQ(platform::FtpFindFirstFileW(second, WS("/*"), &record), nullptr);
    EXPECT_EQ(platform::GetLastError(), kErrorInvalidHandle);
    EXPECT_EQ(platform::InternetConnectW(session, server.Host()), nullptr);
    EXPECT_EQ(platform::GetLastError(), kErrorInvalidHandle);
    EXPECT_FALSE(platform::InternetSetTimeout(session, INTERNET_OPTION_DATA_SEND_TIMEOUT, 1));

    for (HINTERNET bogus : {HINTERNET(nullptr), reinterpret_cast<HINTERNET>(std::uintptr_t(0x12345))})
        EXPECT_FALSE(platform::InternetCloseHandle(bogus));
}

bool HasIpv6Loopback() {
    int s = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    bool ok = bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return ok;
}

TEST(FtpClient, Ipv6Loopback) {
    if (!HasIpv6Loopback()) GTEST_SKIP() << "no IPv6 loopback on this machine";
    TempDir root, local;
    WriteFile(root / "six.bin", kBinary);
    TestServer server = TestServer::Pyftpd(root.path(), {}, "", "::1");
    Internet internet;
    HINTERNET connection = Connect(internet, server);
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(List(connection, "").entries.at("six.bin").size, kBinary.size());
    ASSERT_TRUE(Fetch(connection, "/six.bin", local / "six"));
    EXPECT_TRUE(Holds(local / "six", kBinary));
}

}  // namespace

namespace {

bool Resume(HINTERNET connection, const std::string& remote, platform::StagedFile& file,
            std::uint64_t* startedAt) {
    return platform::FtpResumeFileW(connection, platform::WideFromUtf8(remote), file, startedAt);
}

std::uint64_t SizeOf(const platform::StagedFile& file) {
    std::uint64_t size = 0;
    return file.Size(&size) ? size : 0;
}

}  // namespace

TEST(FtpClient, AResumedFetchContinuesAfterThePartTheStagedFileHolds) {
    TempDir root, logDir, local;
    const std::string content = PseudoRandomBytes(300000, 5);
    WriteFile(root / "a.bin", content);
    TestServer server = TestServer::Pyftpd(root.path(), {}, logDir / "log");
    Internet internet;
    HINTERNET connection = Connect(internet, server);
    ASSERT_NE(connection, nullptr);
    platform::StagingArea area(platform::WideFromUtf8(local.path()));
    struct {
        const char* label;
        std::string part;
        std::uint64_t startedAt;
    } cases[] = {
        {"a part: only the rest", content.substr(0, 1000), 1000},
        {"the whole file already: nothing more", content, content.size()},
        {"nothing staged: whole, no REST", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        platform::StagedFile file = StageFile(area, local / "a", c.part);
        ASSERT_TRUE(file.IsOpen());
        std::uint64_t startedAt = 1;
        ASSERT_TRUE(Resume(connection, "/a.bin", file, &startedAt));
        EXPECT_EQ(startedAt, c.startedAt);
        EXPECT_TRUE(StagedHolds(file, content));
    }
    std::string log = ReadFile(logDir / "log");
    EXPECT_EQ(TimesSent(log, "REST"), 2u) << "only where there was a part\n" << log;

    // A fetch that fails keeps what the file held.
    platform::StagedFile file = StageFile(area, local / "m", "abc");
    std::uint64_t startedAt = 0;
    EXPECT_FALSE(Resume(connection, "/missing.bin", file, &startedAt));
    EXPECT_EQ(platform::GetLastError(), DWORD(ERROR_INTERNET_EXTENDED_ERROR));
    EXPECT_TRUE(StagedHolds(file, "abc"));
    ASSERT_TRUE(Resume(connection, "/a.bin", file, &startedAt));
    EXPECT_TRUE(StagedHolds(file, "abc" + content.substr(3)));
}

TEST(FtpClient, CheckRemoteFileHoldsSizeAndTimeAgainstTheListing) {
    ScopedEnv zone("TZ", "JST-9");
    TempDir root;
    WriteFile(root / "a.bin", kBinary);
    SetFileTime(root / "a.bin", kOldUnix);
    constexpr std::uint64_t kSecond = kFileTimeTicksPerSecond;
    for (bool mlsd : {true, false}) {
        SCOPED_TRACE(mlsd ? "MLSD" : "LIST");
        std::vector<std::string> faults;
        if (!mlsd) faults.push_back("no-mlsd");
        TestServer server = TestServer::Pyftpd(root.path(), faults);
        Internet internet;
        HINTERNET connection = Connect(internet, server);
        ASSERT_NE(connection, nullptr);
        Listed top = List(connection, "");
        ASSERT_EQ(top.entries.count("a.bin"), 1u);
        const std::uint64_t size = top.entries.at("a.bin").size;
        const std::uint64_t time = UtcTicksOfLocal(top.entries.at("a.bin").ticks);
        // After a transfer: the questions take their own replies.
        TempDir local;
        ASSERT_TRUE(Fetch(connection, "/a.bin", local / "a"));
        struct {
            const char* label;
            std::uint64_t size, time;
            platform::RemoteFileState state;
        } cases[] = {
            // LIST times are to the minute in an unknown zone: never held
            // against MDTM, and a size alone proves nothing.
            {"as listed", size, time,
             mlsd ? platform::RemoteFileState::Unchanged : platform::RemoteFileState::Unknown},
            {"another size", size + 1, time, platform::RemoteFileState::Changed},
            {"a second later", size, time + kSecond,
             mlsd ? platform::RemoteFileState::Changed : platform::RemoteFileState::Unknown},
        };
        for (const auto& c : cases)
            EXPECT_EQ(platform::FtpCheckRemoteFile(connection, WS("/a.bin"), c.size,
                                                   U64ToFileTime(c.time)),
                      c.state)
                << c.label;
        EXPECT_EQ(platform::FtpCheckRemoteFile(connection, WS("/missing.bin"), size,
                                               U64ToFileTime(time)),
                  platform::RemoteFileState::Unknown);
        EXPECT_EQ(platform::GetLastError(), 0u) << "a refusal is no failure";
        // The replies are still in step.
        EXPECT_EQ(List(connection, "").entries.count("a.bin"), 1u);
        ASSERT_TRUE(Fetch(connection, "/a.bin", local / "b"));
        EXPECT_TRUE(Holds(local / "b", kBinary));
    }
}

// vsftpd serving a fetch, its connections reset from outside in mid-file
// and its session killed, as on a broken link; the retry on a new connection
// continues after the part.
TEST(FtpClient, ResumeAfterVsftpdIsResetAndKilledInMidFile) {
    if (!CanResetConnections())
        GTEST_SKIP() << "resetting another process's connections (ss -K) needs root, ss and a "
                        "kernel that destroys sockets";
    const std::uint64_t kSize = 16 * 1024 * 1024;
    TempDir root, logDir, local;
    const std::string content = PseudoRandomBytes(kSize, 9);
    WriteFile(root / "big.bin", content);
    // A passive range of its own, below the ephemeral ports, whose
    // connections the reset can name; no other test's server binds there.
    constexpr int kPassiveFirst = 31000, kPassiveLast = 31031;
    const std::string log = logDir / "vsftpd.log";
    TestServer server = TestServer::Vsftpd(
        root.path(), false,
        "pasv_min_port=" + std::to_string(kPassiveFirst) + "\npasv_max_port=" +
            std::to_string(kPassiveLast) +
            "\nanon_max_rate=4194304\nlog_ftp_protocol=YES\nxferlog_enable=YES\n"
            "xferlog_std_format=NO\nvsftpd_log_file=" + log + "\n");
    const std::string remote = server.SitePath("big.bin");
    platform::StagingArea area(platform::WideFromUtf8(local.path()));
    platform::StagedFile file = StageFile(area, local / "big", "");
    ASSERT_TRUE(file.IsOpen());
    Internet internet;
    HINTERNET connection = Connect(internet, server);
    ASSERT_NE(connection, nullptr);

    std::atomic<bool> done{false};
    bool fetched = true;
    DWORD error = 0;
    std::uint64_t startedAt = 1;
    std::thread fetch([&] {
        fetched = Resume(connection, remote, file, &startedAt);
        error = platform::GetLastError();
        done = true;
    });
    auto deadline = steady_clock::now() + std::chrono::seconds(60);
    while (!done && SizeOf(file) < kSize * 9 / 10 && steady_clock::now() < deadline)
        std::this_thread::sleep_for(milliseconds(2));
    std::vector<int> resetPorts = {server.port()};
    for (int port = kPassiveFirst; port <= kPassiveLast; ++port) resetPorts.push_back(port);
    ResetAndKillSessions(server, resetPorts);
    fetch.join();
    EXPECT_FALSE(fetched);
    EXPECT_EQ(error, DWORD(ERROR_INTERNET_CONNECTION_RESET));
    const std::uint64_t part = SizeOf(file);
    EXPECT_GE(part, kSize * 9 / 10);
    ASSERT_LT(part, kSize);

    HINTERNET again = Connect(internet, server);
    ASSERT_NE(again, nullptr);
    ASSERT_TRUE(Resume(again, remote, file, &startedAt));
    EXPECT_EQ(startedAt, part);
    EXPECT_TRUE(StagedHolds(file, content));
    std::string written = ReadFile(log);
    EXPECT_NE(written.find("\"REST " + std::to_string(part) + "\""), std::string::npos) << written;
    EXPECT_NE(written.find("OK DOWNLOAD: Client \"127.0.0.1\", \"" + remote + "\", " +
                           std::to_string(kSize - part) + " bytes"),
              std::string::npos)
        << "only the rest went out again\n" << written;
}

namespace {

bool FetchRange(HINTERNET connection, const std::string& remote, platform::StagedFile& file,
                std::uint64_t offset, std::uint64_t length, bool last, std::uint64_t* received) {
    return platform::FtpGetFileRangeW(connection, platform::WideFromUtf8(remote), file, offset,
                                      length, last, received);
}

}  // namespace

// Ranges of one file, fetched out of order one after another over one
// connection, come each into its place; each that stops before the end of
// the file leaves the connection in step for the next.
TEST(FtpClient, RangesComeIntoTheirPlacesAndTheConnectionStaysInStep) {
    TempDir root, local;
    // Larger than what the sockets hold, so that a cut range finds the
    // server still sending.
    const std::string content = PseudoRandomBytes(24 << 20, 11);
    WriteFile(root / "big.bin", content);
    for (bool vsftpd : {false, true}) {
        SCOPED_TRACE(vsftpd ? "vsftpd" : "pyftpdlib");
        TestServer server = vsftpd ? TestServer::Vsftpd(root.path()) : TestServer::Pyftpd(root.path());
        const std::string remote = server.SitePath("big.bin");
        Internet internet;
        HINTERNET connection = Connect(internet, server);
        ASSERT_NE(connection, nullptr);
        EXPECT_TRUE(platform::FtpCanFetchRanges(connection, platform::WideFromUtf8(remote),
                                                content.size()));
        EXPECT_FALSE(platform::FtpCanFetchRanges(connection, platform::WideFromUtf8(remote),
                                                 content.size() - 1))
            << "a size other than the listed one";
        platform::StagingArea area(platform::WideFromUtf8(local.path()));
        platform::StagedFile file = StageFile(area, local / "big", "");
        ASSERT_TRUE(file.IsOpen());
        const std::uint64_t third = content.size() / 3;
        struct Range {
            std::uint64_t offset, length;
            bool last;
        } ranges[] = {{2 * third, content.size() - 2 * third, true},
                      {third, third, false},
                      {0, third, false}};
        for (const Range& range : ranges) {
            SCOPED_TRACE(range.offset);
            std::uint64_t received = 0;
            ASSERT_TRUE(FetchRange(connection, remote, file, range.offset, range.length, range.last,
                                   &received))
                << "error " << platform::GetLastError();
            EXPECT_EQ(received, range.length);
        }
        EXPECT_TRUE(StagedHolds(file, content));
        // In step: the next fetch gets its own file whole.
        ASSERT_TRUE(Fetch(connection, remote, local / "after"));
        EXPECT_TRUE(Holds(local / "after", content));
        platform::InternetCloseHandle(connection);
    }
}

// Servers that will not give a range as asked: the range fails with its
// own error, never passes for whole, and the connection stays in step.
TEST(FtpClient, ARangeTheServerWillNotGiveAsAskedFailsInStep) {
    TempDir root, local;
    const std::string content = PseudoRandomBytes(3 << 20, 12);
    WriteFile(root / "big.bin", content);
    const std::uint64_t half = content.size() / 2;
    struct Case {
        const char* label;
        std::string fault;
        bool rangesOffered;
        DWORD error;
        size_t retrs;  // the RETRs the range sent
    } cases[] = {
        // REST taken, and the file sent from its start: more comes than the
        // last range holds.
        {"REST ignored", "ignore-rest", true, ERROR_FTPMAN_RANGE_TOO_LONG, 1},
        {"REST refused", "refuse-rest=502", true, ERROR_FTPMAN_RESTART_REFUSED, 0},
        {"no REST at all", "hide-rest", false, ERROR_FTPMAN_RESTART_REFUSED, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir logDir;
        TestServer server = TestServer::Pyftpd(root.path(), {c.fault}, logDir / "log");
        Internet internet;
        HINTERNET connection = Connect(internet, server);
        ASSERT_NE(connection, nullptr);
        EXPECT_EQ(platform::FtpCanFetchRanges(connection, WS("/big.bin"), content.size()),
                  c.rangesOffered);
        platform::StagingArea area(platform::WideFromUtf8(local.path()));
        platform::StagedFile file = StageFile(area, local / "big", "");
        std::uint64_t received = 0;
        EXPECT_FALSE(FetchRange(connection, "/big.bin", file, half, content.size() - half,
                                /*last=*/true, &received));
        EXPECT_EQ(platform::GetLastError(), c.error);
        EXPECT_LE(received, content.size() - half);
        EXPECT_EQ(TimesSent(ReadFile(logDir / "log"), "RETR"), c.retrs);
        ASSERT_TRUE(Fetch(connection, "/big.bin", local / "after"));
        EXPECT_TRUE(Holds(local / "after", content));
        platform::InternetCloseHandle(connection);
    }
}

namespace {

// The line numbers in a relay's log of each line that begins, after its
// connection's number, with `start`.
std::vector<size_t> LinesStarting(const std::string& log, const std::string& start) {
    std::vector<size_t> found;
    size_t number = 0;
    for (size_t at = 0; at < log.size(); ++number) {
        size_t end = log.find('\n', at);
        if (end == std::string::npos) end = log.size();
        const std::string line = log.substr(at, end - at);
        if (line.substr(line.find(' ') + 1).rfind(start, 0) == 0) found.push_back(number);
        at = end + 1;
    }
    return found;
}

}  // namespace

// A file's time comes with its transfer where asked: MDTM goes out in the
// same write as RETR, or as REST for a range, so the relay, holding each
// 213, passes both commands on before the answer. Not asked, none is sent; a
// refusal leaves no time, and the file comes all the same.
TEST(FtpClient, TheFilesTimeComesWithItsTransfer) {
    constexpr long long kTime = 1709618828;  // 2024-03-05 06:07:08 UTC
    TempDir root;
    for (const char* name : {"a.jpg", "b.jpg"}) {
        WriteFile(root / name, std::string("content of ") + name);
        const timespec times[2] = {{kTime, 0}, {kTime, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, (root / name).c_str(), times, 0), 0);
    }
    enum class How { Whole, Range, NotAsked };
    struct Case {
        const char* name;
        bool vsftpd;
        const char* file;
        How how;
        long long time;           // what the client says, 0 for none
        const char* withCommand;  // what went out before the 213 came back
    } cases[] = {
        {"vsftpd, the whole file", true, "a.jpg", How::Whole, kTime, "> RETR "},
        {"vsftpd, a range", true, "a.jpg", How::Range, kTime, "> REST 4"},
        {"vsftpd, not asked", true, "a.jpg", How::NotAsked, 0, nullptr},
        {"pyftpdlib, MDTM refused", false, "b.jpg", How::Whole, 0, "> RETR "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir logDir, local;
        TestServer server = c.vsftpd
                                ? TestServer::Vsftpd(root.path())
                                : TestServer::Pyftpd(root.path(), {"no-mlsd", "refuse-mdtm=b.jpg"});
        TestServer relay = TestServer::Relay(server, logDir / "log", 0.3, "213,550");
        Internet internet;
        HINTERNET connection = Connect(internet, relay);
        ASSERT_NE(connection, nullptr);
        const WString remote = platform::WideFromUtf8(relay.SitePath(c.file));
        FILETIME time = U64ToFileTime(1);
        FILETIME* asked = c.how == How::NotAsked ? nullptr : &time;
        std::uint64_t received = 0;
        ASSERT_TRUE(StageAndPlace(local / c.file, [&](platform::StagedFile& file) {
            return c.how == How::Range
                       ? platform::FtpGetFileRangeW(connection, remote, file, 4, 6, false,
                                                    &received, asked)
                       : platform::FtpGetFileW(connection, remote, file, asked);
        })) << "error " << platform::GetLastError();
        if (c.how == How::Range) {
            EXPECT_EQ(received, 6u);
        } else {
            EXPECT_EQ(ReadFile(local / c.file), std::string("content of ") + c.file);
        }
        if (asked != nullptr) {
            EXPECT_EQ(FileTimeToU64(time), c.time ? TicksFromUnix(c.time) : 0u);
        }
        platform::InternetCloseHandle(connection);
        const std::string log = LogOnceItHolds(logDir / "log", "< 221");
        const std::vector<size_t> mdtm = LinesStarting(log, "> MDTM ");
        ASSERT_EQ(mdtm.size(), c.withCommand ? 1u : 0u) << log;
        if (c.withCommand == nullptr) continue;
        const std::vector<size_t> with = LinesStarting(log, c.withCommand);
        const std::vector<size_t> answer = LinesStarting(log, c.time ? "< 213" : "< 550");
        ASSERT_FALSE(with.empty()) << log;
        ASSERT_FALSE(answer.empty()) << log;
        EXPECT_EQ(with.front(), mdtm.front() + 1) << log;
        EXPECT_LT(with.front(), answer.front()) << "sent before the answer came\n" << log;
    }
}
