/*
 * Starts FTP servers as child processes on the local machine, waits until each can be reached, and
 * ends them with the TestServer object that holds them. The Python servers report their own port
 * on stdout, while vsftpd, proftpd and pure-ftpd are given a port from UnusedPort, and Started
 * tries again when one does not come up. Those three get their settings from a temporary folder
 * owned by the object, and most run in a private mount namespace so that machine files such as
 * /etc/passwd can be replaced for them alone. The rest reads the logs that servers and relay
 * write, and breaks connections on purpose.
 */
#include "support/test_servers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <utility>

#include "platform/strings.h"
#include "support/test_certificates.h"
#include "support/test_files.h"

namespace {

// Starts `argv` with its stdout on a pipe; returns the pid and the read end.
// The server ends with the test that started it, even when that test is killed.
pid_t Spawn(const std::vector<std::string>& argv, int* readEnd) {
    // Both ends close on exec, so no later child inherits them. The descriptor made by dup2 does
    // not carry that flag, which leaves the server with just its stdout on the pipe.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    // The array is built before the fork, so the child has nothing left to allocate. Its pointers
    // borrow from argv, and execv needs the null at the end.
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The death signal covers a parent that dies after the prctl call. If it died between fork
        // and prctl, the child already has another parent and no signal would come, so it leaves
        // by itself.
        if (getppid() != parent) _exit(127);
        dup2(fds[1], 1);
        execv(args[0], args.data());
        _exit(127);
    }
    // The parent has to give up its write end: otherwise read would never report the end of the
    // stream after the server dies, and ReadPort would wait out its whole deadline.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        throw std::runtime_error("cannot start " + argv[0]);
    }
    *readEnd = fds[0];
    return pid;
}

// Reads "PORT <n>" from the server's stdout within a few seconds.
int ReadPort(int fd) {
    std::string text;
    // The deadline is set once, so a line that arrives in pieces does not extend it. A timeout, an
    // error or an early end of the stream leaves the loop with what was read so far.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (text.find('\n') == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, int(left)) <= 0) break;
        char buffer[128];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, size_t(n));
    }
    // The descriptor belongs to this function from the call on, so callers must not close it
    // again.
    close(fd);
    // Zero stands for failure, since no server can be reached on port 0. "PORT 2121" gives 2121,
    // read from the sixth character on.
    if (text.rfind("PORT ", 0) != 0) return 0;
    return std::atoi(text.c_str() + 5);
}

bool Listening(int port) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return ok;
}

// The inode of the socket that listens on `port` of any local address, or 0.
unsigned long ListenerInode(int port) {
    std::istringstream table(ReadFile("/proc/net/tcp"));
    std::string line;
    std::getline(table, line);  // the heading
    char wanted[8];
    // The table writes ports as four hexadecimal digits: 2121 is looked for as ":0849". The colon,
    // the digits and the final null take six of the eight bytes.
    std::snprintf(wanted, sizeof wanted, ":%04X", unsigned(port));
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
        unsigned long inode = 0;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
            timeout >> inode;
        // State 0A is a listening socket. Comparing the last five characters of a field such as
        // "0100007F:0849" ignores the address, and the state test skips connections that merely
        // use the same port.
        if (state == "0A" && local.size() > 5 && local.substr(local.size() - 5) == wanted)
            return inode;
    }
    return 0;
}

// Whether `pid` is `root` or one of its descendants.
bool DescendsFrom(pid_t pid, pid_t root) {
    // Climbs from child to parent until it meets root. The climb stops at pid 1 or below and after
    // 16 steps, and a stat that yields no parent leaves 0, which also ends it.
    for (int depth = 0; pid > 1 && depth < 16; ++depth) {
        if (pid == root) return true;
        std::istringstream stat(ReadFile("/proc/" + std::to_string(pid) + "/stat"));
        std::string skip;
        char state;
        pid_t parent = 0;
        // "pid (name) state ppid": the name may hold spaces, so read past its ')'.
        std::getline(stat, skip, ')');
        stat >> state >> parent;
        pid = parent;
    }
    return false;
}

// Whether the socket listening on `port` is held by `root` or a process
// under it: another test's server may have taken the port that was free a
// moment before, and a connect alone would then reach that one.
bool ListensHere(pid_t root, int port) {
    // Joins two views of the kernel: the TCP table gives the inode of the listening socket, and
    // the descriptors under /proc/<pid>/fd name the same inode as "socket:[12345]". The search
    // covers children too, because the socket need not be held by the process that was started.
    const unsigned long inode = ListenerInode(port);
    if (inode == 0) return false;
    const std::string socket = "socket:[" + std::to_string(inode) + "]";
    std::error_code error;
    for (const auto& process : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = process.path().filename();
        // Entries of /proc with a purely numeric name are processes. This test also keeps stol
        // from throwing on names such as "self".
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = pid_t(std::stol(name));
        if (!DescendsFrom(pid, root)) continue;
        // A process may end during the scan, or its fd folder may be closed to this user. With an
        // error code, opening such a folder gives an empty range instead of an exception, and a
        // link that cannot be read gives an empty path that matches nothing.
        std::error_code fdError;
        for (const auto& fd : std::filesystem::directory_iterator(process.path() / "fd", fdError)) {
            std::error_code linkError;
            if (std::filesystem::read_symlink(fd.path(), linkError).string() == socket) return true;
        }
    }
    return false;
}

// Anonymous sessions run as the user who started the server.
std::string LaunchingUser() {
    struct passwd* user = getpwuid(getuid());
    return user != nullptr ? user->pw_name : "root";
}

std::string VsftpdPath() {
    // The variable wins whenever it is set, even to an empty string; the X_OK checks of the
    // callers then reject that path.
    if (const char* set = std::getenv("FTPMAN_VSFTPD")) return set;
    return std::string(FTPMAN_SOURCE_DIR) + "/.deps/vsftpd/usr/sbin/vsftpd";
}

std::string DepsPath(const std::string& relative) {
    return std::string(FTPMAN_SOURCE_DIR) + "/.deps/" + relative;
}

std::string ProftpdPath() { return DepsPath("proftpd/usr/sbin/proftpd"); }
std::string ProftpdModules() { return DepsPath("proftpd/usr/lib/proftpd"); }
std::string ProftpdTlsModule() { return ProftpdModules() + "/mod_tls.so"; }
std::string PureFtpdPath() { return DepsPath("pure-ftpd/usr/sbin/pure-ftpd"); }

// What keeps a chrooting server at `binary` from running here, or "". Such
// a server runs in a mount namespace of its own (see InOwnMounts).
std::string ChrootingServerUnavailable(const std::string& binary) {
    // The checks run in order and the first that fails is the reason given. Root comes first
    // because neither the mount namespace nor the chroot works without it.
    if (geteuid() != 0) return "an anonymous server that chroots needs root";
    if (access(binary.c_str(), X_OK) != 0) return binary + " not found (run scripts/setup)";
    if (access("/usr/bin/unshare", X_OK) != 0 || access("/bin/mount", X_OK) != 0)
        return "a mount namespace needs unshare and mount";
    if (getpwnam("nobody") == nullptr) return "no account \"nobody\" to serve as";
    return "";
}

// `argv` in a mount namespace of its own, each {source, target} of `mounts`
// bound over its target: a server that writes to /run writes to the test's
// folder, and one that reads the account list reads the test's.
std::vector<std::string> InOwnMounts(
    const std::vector<std::pair<std::string, std::string>>& mounts,
    const std::vector<std::string>& argv) {
    // The shell takes "sh" as $0, so the pairs start at $1. With {{"/t/run", "/run"}} and {"srv",
    // "-n"} it sees /t/run /run -- srv -n: it binds the first over the second, shifts both away,
    // drops the "--" and runs srv -n. Both unshare and the shell replace themselves by exec, so
    // the pid from Spawn ends up as the server's. Private propagation keeps the binds out of the
    // machine's own mounts, and a bind that fails ends the chain with 127.
    std::vector<std::string> line = {
        "/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
        "while [ \"$1\" != -- ]; do mount --bind \"$1\" \"$2\" || exit 127; shift 2; done; "
        "shift; exec \"$@\"",
        "sh"};
    for (const auto& [source, target] : mounts) {
        line.push_back(source);
        line.push_back(target);
    }
    line.push_back("--");
    line.insert(line.end(), argv.begin(), argv.end());
    return line;
}

// The unprivileged account the anonymous sessions run as.
struct Nobody {
    uid_t uid;
    gid_t gid;
    std::string group;
};

// Looks the ids up instead of assuming numbers, since they and the group's name differ between
// systems. A gid without a group entry is given as its number in text.
Nobody FindNobody() {
    struct passwd* user = getpwnam("nobody");
    if (user == nullptr) throw std::runtime_error("no account \"nobody\"");
    struct group* group = getgrgid(user->pw_gid);
    return {user->pw_uid, user->pw_gid,
            group != nullptr ? group->gr_name : std::to_string(user->pw_gid)};
}

// The machine's account list with `lines` in place of the accounts they name.
std::string AccountsWith(const std::vector<std::string>& lines) {
    // Names are compared up to the first colon, so an own line for "ftp" replaces the machine's
    // "ftp" but leaves "ftpuser" alone. The old entry has to go because a lookup takes the first
    // match, and the own lines come last. The other accounts stay, so "nobody" can still be found
    // under the bound list.
    std::istringstream machine(ReadFile("/etc/passwd"));
    std::string result;
    for (std::string line; std::getline(machine, line);) {
        bool replaced = false;
        for (const std::string& own : lines)
            replaced = replaced || line.substr(0, line.find(':')) == own.substr(0, own.find(':'));
        if (!replaced) result += line + "\n";
    }
    for (const std::string& own : lines) result += own + "\n";
    return result;
}

}  // namespace

std::string ProftpdUnavailable() { return ChrootingServerUnavailable(ProftpdPath()); }

std::string PureFtpdUnavailable() { return ChrootingServerUnavailable(PureFtpdPath()); }

std::string AccountServerUnavailable() {
    if (std::string why = ChrootingServerUnavailable(VsftpdPath()); !why.empty()) return why;
    // The module may lie under either path, depending on whether /lib is merged into /usr. It
    // counts as absent just when neither can be read.
    if (access("/lib/x86_64-linux-gnu/security/pam_unix.so", R_OK) != 0 &&
        access("/usr/lib/x86_64-linux-gnu/security/pam_unix.so", R_OK) != 0)
        return "no pam_unix module for the account's login";
    return "";
}

// Asks for mod_tls in every case, even for an account that will be served without a certificate.
std::string ProftpdAccountUnavailable() {
    if (std::string why = ProftpdUnavailable(); !why.empty()) return why;
    if (access(ProftpdTlsModule().c_str(), R_OK) != 0)
        return ProftpdTlsModule() + " not found (run scripts/setup)";
    return "";
}

namespace {

// The crypt(3) hash of `password`, as a shadow file holds it.
std::string PasswordHash(const std::string& password, const TempDir& dir) {
    // The password reaches openssl through a file, since a command line can be seen in the process
    // list. The file is removed once the hash is made, while the hash file stays until the folder
    // goes.
    WriteFile(dir / "password", password + "\n");
    std::string hash = dir / "hash";
    std::string command = "openssl passwd -6 -in " + dir / "password" + " > " + hash;
    if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl passwd failed");
    unlink((dir / "password").c_str());
    std::string text = ReadFile(hash);
    // Cuts the line end off: a newline inside the hash would split the account record it is put
    // into.
    return text.substr(0, text.find('\n'));
}

}  // namespace

TestServer::~TestServer() { Stop(); }

// Moves are what let the starting functions hand a running server back by value. Process and
// folder have one owner, so the source is left with pid -1 and no folder, and its destructor
// neither signals nor deletes anything.
TestServer::TestServer(TestServer&& other) noexcept
    : pid_(other.pid_),
      port_(other.port_),
      bind_(other.bind_),
      siteRoot_(other.siteRoot_),
      chrooted_(other.chrooted_),
      configDir_(other.configDir_) {
    other.pid_ = -1;
    other.configDir_ = nullptr;
}

TestServer& TestServer::operator=(TestServer&& other) noexcept {
    if (this != &other) {
        // The server held so far has to end before its pid and folder are overwritten, or nobody
        // could stop it any more. The self check keeps an assignment to itself from stopping the
        // server.
        Stop();
        pid_ = other.pid_;
        port_ = other.port_;
        bind_ = other.bind_;
        siteRoot_ = other.siteRoot_;
        chrooted_ = other.chrooted_;
        configDir_ = other.configDir_;
        other.pid_ = -1;
        other.configDir_ = nullptr;
    }
    return *this;
}

// Ends the process and then deletes its folder, in that order because a running server still uses
// the files there. It can be called repeatedly, as both members are reset, and it blocks until the
// server has exited.
void TestServer::Stop() {
    // The guard matters beyond skipping work: kill with pid -1 would signal every process the
    // caller may signal.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }
    delete configDir_;
    configDir_ = nullptr;
}

namespace {

// The test server's arguments for `faults` and `log`.
std::vector<std::string> PyftpdOptions(const std::vector<std::string>& faults,
                                       const std::string& log) {
    std::vector<std::string> options;
    // The option is repeated for each fault: {"a", "b"} becomes --fault a --fault b.
    for (const std::string& f : faults) options.insert(options.end(), {"--fault", f});
    if (!log.empty()) options.insert(options.end(), {"--log", log});
    return options;
}

}  // namespace

// No free port is searched for here: the server's own report decides it, so there is no race for
// the port and no retry. On false the pid stays set, and the object's destructor ends and reaps
// the process.
bool TestServer::StartPyftpd(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {"/usr/bin/python3",
                                     std::string(FTPMAN_SOURCE_DIR) + "/tests/servers/ftpd.py"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    int fd;
    pid_ = Spawn(argv, &fd);
    port_ = ReadPort(fd);
    return port_ != 0;
}

TestServer TestServer::Pyftpd(const std::string& root, const std::vector<std::string>& faults,
                              const std::string& log, const std::string& bind) {
    std::vector<std::string> arguments = {"--root", root, "--bind", bind};
    std::vector<std::string> options = PyftpdOptions(faults, log);
    arguments.insert(arguments.end(), options.begin(), options.end());
    TestServer server;
    server.bind_ = bind;
    // The throw destroys the local server, which stops a process that started but never reported a
    // port.
    if (!server.StartPyftpd(arguments)) throw std::runtime_error("the test server did not start");
    return server;
}

TestServer TestServer::PyftpdWithAccount(const std::string& root, const ServerAccount& account,
                                         const std::vector<std::string>& faults) {
    TestServer server;
    // The folder is made before the start because the server's arguments name a file in it. The
    // object owns it and Stop deletes it.
    server.configDir_ = new TempDir;
    // The password goes in a file of the server's own, never on its command line.
    const std::string accountFile = *server.configDir_ / "account";
    WriteFile(accountFile, account.user + "\n" + account.password + "\n");
    // The mode is narrowed to the owner before the server starts. The file holds two lines, the
    // user and then the password.
    chmod(accountFile.c_str(), 0600);
    std::vector<std::string> arguments = {"--root", root, "--account", accountFile};
    if (account.tls)
        arguments.insert(arguments.end(), {"--tls-cert", account.tls->certificate, "--tls-key",
                                           account.tls->key});
    std::vector<std::string> options = PyftpdOptions(faults, account.log);
    arguments.insert(arguments.end(), options.begin(), options.end());
    if (!server.StartPyftpd(arguments))
        throw std::runtime_error("the test server with an account did not start");
    return server;
}

// Up to five tries, each a server with a configuration folder and a free
// port of its own, which `start` configures and starts (false: another
// server took the port meanwhile, or it did not come up).
template <class Start>
TestServer TestServer::Started(const char* failure, Start start) {
    // Each try begins with a fresh object, so the folder and process of a failed one are gone
    // before the next. An exception thrown by start is not retried; it goes straight to the
    // caller.
    for (int attempt = 0; attempt < 5; ++attempt) {
        TestServer server;
        server.configDir_ = new TempDir;
        server.port_ = UnusedPort();
        if (start(server)) return server;
    }
    throw std::runtime_error(failure);
}

TestServer TestServer::Vsftpd(const std::string& root, bool localTime,
                              const std::string& moreConfig) {
    std::string binary = VsftpdPath();
    if (access(binary.c_str(), X_OK) != 0)
        throw std::runtime_error("vsftpd not found at " + binary + " (run scripts/setup)");
    return Started("vsftpd did not start", [&](TestServer& server) {
        std::string config = *server.configDir_ / "vsftpd.conf";
        // As root the anonymous user is chrooted to the site; otherwise the
        // server runs as the launching user and its "/" is the machine's.
        server.chrooted_ = geteuid() == 0;
        // The two modes follow from the rights of the test run. Without root the server cannot
        // change users or chroot, so it stays the launching user and the anonymous account must be
        // that same user.
        std::string identity =
            server.chrooted_
                ? "nopriv_user=nobody\nftp_username=daemon\n"
                : "run_as_launching_user=YES\nftp_username=" + LaunchingUser() + "\n";
        // What a client has to put before a path within the site. For a site in /tmp/site, the
        // file a is "/a" in the chroot but "/tmp/site/a" without it.
        server.siteRoot_ = server.chrooted_ ? "" : root;
        WriteFile(config,
                  "listen=YES\nlisten_address=127.0.0.1\nlisten_port=" +
                      std::to_string(server.port_) + "\nbackground=NO\nseccomp_sandbox=NO\n" +
                      identity +
                      "anonymous_enable=YES\nlocal_enable=NO\nno_anon_password=YES\n"
                      "anon_root=" + root +
                      "\nwrite_enable=NO\npasv_enable=YES\nhide_ids=YES\n"
                      "xferlog_enable=NO\nsecure_chroot_dir=" + server.configDir_->path() +
                      "/empty\nuse_localtime=" + (localTime ? "YES" : "NO") + "\n" +
                      moreConfig);
        // This is the folder named by secure_chroot_dir above. It has to exist before the server
        // runs, and it stays empty.
        mkdir((*server.configDir_ / "empty").c_str(), 0755);
        return server.StartListening({binary, config});
    });
}

TestServer TestServer::VsftpdWithAccount(const std::string& root, const ServerAccount& account) {
    if (std::string why = AccountServerUnavailable(); !why.empty()) throw std::runtime_error(why);
    // Looked up once, outside the tries, since the ids do not change between them.
    Nobody nobody = FindNobody();
    return Started("vsftpd with an account did not start", [&](TestServer& server) {
        server.siteRoot_ = "";
        const TempDir& dir = *server.configDir_;
        // The account runs as nobody's ids under a name of its own.
        WriteFile(dir / "passwd", AccountsWith({account.user + ":x:" + std::to_string(nobody.uid) +
                                                ":" + std::to_string(nobody.gid) + "::" + root +
                                                ":/bin/sh"}));
        // Without this record pam_unix would find no hash for the "x" in the passwd line. The
        // fields after the hash control ageing: last changed on day 19000, no minimum age, valid
        // for 99999 days. It therefore runs until day 118999 after 1970 and does not count as
        // expired.
        WriteFile(dir / "shadow",
                  account.user + ":" + PasswordHash(account.password, dir) + ":19000:0:99999:7:::\n");
        // The file name must equal pam_service_name in the configuration below. The whole folder
        // is bound over /etc/pam.d, so the machine's own login rules play no part in the test.
        WriteFile(dir / "pam.d/ftpman-test", "auth required pam_unix.so\n"
                                             "account required pam_unix.so\n"
                                             "session required pam_permit.so\n");
        // With a certificate, both the login and the data connections must be encrypted, and a
        // data connection has to resume the TLS session of its control connection. A client that
        // opens a new session there is refused.
        std::string tls = "ssl_enable=NO\n";
        if (account.tls)
            tls = "ssl_enable=YES\nrsa_cert_file=" + account.tls->certificate +
                  "\nrsa_private_key_file=" + account.tls->key +
                  "\nforce_local_logins_ssl=YES\nforce_local_data_ssl=YES\n"
                  "require_ssl_reuse=YES\nssl_ciphers=HIGH\n";
        // Commands and replies are logged by log_ftp_protocol, which works only while
        // xferlog_std_format is off.
        std::string log = account.log.empty()
                              ? "xferlog_enable=NO\n"
                              : "xferlog_enable=YES\nxferlog_std_format=NO\nlog_ftp_protocol=YES\n"
                                "vsftpd_log_file=" + account.log + "\n";
        WriteFile(dir / "vsftpd.conf",
                  "listen=YES\nlisten_address=127.0.0.1\nlisten_port=" +
                      std::to_string(server.port_) + "\nbackground=NO\nseccomp_sandbox=NO\n"
                      "nopriv_user=nobody\nanonymous_enable=NO\nlocal_enable=YES\n"
                      "write_enable=NO\nchroot_local_user=YES\npam_service_name=ftpman-test\n"
                      "pasv_enable=YES\nhide_ids=YES\nsecure_chroot_dir=" + dir / "empty" +
                      "\n" + tls + log + account.moreConfig);
        mkdir((dir / "empty").c_str(), 0755);
        // All three files or folders must be written by now, as the binds are made before vsftpd
        // starts. The server sees them at the usual places while the machine's own stay as they
        // are.
        return server.StartListening(InOwnMounts({{dir / "passwd", "/etc/passwd"},
                                                  {dir / "shadow", "/etc/shadow"},
                                                  {dir / "pam.d", "/etc/pam.d"}},
                                                 {VsftpdPath(), dir / "vsftpd.conf"}));
    });
}

bool TestServer::StartListening(const std::vector<std::string>& argv) {
    int fd;
    pid_ = Spawn(argv, &fd);
    // The port is already known, so nothing is read from the server's output.
    close(fd);
    // Looks every 20 ms, at most 100 times, so a server has about two seconds to open its port.
    for (int i = 0; i < 100 && !Listening(port_); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    int status;
    // All three must hold. A waitpid result of 0 means that the child still runs, the connect that
    // the port answers, and ListensHere that the answer comes from this server and not from one
    // that took the port first.
    if (waitpid(pid_, &status, WNOHANG) == 0 && Listening(port_) && ListensHere(pid_, port_))
        return true;
    // Stop also deletes the folder, so the object cannot be started again after a failure; Started
    // makes a new one.
    Stop();
    return false;
}

namespace {

// What every proftpd of the tests is configured with: every file it writes
// goes to the temporary folder `dir` (its control socket's test to /run,
// bound there too), and it loads no modules but those named later.
std::string ProftpdCommonConfig(const TempDir& dir, int port, const Nobody& nobody) {
    // The text ends with a line end so that callers can append directives directly.
    // RequireValidShell has to be off because the account of ProftpdWithAccount has /bin/false as
    // its shell. AuthPAM is off so that logins depend on the AuthOrder each caller adds.
    return "ServerType standalone\nServerName \"ftpman test\"\n"
           "Port " + std::to_string(port) +
           "\nDefaultAddress 127.0.0.1\nSocketBindTight on\nUseIPv6 off\n"
           "User nobody\nGroup " + nobody.group +
           "\nPidFile " + dir / "pid" + "\nScoreboardFile " + dir / "scoreboard" +
           "\nSystemLog " + dir / "system.log" + "\nTransferLog " + dir / "xfer.log" +
           "\nControlsEngine off\nDelayEngine off\nWtmpLog off\nUseReverseDNS off\n"
           "RequireValidShell off\nAuthPAM off\n";
}

}  // namespace

// Expects proftpd.conf to be written already. The -n option keeps proftpd in the foreground: as a
// daemon it would leave the pid from Spawn, and StartListening would take it for ended.
bool TestServer::StartProftpd() {
    const TempDir& dir = *configDir_;
    mkdir((dir / "run").c_str(), 0755);
    return StartListening(
        InOwnMounts({{dir / "run", "/run"}}, {ProftpdPath(), "-n", "-q", "-c", dir / "proftpd.conf"}));
}

std::string TestServer::ProftpdDigest(const std::string& more) {
    // ModulePath comes before LoadModule because the module is looked up there. The text is
    // configuration, and `more` follows it for further directives.
    return "ModulePath \"" + ProftpdModules() +
           "\"\nLoadModule mod_digest.c\nDigestEngine on\n" + more;
}

TestServer TestServer::Proftpd(const std::string& root, const std::string& moreConfig) {
    if (std::string why = ProftpdUnavailable(); !why.empty()) throw std::runtime_error(why);
    Nobody nobody = FindNobody();
    return Started("proftpd did not start", [&](TestServer& server) {
        const TempDir& dir = *server.configDir_;
        // The modules compiled in serve anonymous FTP.
        WriteFile(dir / "proftpd.conf",
                  ProftpdCommonConfig(dir, server.port_, nobody) +
                      "AuthOrder mod_auth_unix.c\n"
                      "<Anonymous " + root +
                      ">\n  User nobody\n  Group " + nobody.group +
                      "\n  UserAlias anonymous nobody\n"
                      "  <Limit WRITE>\n    DenyAll\n  </Limit>\n</Anonymous>\n" + moreConfig);
        return server.StartProftpd();
    });
}

TestServer TestServer::ProftpdWithAccount(const std::string& root, const ServerAccount& account) {
    if (std::string why = ProftpdAccountUnavailable(); !why.empty()) throw std::runtime_error(why);
    Nobody nobody = FindNobody();
    return Started("proftpd with an account did not start", [&](TestServer& server) {
        // Empty because DefaultRoot below makes the account's home, which is the site, the
        // client's "/".
        server.siteRoot_ = "";
        const TempDir& dir = *server.configDir_;
        // A virtual user with nobody's ids, known only to the server's own
        // account files; it needs no account of the machine.
        std::string ids = std::to_string(nobody.uid) + ":" + std::to_string(nobody.gid);
        // The hash stands in the password field itself, as AuthUserFile has no shadow file beside
        // it. The home field is the site's root, which "DefaultRoot ~" refers to.
        WriteFile(dir / "passwd", account.user + ":" + PasswordHash(account.password, dir) + ":" +
                                      ids + "::" + root + ":/bin/false\n");
        // Gives the group used in the configuration its gid within the server's own files.
        WriteFile(dir / "group", nobody.group + ":x:" + std::to_string(nobody.gid) + ":\n");
        chmod((dir / "passwd").c_str(), 0600);
        // Without a certificate mod_tls stays unloaded: AUTH is an unknown command.
        std::string tls;
        // TLSRequired on covers both the control and the data connections, so a client that does
        // not encrypt cannot log in or transfer.
        if (account.tls)
            tls = "ModulePath \"" + ProftpdModules() +
                  "\"\nLoadModule mod_tls.c\nTLSEngine on\nTLSRequired on\n"
                  "TLSProtocol TLSv1.2 TLSv1.3\nTLSECCertificateFile " + account.tls->certificate +
                  "\nTLSECCertificateKeyFile " + account.tls->key +
                  "\nTLSVerifyClient off\nTLSLog " + dir / "tls.log" + "\n";
        // %J leaves the password out: PASS logs as "(hidden)".
        std::string log = account.log.empty()
                              ? ""
                              : "LogFormat commands \"\\\"%m %J\\\" %s\"\nExtendedLog " +
                                    account.log + " ALL commands\n";
        // mod_auth_file is the sole module in AuthOrder, so accounts of the machine cannot log in
        // here. The caller's own directives come last.
        WriteFile(dir / "proftpd.conf",
                  ProftpdCommonConfig(dir, server.port_, nobody) +
                      "AuthOrder mod_auth_file.c\nAuthUserFile " + dir / "passwd" +
                      "\nAuthGroupFile " + dir / "group" +
                      "\nDefaultRoot ~\n<Limit WRITE>\n  DenyAll\n</Limit>\n" + tls + log +
                      account.moreConfig);
        return server.StartProftpd();
    });
}

TestServer TestServer::PureFtpd(const std::string& root) {
    if (std::string why = PureFtpdUnavailable(); !why.empty()) throw std::runtime_error(why);
    Nobody nobody = FindNobody();
    std::string ids = std::to_string(nobody.uid) + ":" + std::to_string(nobody.gid);
    return Started("pure-ftpd did not start", [&](TestServer& server) {
        // Unlike the other two servers this one gets no configuration file: its settings are all
        // on the command line, and the folder holds just the account list and its state.
        const TempDir& dir = *server.configDir_;
        // Anonymous sessions serve the home of "ftp"; the separated
        // privileges run as "_pure-ftpd". Its state under /run goes to the
        // temporary folder.
        WriteFile(dir / "passwd", AccountsWith({"ftp:x:" + ids + "::" + root + ":/usr/sbin/nologin",
                                                "_pure-ftpd:x:" + ids +
                                                    "::/nonexistent:/usr/sbin/nologin"}));
        // A bind needs an existing source, so the folder is made before the server starts.
        mkdir((dir / "run").c_str(), 0755);
        // Anonymous only, no uploads, no name lookups, no syslog.
        return server.StartListening(InOwnMounts(
                {{dir / "passwd", "/etc/passwd"}, {dir / "run", "/run"}},
                {PureFtpdPath(), "-S", "127.0.0.1," + std::to_string(server.port_), "-e", "-i",
                 "-H", "-A", "-f", "none"}));
    });
}

TestServer TestServer::Relay(const TestServer& server, const std::string& log, double hold,
                             const std::string& heldCodes) {
    // The stream writes the number in its short form, 0.25 as "0.25", for the relay's command
    // line.
    std::ostringstream seconds;
    seconds << hold;
    TestServer relay;
    int fd;
    relay.pid_ = Spawn({"/usr/bin/python3", std::string(FTPMAN_SOURCE_DIR) + "/tests/servers/relay.py",
                        "--to", std::to_string(server.port_), "--bind", server.bind_, "--hold",
                        seconds.str(), "--hold-codes", heldCodes, "--log", log},
                       &fd);
    // The relay takes over how the server's site is seen, so a test can use it in the server's
    // place with the same paths. It holds no more than the server's port, so the server must
    // outlive it.
    relay.bind_ = server.bind_;
    relay.siteRoot_ = server.siteRoot_;
    relay.chrooted_ = server.chrooted_;
    relay.port_ = ReadPort(fd);
    if (relay.port_ == 0) throw std::runtime_error("the relay did not start");
    return relay;
}

WString TestServer::Host() const { return platform::WideFromUtf8(HostUtf8()); }

std::string TestServer::HostUtf8() const {
    if (bind_.find(':') != std::string::npos) return "[" + bind_ + "]:" + std::to_string(port_);
    return bind_ + ":" + std::to_string(port_);
}

std::vector<LoggedCommand> LoggedCommands(const std::string& logPath) {
    std::vector<LoggedCommand> commands;
    std::istringstream lines(ReadFile(logPath));
    LoggedCommand logged;
    while (lines >> logged.connection >> logged.command) {
        std::getline(lines, logged.argument);
        // Just the one separating space is removed, so an argument that itself begins with a space
        // keeps it. Spaces within the argument stay as well.
        if (!logged.argument.empty() && logged.argument[0] == ' ') logged.argument.erase(0, 1);
        commands.push_back(logged);
    }
    return commands;
}

std::vector<SentFile> SentFiles(const std::string& log) {
    std::vector<SentFile> sent;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        // "<connection> sent <path> <offset> <bytes>"; the path may hold spaces.
        size_t verb = line.find(" sent ");
        size_t last = line.rfind(' ');
        // The line is split from both ends. In "2 sent /a b.txt 0 512" the verb is at 1, the last
        // space at 17 and the middle one at 15, so the path is the 8 characters from 7 on, "/a
        // b.txt".
        size_t middle = last == std::string::npos ? last : line.rfind(' ', last - 1);
        // Lines of another form are passed over. In "2 sent 0 512" the middle space, at 6, is the
        // one that ends the verb, so there is no path.
        if (verb == std::string::npos || middle == std::string::npos || middle <= verb + 5)
            continue;
        SentFile file;
        // Joins the parts around the path, "2" and " 0 512", so the three numbers can be read in
        // one go. A line where one of them does not parse is dropped.
        std::istringstream numbers(line.substr(0, verb) + line.substr(middle));
        if (numbers >> file.connection >> file.offset >> file.bytes) {
            file.path = line.substr(verb + 6, middle - verb - 6);
            sent.push_back(file);
        }
    }
    return sent;
}

// The log is written by another process, so an entry may appear a little after the client has its
// data. This reads the whole log again every 10 ms until it has `count` entries. After ten seconds
// it returns what there is, so callers must still check the size; it may also return more.
std::vector<SentFile> SentFilesOnceLogged(const std::string& logPath, size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::vector<SentFile> sent = SentFiles(ReadFile(logPath));
    while (sent.size() < count && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        sent = SentFiles(ReadFile(logPath));
    }
    return sent;
}

namespace {

// A TCP connection on loopback: {the accepted end, the connecting end}.
std::pair<int, int> LoopbackPair(int* port) {
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    // The port in the address is 0, so the system picks a free one, and getsockname writes it back
    // into `a`, the address the client then connects to.
    if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
        close(listener);
        return {-1, -1};
    }
    *port = ntohs(a.sin_port);
    int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int accepted = -1;
    // The backlog completes the connection before anyone accepts, so a single thread can do both
    // in turn. If connect fails, the first descriptor is -1 while the second may be open; the
    // caller closes whichever are valid.
    if (connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
        accepted = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    close(listener);
    return {accepted, client};
}

// ss -K on the established sockets of loopback whose local port is one of `ports`.
void ResetLocalPorts(const std::vector<int>& ports) {
    std::string filter;
    // Ports 2121 and 2122 give "sport = :2121 or sport = :2122".
    for (int port : ports) filter += (filter.empty() ? "" : " or ") + std::string("sport = :") +
                                     std::to_string(port);
    // Limited to established sockets, so a server that listens on one of these ports goes on
    // listening. The exit status of ss is not looked at; the throw is for a shell that could not
    // be started.
    std::string command = "ss -K -t state established '( " + filter + " )' >/dev/null 2>&1";
    if (std::system(command.c_str()) == -1) throw std::runtime_error("cannot run ss");
}

// Every process whose parent is `parent`, and theirs.
std::vector<pid_t> Descendants(pid_t parent) {
    // Reads all of /proc once for the parent and again for each process found, listing a child
    // before its own descendants. The result is a snapshot: processes started later are not in it.
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::string stat = ReadFile("/proc/" + name + "/stat");
        size_t close = stat.rfind(')');  // the command name may hold anything
        std::istringstream rest(close == std::string::npos ? "" : stat.substr(close + 1));
        std::string state;
        pid_t ppid = 0;
        if (rest >> state >> ppid && ppid == parent) {
            pid_t child = pid_t(std::stol(name));
            found.push_back(child);
            std::vector<pid_t> below = Descendants(child);
            found.insert(found.end(), below.begin(), below.end());
        }
    }
    return found;
}

}  // namespace

// Tests the ability by using it, because ss can be installed while the kernel does not support
// closing sockets from outside. Root and the tool are checked first, as the trial cannot work
// without them.
bool CanResetConnections() {
    if (geteuid() != 0 || (access("/usr/bin/ss", X_OK) != 0 && access("/sbin/ss", X_OK) != 0))
        return false;
    int port = 0;
    auto [accepted, client] = LoopbackPair(&port);
    bool reset = false;
    if (accepted >= 0 && client >= 0) {
        // The port is the accepted end's local one, so that end is destroyed and the client should
        // receive the reset.
        ResetLocalPorts({port});
        struct pollfd p = {client, POLLIN, 0};
        char byte;
        // An ordinary close would make recv return 0. Just a failure with ECONNRESET, within two
        // seconds, shows that the reset arrived.
        reset = poll(&p, 1, 2000) == 1 && recv(client, &byte, 1, MSG_DONTWAIT) < 0 &&
                errno == ECONNRESET;
    }
    if (accepted >= 0) close(accepted);
    if (client >= 0) close(client);
    return reset;
}

void ResetAndKillSessions(const TestServer& server, const std::vector<int>& ports) {
    // The reset has to come first. Killing a session closes its sockets in the ordinary way, and
    // the client could then see an orderly end instead of a broken connection.
    ResetLocalPorts(ports);
    // The server's own pid is not among its descendants, so it is not killed here, only the
    // processes under it.
    for (pid_t session : Descendants(server.pid())) kill(session, SIGKILL);
}

// Binds to port 0, reads back the port the system chose and lets it go. The port is free at that
// moment but not reserved, which is why Started checks who listens and tries again with another.
int UnusedPort() {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t length = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &length);
    close(s);
    return ntohs(a.sin_port);
}

WString UnknownHost() {
    // A label of 70 characters is over the 63 that DNS allows, and the .invalid domain is reserved
    // for names that do not exist, so the lookup fails on any network.
    return WString(70, WCHAR('x')) + WS(".invalid");
}
