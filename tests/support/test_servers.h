// Real FTP servers on loopback for the tests, each on a port of its own.
#ifndef FTPMAN_TESTS_SUPPORT_TEST_SERVERS_H
#define FTPMAN_TESTS_SUPPORT_TEST_SERVERS_H

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/types.h"

class TempDir;
struct CertificateFiles;

// The one account of a server that serves it, and how the server treats it.
struct ServerAccount {
    std::string user;
    std::string password;
    // With a certificate, TLS is on and required for the login and the data
    // connections, with session reuse required (the servers' default);
    // without, the server has no TLS at all.
    const CertificateFiles* tls = nullptr;
    // Receives the commands, when not empty: each one as "\"VERB ARGUMENT"
    // (the test server's: "<connection> VERB ARGUMENT"), the password never.
    std::string log;
    std::string moreConfig;  // lines added to its configuration
};

// A running server process; stopped (by its PID) when destroyed.
class TestServer {
public:
    TestServer() = default;
    ~TestServer();
    TestServer(TestServer&& other) noexcept;
    TestServer& operator=(TestServer&& other) noexcept;

    // The scriptable server of tests/servers/ftpd.py serving `root`, with the
    // faults given ("reset=big.bin:1", "no-mlsd", ...). `log`, when not empty,
    // receives one line per command.
    static TestServer Pyftpd(const std::string& root, const std::vector<std::string>& faults = {},
                             const std::string& log = "", const std::string& bind = "127.0.0.1");
    // The same server serving the home `root` of `account` instead, with
    // TLS as the account asks (session reuse required too), and `faults` in
    // place of configuration lines. `account.log` gets the commands in the
    // form above, PASS as "PASS (hidden)", and "<connection> logged in <user>".
    static TestServer PyftpdWithAccount(const std::string& root, const ServerAccount& account,
                                        const std::vector<std::string>& faults = {});
    // vsftpd serving `root` anonymously (LIST only, UTC times unless `localTime`).
    // As root the site is the server's "/"; otherwise (no chroot) the
    // server's "/" is the machine's and the site is below it: see SitePath.
    // `moreConfig`: lines added to its configuration.
    static TestServer Vsftpd(const std::string& root, bool localTime = false,
                             const std::string& moreConfig = "");
    // vsftpd serving the home `root` of `account`, chrooted there, read only.
    // The account exists only in the server's own mount namespace, whose
    // account list, shadow file and PAM configuration name it; as root only:
    // see AccountServerUnavailable.
    static TestServer VsftpdWithAccount(const std::string& root, const ServerAccount& account);
    // proftpd serving the home `root` of `account`, chrooted there, read
    // only: a virtual user of its own account files, with mod_tls loaded
    // from .deps. As root only: see ProftpdAccountUnavailable.
    static TestServer ProftpdWithAccount(const std::string& root, const ServerAccount& account);
    // proftpd serving `root` anonymously, read only, chrooted (MLSD and LIST).
    // As root only: see ProftpdUnavailable. `moreConfig` goes at the end of
    // its proftpd.conf.
    static TestServer Proftpd(const std::string& root) { return Proftpd(root, ""); }
    static TestServer Proftpd(const std::string& root, const std::string& moreConfig);
    // The lines of proftpd.conf that load mod_digest from .deps and switch it
    // on: FEAT offers HASH (CRC32, MD5, SHA-1, SHA-256, SHA-512) and XCRC,
    // XMD5, XSHA1, XSHA256, XSHA512; `more` follows (DigestAlgorithms,
    // DigestMaxSize, ...).
    static std::string ProftpdDigest(const std::string& more = "");
    // pure-ftpd serving `root` anonymously, read only, chrooted (MLSD and
    // LIST). It serves the home of the `ftp` account, so it runs in a mount
    // namespace of its own whose account list names `root` as that home; as
    // root only: see PureFtpdUnavailable.
    static TestServer PureFtpd(const std::string& root);
    // tests/servers/relay.py in front of `server`: the same site, reached
    // through a port of its own. `log` receives the control connections'
    // commands and replies in the order they pass, each reply of a code in
    // `heldCodes` ("226,213") held for `hold` seconds first.
    static TestServer Relay(const TestServer& server, const std::string& log, double hold = 0.1,
                            const std::string& heldCodes = "226");

    // The server's path of `relative` ("" for the site's root), without a
    // trailing "/".
    std::string SitePath(const std::string& relative = "") const {
        return siteRoot_ + (relative.empty() ? "" : "/" + relative);
    }
    // Whether a walk from "/" stays inside the site.
    bool Chrooted() const { return chrooted_; }

    int port() const { return port_; }
    // The host text for the library: "127.0.0.1:PORT" (or "[::1]:PORT").
    WString Host() const;
    std::string HostUtf8() const;
    void Stop();
    pid_t pid() const { return pid_; }

private:
    template <class Start>
    static TestServer Started(const char* failure, Start start);
    // Starts `argv`, a server that listens on port_ once it is up; false
    // (and stopped) when it does not.
    bool StartListening(const std::vector<std::string>& argv);
    // Starts tests/servers/ftpd.py with `arguments` after its path; false
    // when it does not say its port.
    bool StartPyftpd(const std::vector<std::string>& arguments);
    // Starts proftpd with the proftpd.conf of configDir_, as StartListening.
    bool StartProftpd();

    pid_t pid_ = -1;
    int port_ = 0;
    std::string bind_ = "127.0.0.1";
    std::string siteRoot_;
    bool chrooted_ = true;
    TempDir* configDir_ = nullptr;
};

// Why proftpd or pure-ftpd cannot run here, or "" when they can.
std::string ProftpdUnavailable();
std::string PureFtpdUnavailable();
// Why vsftpd with a local account cannot run here, or "".
std::string AccountServerUnavailable();
// Why proftpd with an account and mod_tls cannot run here, or "".
std::string ProftpdAccountUnavailable();

// One command as the test server's log has it: "<connection> <command> <argument>".
struct LoggedCommand {
    int connection;
    std::string command;   // "RETR"
    std::string argument;  // "/a.jpg"; empty without one
};
// The commands in the log file at `logPath`, in order.
std::vector<LoggedCommand> LoggedCommands(const std::string& logPath);

// One file transfer as the test server's count-sent fault logs it.
struct SentFile {
    int connection;
    std::string path;
    std::uint64_t offset;  // where the transfer started (REST)
    std::uint64_t bytes;   // how many bytes went out
};
// The transfers in a log of that server, in order.
std::vector<SentFile> SentFiles(const std::string& log);
// The transfers in the log at `logPath` once it holds at least `count` of
// them, or after 10 s. The server logs a transfer as it sends the 226, which
// the client may not have waited for when it returns with the file.
std::vector<SentFile> SentFilesOnceLogged(const std::string& logPath, size_t count);

// Whether connections on loopback can be reset from outside here: as root,
// with `ss -K` and a kernel that destroys sockets on request.
bool CanResetConnections();

// Resets the server's established connections whose local port is one of
// `ports` (ss -K: the peer gets a real reset), then kills every process
// below the server's own, so its sessions die in mid-transfer as on a
// broken link while it goes on listening.
void ResetAndKillSessions(const TestServer& server, const std::vector<int>& ports);

// A port on loopback that nobody listens on.
int UnusedPort();

// A host name that the resolver refuses without sending a query.
WString UnknownHost();

#endif
