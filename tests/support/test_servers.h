// Real FTP servers on loopback for the tests, each on a port of its own.
#ifndef FTPMAN_TESTS_SUPPORT_TEST_SERVERS_H
#define FTPMAN_TESTS_SUPPORT_TEST_SERVERS_H

#include <sys/types.h>

#include <string>
#include <vector>

#include "platform/types.h"

class TempDir;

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
    // vsftpd serving `root` anonymously (LIST only, UTC times unless `localTime`).
    // As root the site is the server's "/"; otherwise (no chroot) the
    // server's "/" is the machine's and the site is below it: see SitePath.
    static TestServer Vsftpd(const std::string& root, bool localTime = false);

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
    pid_t pid_ = -1;
    int port_ = 0;
    std::string bind_ = "127.0.0.1";
    std::string siteRoot_;
    bool chrooted_ = true;
    TempDir* configDir_ = nullptr;
};

// A port on loopback that nobody listens on.
int UnusedPort();

// A host name that the resolver refuses without sending a query.
WString UnknownHost();

#endif
