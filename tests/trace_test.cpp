// The trace of a job's control conversations (JobTrace) against real
// servers: every command and reply line of every connection, numbered by
// connection, in order, one call at a time, and never a password.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/conversation_trace.h"
#include "platform/strings.h"
#include "support/library_host.h"
#include "support/test_certificates.h"
#include "support/test_files.h"
#include "support/test_servers.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kUser = "alice";
const std::string kPassword = "Tr0ub4dor \"3\" xyzzy";
const char* const kAnonymousPassword = "anonymous@";

struct TracedLine {
    std::uint32_t connection;
    std::string text;
};

// What the host's callback heard, and whether two calls ever overlapped.
class Heard {
public:
    static void Line(void* context, std::uint32_t connection, const WCHAR* line) {
        Heard& heard = *static_cast<Heard*>(context);
        if (heard.inside_.fetch_add(1) != 0) heard.overlapped_ = true;
        // A slow host: calls of other connections come meanwhile, unless
        // they wait for this one.
        std::this_thread::sleep_for(50us);
        {
            std::lock_guard<std::mutex> hold(heard.lock_);
            heard.lines_.push_back({connection, platform::Utf8FromWide(line)});
        }
        heard.inside_.fetch_sub(1);
    }
    std::vector<TracedLine> Lines() {
        std::lock_guard<std::mutex> hold(lock_);
        return lines_;
    }
    bool Overlapped() const { return overlapped_; }

private:
    std::mutex lock_;
    std::vector<TracedLine> lines_;
    std::atomic<int> inside_{0};
    std::atomic<bool> overlapped_{false};
};

// The site: files in three folders, so that four connections all find work.
void FillSite(const std::string& root) {
    for (const char* folder : {"", "one/", "one/two/", "three/"})
        for (int n = 0; n < 4; ++n)
            WriteFile(root + "/" + folder + "f" + std::to_string(n) + ".pdf",
                      std::string("pdf ") + folder + std::to_string(n));
    // Long enough to be cut by the reset fault (the server then sends 256 KiB a second).
    WriteFile(root + "/big.bin", PseudoRandomBytes(1 << 20, 5));
}

std::string WriteNetrc(const TempDir& dir) {
    std::string path = dir / "netrc";
    WriteFile(path, "machine 127.0.0.1 login alice password \"Tr0ub4dor \\\"3\\\" xyzzy\"\n");
    return path;
}

struct Job {
    ResultCode result = ResultInvalidArgument;
    std::vector<TracedLine> lines;
    bool overlapped = false;
};

// The job copies the site below `startFolder` (a server that serves the
// machine's tree has the site below its root).
Job RunTracedJob(const std::string& host, const std::string& startFolder, unsigned connections,
                 std::uint32_t flags, const std::string& netrcFile) {
    TempDir dest;
    ftpman::MessageWindow window;
    HostManager manager;
    Heard heard;
    const WString netrc = platform::WideFromUtf8(netrcFile);
    const WString caFile = platform::WideFromUtf8(Certificates().caFile);
    const WString from = platform::WideFromUtf8(startFolder);
    JobSettings settings{};
    settings.size = sizeof settings;
    settings.flags = flags;
    settings.startFolder = from.c_str();
    settings.caFile = caFile.c_str();
    settings.netrcFile = netrc.c_str();
    settings.context = &heard;
    settings.traceLine = &Heard::Line;
    const DownloadOptions options = {FolderTree, connections << OptionConnectionsShift, 0,
                                     OverwriteAlways};
    Job job;
    EXPECT_EQ(manager->StartDownloadWith(window.Handle(), &options,
                                         platform::WideFromUtf8(host).c_str(),
                                         platform::WideFromUtf8(dest.path()).c_str(), 7, &settings),
              ResultOk);
    const std::vector<Notification> seen = PumpUntilFinal(window, 60s);
    if (seen.empty() || !IsFinalNotification(seen.back().code)) {
        ADD_FAILURE() << "the job did not end";
        manager->Cancel();  // the callback's context goes with this frame
    }
    job.result = manager->GetLastResult();
    job.lines = heard.Lines();
    job.overlapped = heard.Overlapped();
    return job;
}

bool HoldsPassword(const std::string& text) {
    return text.find("xyzzy") != std::string::npos || text.find("Tr0ub4dor") != std::string::npos ||
           text.find(kAnonymousPassword) != std::string::npos;
}

// A connection's lines, split where a greeting begins: one list per login.
std::vector<std::vector<std::string>> Sessions(const std::vector<TracedLine>& lines,
                                               std::uint32_t connection) {
    std::vector<std::vector<std::string>> sessions;
    bool inGreeting = false;
    for (const TracedLine& line : lines) {
        if (line.connection != connection) continue;
        const bool greeting = line.text.starts_with("< 220");
        if (greeting && !inGreeting) sessions.emplace_back();
        inGreeting = greeting;
        if (sessions.empty()) sessions.emplace_back();  // fails the greeting check below
        sessions.back().push_back(line.text);
    }
    return sessions;
}

// The commands of each login as the test server logged them (QUIT, which
// goes out unanswered as a connection closes, left out), and as traced.
using Commands = std::vector<std::string>;

std::string Upper(std::string text) {
    for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

std::multiset<Commands> ServerSessions(const std::string& log) {
    std::map<int, Commands> byConnection;
    for (const LoggedCommand& c : LoggedCommands(log)) {
        // The server's own notes ("logged in alice") are no commands.
        if (c.command == "QUIT" || c.command != Upper(c.command)) continue;
        // The password as the trace shows it: the server logs it as sent.
        std::string argument = c.command == "PASS" ? "****" : c.argument;
        byConnection[c.connection].push_back(c.command + (argument.empty() ? "" : " " + argument));
    }
    std::multiset<Commands> sessions;
    for (auto& [connection, commands] : byConnection) sessions.insert(commands);
    return sessions;
}

std::multiset<Commands> TracedSessions(const std::vector<TracedLine>& lines) {
    std::set<std::uint32_t> numbers;
    for (const TracedLine& line : lines) numbers.insert(line.connection);
    std::multiset<Commands> sessions;
    for (std::uint32_t n : numbers)
        for (const auto& session : Sessions(lines, n)) {
            Commands commands;
            for (const std::string& text : session)
                if (text.starts_with("> ")) commands.push_back(text.substr(2));
            sessions.insert(commands);
        }
    return sessions;
}

size_t CommandCount(const std::multiset<Commands>& sessions) {
    size_t count = 0;
    for (const Commands& c : sessions) count += c.size();
    return count;
}

// The server logs a command as it takes it: the last ones of a job may
// still be on their way when it ends.
std::multiset<Commands> ServerSessionsOnceLogged(const std::string& log, size_t commands) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    std::multiset<Commands> sessions = ServerSessions(log);
    while (CommandCount(sessions) < commands && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(20ms);
        sessions = ServerSessions(log);
    }
    return sessions;
}

// Each login of a connection, in order: the greeting, AUTH TLS where the
// job speaks TLS, USER, its 331, PASS as "****" and the reply to it (or a
// 230 to USER), each right after the one before.
void ExpectLogins(const std::vector<TracedLine>& lines, std::uint32_t connection, bool tls,
                  const std::string& user) {
    for (const auto& session : Sessions(lines, connection)) {
        SCOPED_TRACE("connection " + std::to_string(connection));
        ASSERT_FALSE(session.empty());
        EXPECT_TRUE(session[0].starts_with("< 220")) << session[0];
        size_t at = 0;
        while (at < session.size() && session[at].starts_with("< 220")) ++at;
        if (tls) {
            ASSERT_LT(at + 1, session.size());
            EXPECT_EQ(session[at++], "> AUTH TLS");
            EXPECT_TRUE(session[at++].starts_with("< 234")) << session[at - 1];
        }
        ASSERT_LT(at + 1, session.size());
        EXPECT_EQ(session[at++], "> USER " + user);
        // vsftpd takes "anonymous" without a password.
        if (session[at].starts_with("< 230")) continue;
        ASSERT_LT(at + 2, session.size());
        EXPECT_TRUE(session[at++].starts_with("< 331")) << session[at - 1];
        EXPECT_EQ(session[at++], "> PASS ****");
        EXPECT_TRUE(session[at].starts_with("< 230")) << session[at];
    }
}

struct Server {
    const char* name;
    std::string (*unavailable)();
    bool account;  // an account over TLS, its password from the netrc file
    bool logsSessions;  // the test server: its log numbers each login's commands
    TestServer (*start)(const std::string& root, const ServerAccount& account,
                        const std::vector<std::string>& faults);
};

std::string Available() { return ""; }

bool Has(const std::vector<std::string>& faults, const std::string& fault) {
    return std::find(faults.begin(), faults.end(), fault) != faults.end();
}

const Server kPyftpd = {"pyftpdlib anonymous", Available, false, true,
                        [](const std::string& root, const ServerAccount& a,
                           const std::vector<std::string>& faults) {
                            return TestServer::Pyftpd(root, faults, a.log);
                        }};
const Server kPyftpdAccount = {"pyftpdlib account over TLS", Available, true, true,
                               [](const std::string& root, const ServerAccount& a,
                                  const std::vector<std::string>& faults) {
                                   return TestServer::PyftpdWithAccount(root, a, faults);
                               }};
const Server kVsftpd = {"vsftpd anonymous", Available, false, false,
                        [](const std::string& root, const ServerAccount&,
                           const std::vector<std::string>&) { return TestServer::Vsftpd(root); }};
const Server kVsftpdAccount = {"vsftpd account over TLS", AccountServerUnavailable, true, false,
                               [](const std::string& root, const ServerAccount& a,
                                  const std::vector<std::string>&) {
                                   return TestServer::VsftpdWithAccount(root, a);
                               }};
const Server kProftpd = {"proftpd anonymous", ProftpdUnavailable, false, false,
                         [](const std::string& root, const ServerAccount&,
                            const std::vector<std::string>&) { return TestServer::Proftpd(root); }};
const Server kProftpdAccount = {"proftpd account over TLS", ProftpdAccountUnavailable, true, false,
                                [](const std::string& root, const ServerAccount& a,
                                   const std::vector<std::string>&) {
                                    return TestServer::ProftpdWithAccount(root, a);
                                }};

TEST(Trace, EveryConnectionsConversationNumberedInOrderWithoutAPassword) {
    // A listing answered late keeps the job going while the pool's
    // connections log in, so that each of them speaks.
    const std::string slow = "slow-list=/one:1";
    struct Case {
        const char* label;
        const Server& server;
        unsigned connections;
        std::vector<std::string> faults;
        std::uint32_t flags;
        size_t fewestNumbers;  // connections that must show in the trace
    };
    const Case cases[] = {
        {"one connection", kPyftpd, 1, {}, JobTrace, 1},
        {"four connections", kPyftpd, 4, {slow}, JobTrace, 2},
        {"a server that echoes the anonymous password", kPyftpd, 1, {"echo-pass"}, JobTrace, 1},
        {"an account over TLS", kPyftpdAccount, 4, {slow}, JobTrace, 2},
        {"an account whose password the server echoes", kPyftpdAccount, 4, {"echo-pass", slow},
         JobTrace, 2},
        // The reconnect logs in again under the number of the connection it replaces.
        {"a reset in the middle of a file", kPyftpd, 1, {"reset=big.bin:1"}, JobTrace, 1},
        {"vsftpd", kVsftpd, 4, {}, JobTrace, 1},
        {"vsftpd, an account over TLS", kVsftpdAccount, 4, {}, JobTrace, 1},
        {"proftpd", kProftpd, 4, {}, JobTrace, 1},
        {"proftpd, an account over TLS", kProftpdAccount, 4, {}, JobTrace, 1},
        {"the callback given without the flag", kPyftpd, 4, {slow}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (std::string why = c.server.unavailable(); !why.empty()) {
            std::printf("[ SKIPPED  ] %s: %s\n", c.label, why.c_str());
            continue;
        }
        TempDir root, logs;
        FillSite(root.path());
        const ServerAccount account = {kUser, kPassword, &Certificates().loopback,
                                       logs / "server.log", ""};
        TestServer server = c.server.start(root.path(), account, c.faults);
        const std::string host = (c.server.account ? kUser + "@" : "") + server.HostUtf8();
        Job job = RunTracedJob(host, server.SitePath(), c.connections, c.flags, WriteNetrc(logs));
        EXPECT_EQ(job.result, ResultOk);
        if (c.flags == 0) {
            EXPECT_TRUE(job.lines.empty()) << job.lines.size() << " lines, the first "
                                           << job.lines[0].text;
            continue;
        }
        ASSERT_FALSE(job.lines.empty());
        EXPECT_FALSE(job.overlapped) << "two calls of the host at once";

        std::set<std::uint32_t> numbers;
        for (const TracedLine& line : job.lines) {
            EXPECT_FALSE(HoldsPassword(line.text)) << line.text;
            EXPECT_TRUE(line.text.starts_with("> ") || line.text.starts_with("< ")) << line.text;
            EXPECT_GE(line.connection, 1u) << line.text;
            EXPECT_LE(line.connection, c.connections) << line.text;
            numbers.insert(line.connection);
        }
        EXPECT_EQ(numbers.count(1), 1u) << "the job's own connection is 1";
        EXPECT_GE(numbers.size(), c.fewestNumbers) << "the pool's connections";
        for (std::uint32_t n : numbers)
            ExpectLogins(job.lines, n, c.server.account, c.server.account ? kUser : "anonymous");

        const std::string retrLine = "> RETR " + server.SitePath("one/two/f3.pdf");
        const auto retr = std::find_if(job.lines.begin(), job.lines.end(),
                                       [&](const TracedLine& l) { return l.text == retrLine; });
        ASSERT_NE(retr, job.lines.end()) << "each file's RETR";
        const auto complete = std::find_if(retr, job.lines.end(), [&](const TracedLine& l) {
            return l.connection == retr->connection && l.text.starts_with("< 226");
        });
        EXPECT_NE(complete, job.lines.end()) << "its 226 after it, on its connection";
        if (std::string_view(c.server.name) == kVsftpd.name) {
            // vsftpd lists LIST times to the minute: the exact time is asked
            // in the same write as the transfer, and traced before it.
            const auto mdtm = std::find_if(job.lines.begin(), retr, [&](const TracedLine& l) {
                return l.connection == retr->connection &&
                       l.text == "> MDTM " + server.SitePath("one/two/f3.pdf");
            });
            EXPECT_NE(mdtm, retr) << "the file's MDTM before its RETR";
            // Its folders are listed in the folder, over a data connection:
            // CWD, then LIST without a path, and no listing line in the trace.
            const std::string cwdLine = "> CWD " + server.SitePath("one/two");
            const auto cwd = std::find_if(job.lines.begin(), job.lines.end(),
                                          [&](const TracedLine& l) { return l.text == cwdLine; });
            ASSERT_NE(cwd, job.lines.end()) << "the folder changed into";
            const auto list = std::find_if(cwd, job.lines.end(), [&](const TracedLine& l) {
                return l.connection == cwd->connection && l.text.starts_with("> LIST");
            });
            ASSERT_NE(list, job.lines.end());
            EXPECT_EQ(list->text, "> LIST");
            EXPECT_FALSE(std::any_of(job.lines.begin(), job.lines.end(), [](const TracedLine& l) {
                return l.text.starts_with("< -") || l.text.starts_with("> STAT");
            }));
        }

        if (Has(c.faults, "reset=big.bin:1")) {
            EXPECT_EQ(Sessions(job.lines, 1).size(), 2u) << "the reconnect is connection 1";
        }
        if (Has(c.faults, "echo-pass")) {
            EXPECT_TRUE(std::any_of(job.lines.begin(), job.lines.end(), [](const TracedLine& l) {
                return l.text == "< 230-You sent ****";
            })) << "the echo, masked";
        }
        if (c.server.logsSessions) {
            std::multiset<Commands> traced = TracedSessions(job.lines);
            EXPECT_EQ(ServerSessionsOnceLogged(logs / "server.log", CommandCount(traced)), traced)
                << "each login's commands, in the order the server took them";
        }
    }
}

TEST(TracedCommand, ASecretArgumentIsMasked) {
    const struct {
        const char* command;
        const char* shown;
    } cases[] = {
        {"PASS Tr0ub4dor xyzzy", "PASS ****"},
        {"PASS", "PASS ****"},
        {"pass lower case", "pass ****"},
        {"ACCT billing", "ACCT ****"},
        {"PASSWORD x", "PASSWORD x"},
        {"USER alice", "USER alice"},
        {"RETR /PASS word.pdf", "RETR /PASS word.pdf"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(platform::TracedCommand(c.command), c.shown);
    }
}

}  // namespace
