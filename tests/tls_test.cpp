// Accounts over TLS against real servers (vsftpd with a local account,
// proftpd with mod_tls and a virtual user, pyftpdlib's TLS handlers): the password
// from a netrc file or the terminal, never in clear on the wire or in the
// process list; every refusal says why, and none sends the password.
#include <gtest/gtest.h>

#include <dirent.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/strings.h"
#include "support/library_host.h"
#include "support/scoped_env.h"
#include "support/test_certificates.h"
#include "support/test_files.h"
#include "support/test_servers.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A password that shows in any text it gets into, with a space and a quote
// to need the netrc file's quoting.
const std::string kPassword = "Tr0ub4dor \"3\" xyzzy";
const std::string kUser = "alice";

std::string Hex(const std::string& text) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : text) hex += {digits[c >> 4], digits[c & 15]};
    return hex;
}

// Whether `text` holds the password, as it is or as the relay's hex.
bool HoldsPassword(const std::string& text) {
    return text.find(kPassword) != std::string::npos || text.find(Hex(kPassword)) != std::string::npos ||
           text.find("xyzzy") != std::string::npos;
}

// A netrc file whose entry for the account comes after others that must not
// win: another machine, the same machine for another login, and a default.
std::string WriteNetrc(const TempDir& dir, const std::string& password) {
    std::string path = dir / "netrc";
    WriteFile(path, "# accounts of the tests\n"
                    "machine 192.0.2.1 login alice password wrong-machine\n"
                    "macdef init\ncd /pub\nmachine 127.0.0.1 login alice password in-macro\n\n"
                    "machine 127.0.0.1 login bob password wrong-login\n"
                    "machine 127.0.0.1\n  login alice\n  password \"" +
                        std::regex_replace(password, std::regex("\""), "\\\"") +
                        "\"\ndefault login alice password wrong-default\n");
    return path;
}

struct Job {
    ResultCode result = 0;
    std::string reason;  // the failure reason the host was shown
    std::map<std::string, std::string> files;
};

Job RunJob(const std::string& host, unsigned connections, const JobSettings* settings = nullptr) {
    TempDir dest;
    ftpman::MessageWindow window;
    HostManager manager;
    const DownloadOptions options = {FolderTree, connections << OptionConnectionsShift, 0,
                                     OverwriteAlways};
    Job job;
    EXPECT_EQ(manager->StartDownloadWith(window.Handle(), &options,
                                         platform::WideFromUtf8(host).c_str(),
                                         platform::WideFromUtf8(dest.path()).c_str(), 7, settings),
              ResultOk);
    ftpman::HostMessage m;
    while (window.WaitFor(&m, 60s)) {
        if (m.kind == ftpman::HostMessage::FailureReason)
            job.reason = platform::Utf8FromWide(m.reason);
        if (m.kind == ftpman::HostMessage::Notification && IsFinalNotification(m.wParam)) break;
    }
    EXPECT_TRUE(IsFinalNotification(m.wParam)) << "the job ended";
    job.result = manager->GetLastResult();
    for (auto& e : fs::recursive_directory_iterator(dest.path()))
        if (e.is_regular_file())
            job.files[fs::relative(e.path(), dest.path()).string()] = ReadFile(e.path());
    return job;
}

// How often `word` begins a command the server logged: vsftpd and proftpd
// quote each command, the test server puts the connection's number before it.
int Logged(const std::string& log, const std::string& word) {
    int count = 0;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        size_t space = line.find(' ');
        bool numbered = space != 0 && space != std::string::npos &&
                        line.find_first_not_of("0123456789") == space;
        if (line.find("\"" + word) != std::string::npos ||
            (numbered && line.compare(space + 1, word.size(), word) == 0))
            ++count;
    }
    return count;
}

// A server that serves an account over TLS, and how it words what the tests look for.
struct AccountServer {
    const char* name;
    std::string (*unavailable)();
    TestServer (*start)(const std::string& root, const ServerAccount& account);
    const char* loggedIn;     // in its log after a login
    const char* refusedData;  // in its log when a data connection is refused
    const char* noTlsReply;   // its answer to AUTH TLS when it has no TLS
    const char* wrongPassword;  // its answer to a wrong password
    const char* listing;        // the command the client lists its folders with
};

void PrintTo(const AccountServer& server, std::ostream* out) { *out << server.name; }

const AccountServer kVsftpd = {"vsftpd", AccountServerUnavailable, TestServer::VsftpdWithAccount,
                               "OK LOGIN", "\"522", "530", "530 Login incorrect.", "LIST"};
const AccountServer kProftpd = {"proftpd", ProftpdAccountUnavailable,
                                TestServer::ProftpdWithAccount, "\"PASS (hidden)\" 230", "\" 425",
                                "500 AUTH not understood", "530 Login incorrect.", "MLSD"};
// It shakes hands on a data connection only once it knows the transfer
// command: one whose handshake ends before that is closed.
const AccountServer kPyftpd = {
    "pyftpdlib", [] { return std::string(); },
    [](const std::string& root, const ServerAccount& account) {
        return TestServer::PyftpdWithAccount(root, account);
    },
    "logged in alice", "data refused", "500 Command \"AUTH\" not understood.",
    "530 Authentication failed.", "MLSD"};
// The same without MLSD: the folders come with LIST.
const AccountServer kPyftpdWithoutMlsd = {
    "pyftpdlib_without_MLSD", [] { return std::string(); },
    [](const std::string& root, const ServerAccount& account) {
        return TestServer::PyftpdWithAccount(root, account, {"no-mlsd"});
    },
    "logged in alice", "data refused", "500 Command \"AUTH\" not understood.",
    "530 Authentication failed.", "LIST"};

// The account's site, and the netrc file and CA that reach it.
class AccountSite {
protected:
    AccountSite() {
        for (int n = 0; n < 6; ++n) WriteFile(root / ("scan" + std::to_string(n) + ".pdf"), "pdf " + std::to_string(n));
        WriteFile(root / "sub/page.png", PseudoRandomBytes(300 << 10, 3));
        // Data connections that end as soon as their handshake does.
        WriteFile(root / "empty.pdf", "");
        fs::create_directory(root / "none");
    }
    std::map<std::string, std::string> Site() const {
        std::map<std::string, std::string> files;
        for (auto& e : fs::recursive_directory_iterator(root.path()))
            if (e.is_regular_file())
                files[fs::relative(e.path(), root.path()).string()] = ReadFile(e.path());
        return files;
    }
    ServerAccount Account(const CertificateFiles* tls) const {
        return {kUser, kPassword, tls, logs / "server.log", ""};
    }

    TempDir root, logs;
    ScopedEnv caFile{"FTPMAN_CA_FILE", Certificates().caFile.c_str()};
    ScopedEnv netrc{"FTPMAN_NETRC", WriteNetrc(logs, kPassword).c_str()};
    ScopedEnv tlsMode{"FTPMAN_TLS", nullptr};
};

// What the tests run against vsftpd only: the client's side is the same for any server.
class Tls : public ::testing::Test, protected AccountSite {
protected:
    void SetUp() override {
        if (std::string why = AccountServerUnavailable(); !why.empty()) GTEST_SKIP() << why;
    }
};

class TlsServer : public ::testing::TestWithParam<AccountServer>, protected AccountSite {
protected:
    void SetUp() override {
        if (std::string why = GetParam().unavailable(); !why.empty()) GTEST_SKIP() << why;
    }
};

INSTANTIATE_TEST_SUITE_P(Servers, TlsServer,
                         ::testing::Values(kVsftpd, kProftpd, kPyftpd, kPyftpdWithoutMlsd),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(TlsServer, AccountFromNetrcOnEveryConnectionWithProtectedReusedData) {
    TestServer server = GetParam().start(root.path(), Account(&Certificates().loopback));
    TestServer relay = TestServer::Relay(server, logs / "relay.log", 0);
    for (unsigned connections : {1u, 4u}) {
        SCOPED_TRACE(connections);
        Job job = RunJob(kUser + "@" + relay.HostUtf8(), connections);
        EXPECT_EQ(job.result, ResultOk) << job.reason;
        EXPECT_TRUE(job.files == Site()) << "the site arrived whole";
    }
    std::string log = ReadFile(logs / "server.log");
    // Every login, the pool's extra ones included, protects its data; the
    // server requires each data connection to resume the control's session.
    int logins = Logged(log, "PASS");
    EXPECT_GE(logins, 3);
    EXPECT_EQ(Logged(log, "PBSZ 0"), logins);
    EXPECT_EQ(Logged(log, "PROT P"), logins);
    EXPECT_EQ(log.find(GetParam().refusedData), std::string::npos) << "a data connection did not resume";
    EXPECT_NE(log.find(GetParam().loggedIn), std::string::npos) << log;
    EXPECT_GE(Logged(log, GetParam().listing), 2) << log;
    EXPECT_EQ(Logged(log, GetParam().listing == std::string("LIST") ? "MLSD" : "LIST"), 0) << log;
    EXPECT_EQ(Logged(log, "STAT"), 0) << log;
    // The relay saw AUTH TLS in clear, then only TLS records.
    std::string wire = ReadFile(logs / "relay.log");
    EXPECT_NE(wire.find("> AUTH TLS"), std::string::npos);
    EXPECT_EQ(wire.find("> PASS"), std::string::npos);
    EXPECT_EQ(wire.find("> USER"), std::string::npos);
    EXPECT_FALSE(HoldsPassword(wire));
}

// The TLS mode, the CA file and the netrc file of each job its own, with
// nothing in the environment: one job of a process logs in where another,
// asking for other settings, is refused.
TEST_P(TlsServer, EachJobLogsInAsItsSettingsSay) {
    TestServer server = GetParam().start(root.path(), Account(&Certificates().loopback));
    const WString caFile = platform::WideFromUtf8(Certificates().caFile);
    const WString goodNetrc = platform::WideFromUtf8(WriteNetrc(logs, kPassword));
    TempDir other;
    const WString wrongNetrc = platform::WideFromUtf8(WriteNetrc(other, "not the password"));
    ScopedEnv noCaFile{"FTPMAN_CA_FILE", nullptr};
    ScopedEnv noNetrc{"FTPMAN_NETRC", (other / "missing").c_str()};
    struct Case {
        const char* label;
        std::uint32_t tlsMode;
        const WString* caFile;
        const WString* netrc;
        ResultCode result;
        std::string reason;  // a part of the failure reason
    };
    const Case cases[] = {
        {"the job's CA and netrc", TlsFromEnvironment, &caFile, &goodNetrc, ResultOk, ""},
        {"TLS required, the job's CA and netrc", TlsRequired, &caFile, &goodNetrc, ResultOk, ""},
        {"the job's netrc with another password", TlsAuto, &caFile, &wrongNetrc,
         ResultConnectFailed, "the server refused the login (error 12014)"},
        {"no CA of the job's: the system's store", TlsAuto, nullptr, &goodNetrc,
         ResultConnectFailed, "not trusted (error 12045)"},
        {"TLS off for an account", TlsOff, &caFile, &goodNetrc, ResultConnectFailed,
         "(error 12303)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        JobSettings settings{};
        settings.size = sizeof settings;
        settings.tlsMode = c.tlsMode;
        settings.caFile = c.caFile ? c.caFile->c_str() : nullptr;
        settings.netrcFile = c.netrc->c_str();
        Job job = RunJob(kUser + "@" + server.HostUtf8(), 3, &settings);
        EXPECT_EQ(job.result, c.result) << job.reason;
        EXPECT_NE(job.reason.find(c.reason), std::string::npos) << job.reason;
        EXPECT_EQ(job.files == Site(), c.result == ResultOk);
        EXPECT_FALSE(HoldsPassword(job.reason));
    }
}

struct Refusal {
    const char* label;
    const CertificateFiles* tls;  // the account server's; null: it has no TLS
    bool anonymousServer;         // a plain anonymous vsftpd instead
    std::string user;
    const char* tlsMode;
    const char* netrcPassword;  // null: the netrc file has no entry
    std::string reason;         // a part of the failure reason
    bool connects;              // whether anything reaches the server
};

// Runs the job of `c` against `server`: it fails with the reason given, and
// no password reaches the wire or the reason.
void ExpectRefused(const Refusal& c, const AccountServer& server, const std::string& root) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    std::string netrcFile = c.netrcPassword ? WriteNetrc(dir, c.netrcPassword) : dir / "none";
    if (!c.netrcPassword) WriteFile(netrcFile, "machine 127.0.0.1 login alice password x\n");
    ScopedEnv file("FTPMAN_NETRC", netrcFile.c_str());
    ScopedEnv mode("FTPMAN_TLS", c.tlsMode);
    ServerAccount account = {kUser, kPassword, c.tls, "", ""};
    TestServer running = c.anonymousServer ? TestServer::Vsftpd(root) : server.start(root, account);
    TestServer relay = TestServer::Relay(running, dir / "relay.log", 0);
    Job job = RunJob((c.user.empty() ? "" : c.user + "@") + relay.HostUtf8(), 1);
    EXPECT_EQ(job.result, ResultConnectFailed);
    EXPECT_NE(job.reason.find(c.reason), std::string::npos) << job.reason;
    EXPECT_FALSE(HoldsPassword(job.reason)) << job.reason;
    std::string wire = ReadFile(dir / "relay.log");
    EXPECT_EQ(wire.find("> PASS"), std::string::npos) << wire;
    EXPECT_FALSE(HoldsPassword(wire));
    EXPECT_EQ(wire.find("> AUTH TLS") != std::string::npos, c.connects) << wire;
    EXPECT_TRUE(job.files.empty());
}

TEST_P(TlsServer, RefusalsSayWhyAndSendNoPassword) {
    const TestCertificates& certificates = Certificates();
    const Refusal cases[] = {
        {"TLS required, the server has none", nullptr, false, kUser, nullptr, kPassword.c_str(),
         std::string("the server refused TLS (error 12301): ") + GetParam().noTlsReply, true},
        {"a certificate for another name", &certificates.wrongName, false, kUser, nullptr,
         kPassword.c_str(), "for another name (error 12038): certificate CN=wrong-name.invalid", true},
        {"a CA nobody trusts", &certificates.untrusted, false, kUser, nullptr, kPassword.c_str(),
         "not trusted (error 12045): certificate CN=127.0.0.1 issued by CN=untrusted test CA: "
         "unable to get local issuer certificate", true},
        {"a wrong password", &certificates.loopback, false, kUser, nullptr, "not the password",
         std::string("the server refused the login (error 12014): ") + GetParam().wrongPassword,
         true},
    };
    for (const Refusal& c : cases) ExpectRefused(c, GetParam(), root.path());
}

// Refusals the client makes before any login, or against an anonymous server.
TEST_F(Tls, RefusalsBeforeTheLoginSayWhyAndSendNoPassword) {
    const Refusal cases[] = {
        {"anonymous with --tls required", nullptr, true, "", "required", nullptr,
         "the server refused TLS (error 12301)", true},
        {"an account with --tls off", &Certificates().loopback, false, kUser, "off",
         kPassword.c_str(), "is never sent without TLS (error 12303): the password of alice@127.0.0.1", false},
        {"no password anywhere", &Certificates().loopback, false, "carol", nullptr, nullptr,
         "no password was found for the account (error 12302): no password for carol@127.0.0.1 in ", false},
    };
    for (const Refusal& c : cases) ExpectRefused(c, kVsftpd, root.path());
}

// The SHA-256 fingerprint of the PEM certificate at `path`, as openssl shows
// it ("SHA256:F9:95:..."): another program's reading, not ours.
std::string FingerprintOf(const std::string& path) {
    std::string text;
    if (FILE* out = popen(("openssl x509 -noout -fingerprint -sha256 -in '" + path + "'").c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, out)) text += buffer;
        pclose(out);
    }
    const size_t equals = text.find('=');
    EXPECT_NE(equals, std::string::npos) << text;
    return equals == std::string::npos ? "" : "SHA256:" + text.substr(equals + 1, 95);
}

// A pinned certificate is taken whoever signed it and whatever it names, and
// it alone: one the CA store trusts is refused then. A refusal shows the
// server's fingerprint in the form the setting takes, so that it can be
// copied from the message into the pin.
TEST_P(TlsServer, APinnedFingerprintTakesThatCertificateAlone) {
    const TestCertificates& certificates = Certificates();
    const std::string host = kUser + "@";
    auto reasonOf = [&](const CertificateFiles& tls, const WString& pin, ResultCode result) {
        TestServer server = GetParam().start(root.path(), Account(&tls));
        JobSettings settings{};
        settings.size = sizeof settings;
        settings.tlsFingerprint = pin.empty() ? nullptr : pin.c_str();
        Job job = RunJob(host + server.HostUtf8(), 2, &settings);
        EXPECT_EQ(job.result, result) << job.reason;
        EXPECT_EQ(job.files == Site(), result == ResultOk);
        return job.reason;
    };
    // openssl's "SHA256:F9:95:..." as the message gives it: "SHA256:f995...".
    auto compact = [](std::string text) {
        text.erase(std::remove(text.begin() + 7, text.end(), ':'), text.end());
        std::transform(text.begin() + 7, text.end(), text.begin() + 7,
                       [](unsigned char c) { return char(std::tolower(c)); });
        return text;
    };
    // The CA's certificate refused for another's fingerprint; the message gives its own.
    const std::string other = FingerprintOf(certificates.untrusted.certificate);
    std::string reason =
        reasonOf(certificates.loopback, platform::WideFromUtf8(other), ResultConnectFailed);
    EXPECT_NE(reason.find("not trusted (error 12045): certificate CN=127.0.0.1 issued by CN=ftpman "
                          "test CA: not the certificate of the fingerprint given"),
              std::string::npos)
        << reason;
    EXPECT_NE(reason.find("its fingerprint is " +
                          compact(FingerprintOf(certificates.loopback.certificate))),
              std::string::npos)
        << reason;
    // An unknown certificate's refusal names its fingerprint; pinned as
    // shown, the same certificate is taken.
    reason = reasonOf(certificates.untrusted, WString(), ResultConnectFailed);
    const size_t at = reason.find("its fingerprint is ");
    ASSERT_NE(at, std::string::npos) << reason;
    const std::string shown = reason.substr(at + 19, 7 + 64);
    EXPECT_EQ(shown, compact(other));
    EXPECT_EQ(reasonOf(certificates.untrusted, platform::WideFromUtf8(shown), ResultOk), "");
    // openssl's own form, and a certificate for another name.
    EXPECT_EQ(reasonOf(certificates.untrusted, platform::WideFromUtf8(other), ResultOk), "");
    EXPECT_EQ(reasonOf(certificates.wrongName,
                       platform::WideFromUtf8(FingerprintOf(certificates.wrongName.certificate)),
                       ResultOk),
              "");
}

// A device that speaks only plain FTP to an account: the job logs in
// without TLS only where its own settings say TlsOff and JobClearTextAccount;
// FTPMAN_TLS=off alone, or the flag without TlsOff, never sends the password.
TEST_P(TlsServer, AnAccountInClearTextOnlyWhereTheJobSaysSo) {
    struct Case {
        const char* label;
        std::uint32_t tlsMode;
        std::uint32_t flags;
        const char* environment;  // FTPMAN_TLS
        ResultCode result;
        std::string reason;
    };
    const Case cases[] = {
        {"TLS off with the flag", TlsOff, JobClearTextAccount, nullptr, ResultOk, ""},
        {"TLS off without the flag", TlsOff, 0, nullptr, ResultConnectFailed,
         "is never sent without TLS (error 12303)"},
        {"FTPMAN_TLS=off and the flag", TlsFromEnvironment, JobClearTextAccount, "off",
         ResultConnectFailed, "is never sent without TLS (error 12303)"},
        {"the flag under auto", TlsAuto, JobClearTextAccount, nullptr, ResultConnectFailed,
         "the server refused TLS (error 12301)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ScopedEnv mode("FTPMAN_TLS", c.environment);
        TempDir dir;
        ServerAccount account = Account(nullptr);
        account.log = dir / "server.log";
        TestServer server = GetParam().start(root.path(), account);
        TestServer relay = TestServer::Relay(server, dir / "relay.log", 0);
        JobSettings settings{};
        settings.size = sizeof settings;
        settings.tlsMode = c.tlsMode;
        settings.flags = c.flags;
        Job job = RunJob(kUser + "@" + relay.HostUtf8(), 3, &settings);
        EXPECT_EQ(job.result, c.result) << job.reason;
        EXPECT_NE(job.reason.find(c.reason), std::string::npos) << job.reason;
        EXPECT_EQ(job.files == Site(), c.result == ResultOk);
        const std::string wire = ReadFile(dir / "relay.log");
        EXPECT_EQ(wire.find("> PASS") != std::string::npos, c.result == ResultOk) << wire;
        EXPECT_EQ(wire.find("> AUTH TLS"), c.tlsMode == TlsAuto ? wire.find("> AUTH TLS")
                                                                 : std::string::npos);
        if (c.result == ResultOk) {
            EXPECT_NE(ReadFile(account.log).find(GetParam().loggedIn), std::string::npos);
        }
    }
}

// What someone on the path can do to a TLS data connection: end it without
// close_notify, while the server's 226 says the transfer is whole.
class CutData : public ::testing::Test, protected AccountSite {};

TEST_F(CutData, ADataConnectionCutWithoutATlsCloseIsAReset) {
    WriteFile(root / "big.bin", PseudoRandomBytes(200000, 11));
    const std::string cut = "(error 12031): the data connection was cut without a TLS close";
    struct {
        const char* label;
        std::vector<std::string> faults;
        ResultCode result;
        int fetches;       // of big.bin
        const char* rest;  // the retry's REST; null: none
    } cases[] = {
        {"a file cut at 150,000 of 200,000 bytes: the retry fetches the rest",
         {"cut-tls=big.bin:150000"}, ResultOk, 2, "REST 150000"},
        {"listed at 100,000, cut at 150,000 of its 200,000: fetched again whole",
         {"cut-tls=big.bin:150000", "list-size=big.bin:100000"}, ResultOk, 2, nullptr},
        {"a file cut twice", {"cut-tls=big.bin:30000:2"}, ResultDownloadFailed, 2, "REST 30000"},
        {"the listing of / cut after 200 bytes", {"cut-tls=/:200"}, InternetResultBase - 12031, 0,
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir serverLogs;
        ServerAccount account = Account(&Certificates().loopback);
        account.log = serverLogs / "server.log";
        TestServer server = TestServer::PyftpdWithAccount(root.path(), account, c.faults);
        Job job = RunJob(kUser + "@" + server.HostUtf8(), 1);
        EXPECT_EQ(job.result, c.result) << job.reason;
        if (c.result == ResultOk) {
            EXPECT_TRUE(job.files == Site()) << "the site arrived whole";
        } else {
            EXPECT_NE(job.reason.find(cut), std::string::npos) << job.reason;
            EXPECT_EQ(job.files.count("big.bin"), 0u);
        }
        std::string log = ReadFile(account.log);
        EXPECT_EQ(Logged(log, "RETR /big.bin"), c.fetches) << log;
        EXPECT_EQ(Logged(log, "REST "), c.rest ? 1 : 0) << log;
        if (c.rest) {
            EXPECT_EQ(Logged(log, c.rest), 1) << log;
        }
    }
}

// All of /proc/PID/cmdline and environ of every process, for a search.
std::string ProcessTexts() {
    std::string texts;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        texts += ReadFile(entry.path() / "cmdline") + "\n" + ReadFile(entry.path() / "environ") + "\n";
    }
    return texts;
}

// Reads what the terminal shows within `wait`, until `until` appears.
std::string ReadTerminal(int master, const std::string& until, std::chrono::milliseconds wait) {
    std::string shown;
    auto deadline = std::chrono::steady_clock::now() + wait;
    while (shown.find(until) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buffer[4096];
        ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) break;
        shown.append(buffer, size_t(n));
    }
    return shown;
}

// `ftpman get ARGS DEST` on a terminal of its own (`*master`), with no netrc
// file to find a password in, so that it asks; the child's PID, -1 on failure.
pid_t StartAskingCli(std::vector<std::string> args, const TempDir& dest, int* master) {
    args.insert(args.begin(), {"ftpman", "get"});
    args.push_back(dest.path());
    pid_t child = forkpty(master, nullptr, nullptr, nullptr);
    if (child != 0) return child;
    setenv("FTPMAN_NETRC", (dest / "no-netrc").c_str(), 1);
    setenv("FTPMAN_LIBRARY", FTPMAN_LIBRARY_PATH, 1);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(FTPMAN_CLI_PATH, argv.data());
    _exit(127);
}

TEST_F(Tls, PasswordTypedAtThePromptReachesEveryConnectionAndNoProcessList) {
    // Slow enough to look at the processes while the job runs.
    ServerAccount account = Account(&Certificates().loopback);
    account.moreConfig = "local_max_rate=400000\n";
    TestServer server = TestServer::VsftpdWithAccount(root.path(), account);
    TempDir dest;
    int master = -1;
    pid_t child = StartAskingCli({"--yes", "--connections", "3", kUser + "@" + server.HostUtf8()},
                                 dest, &master);
    ASSERT_GE(child, 0);
    std::string shown = ReadTerminal(master, ": ", 20s);
    EXPECT_NE(shown.find("Password for alice@127.0.0.1: "), std::string::npos) << shown;
    termios settings;
    ASSERT_EQ(tcgetattr(master, &settings), 0);
    EXPECT_EQ(settings.c_lflag & ECHO, 0u) << "the prompt turns the echo off";
    std::string line = kPassword + "\n";
    ASSERT_EQ(write(master, line.data(), line.size()), ssize_t(line.size()));
    bool looked = false;
    int status = 0;
    for (;;) {
        std::string texts = ProcessTexts();
        EXPECT_FALSE(HoldsPassword(texts)) << "the password is in a process's arguments or environment";
        if (texts.find(kUser + "@" + server.HostUtf8()) != std::string::npos) looked = true;
        shown += ReadTerminal(master, "\x01", 50ms);
        if (waitpid(child, &status, WNOHANG) == child) break;
    }
    shown += ReadTerminal(master, "\x01", 200ms);
    close(master);
    EXPECT_TRUE(looked) << "the job ran while the processes were looked at";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
    EXPECT_FALSE(HoldsPassword(shown)) << "the terminal showed the password";
    std::map<std::string, std::string> files;
    for (auto& e : fs::recursive_directory_iterator(dest.path()))
        if (e.is_regular_file()) files[fs::relative(e.path(), dest.path()).string()] = ReadFile(e.path());
    EXPECT_TRUE(files == Site()) << "the site arrived whole";
    EXPECT_GE(Logged(ReadFile(logs / "server.log"), "PROT P"), 2) << "the extra connections logged in too";
}

// Ctrl-C at the prompt ends the program with the terminal as it was.
TEST(PasswordPrompt, CtrlCLeavesTheEchoOn) {
    TempDir dest;
    int master = -1;
    pid_t child = StartAskingCli({"alice@127.0.0.1:9"}, dest, &master);
    ASSERT_GE(child, 0);
    std::string shown = ReadTerminal(master, ": ", 20s);
    ASSERT_NE(shown.find("Password for alice@127.0.0.1: "), std::string::npos) << shown;
    termios settings;
    ASSERT_EQ(tcgetattr(master, &settings), 0);
    EXPECT_EQ(settings.c_lflag & ECHO, 0u);
    ASSERT_EQ(write(master, "se\x03", 3), 3);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    ASSERT_EQ(tcgetattr(master, &settings), 0);
    EXPECT_NE(settings.c_lflag & ECHO, 0u) << "the echo is on again";
    EXPECT_NE(settings.c_lflag & ICANON, 0u);
    close(master);
}

}  // namespace
