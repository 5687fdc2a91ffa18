#!/usr/bin/python3
"""The command-line host `ftpman` against a real FTP server on loopback.

FTPMAN_CLI names the program, FTPMAN_CLI_LIBRARY the library it loads from
beside itself; FTPMAN_SOURCE_DIR the source tree (for the test server and the
samples). Every run has no controlling terminal unless a
test gives it a pseudo-terminal, so that replace questions are deterministic.
"""
import calendar
import fcntl
import grp
import json
import os
import pty
import pwd
import re
import select
import shutil
import sys
import signal
import socket
import struct
import subprocess
import tempfile
import termios
import time
import sys
import unittest

CLI = os.environ["FTPMAN_CLI"]
LIBRARY = os.environ["FTPMAN_CLI_LIBRARY"]
SOURCE = os.environ["FTPMAN_SOURCE_DIR"]
sys.path.insert(0, os.path.join(SOURCE, "tests", "servers"))
from ftpd_process import Ftpd  # noqa: E402
# The unprivileged user some runs drop to.
NOBODY = dict(user=65534, group=65534, extra_groups=[])
# The resolver refuses a label longer than 63 characters without asking anyone.
UNKNOWN_HOST = "x" * 70 + ".invalid"

# The served files and their last-write times (UTC, midday).
SITE = {
    "photos/garden.png": "2026-02-14",
    "photos/harbour.jpg": "2026-02-14",
    "photos/old/bridge.bmp": "2024-06-02",
    "scans/2025/12/letter-1219.pdf": "2025-12-19",
    "scans/2026/01/invoice-0117.pdf": "2026-01-17",
    "scans/2026/02/receipt-0203.pdf": "2026-02-03",
    "scans/2026/02/page-0203.tif": "2026-02-03",
    "notes/readme.txt": "2026-01-17",
}


def utc_noon(day):
    return calendar.timegm(time.strptime(day + " 12", "%Y-%m-%d %H"))


def files_below(folder):
    found = set()
    for top, _, names in os.walk(folder):
        for name in names:
            found.add(os.path.relpath(os.path.join(top, name), folder))
    return found


def read_text(path):
    with open(path) as f:
        return f.read()


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def ipv6_loopback():
    try:
        with socket.socket(socket.AF_INET6) as s:
            s.bind(("::1", 0))
        return True
    except OSError:
        return False


Server = Ftpd  # tests/servers/ftpd.py on loopback, stopped by its PID


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def listener_inode(port):
    """The inode of the socket listening on `port` of any local address, or None."""
    with open("/proc/net/tcp") as table:
        next(table)
        for line in table:
            fields = line.split()
            if fields[3] == "0A" and int(fields[1].rsplit(":", 1)[1], 16) == port:
                return fields[9]
    return None


def descends_from(pid, root):
    for _ in range(16):
        if pid == root:
            return True
        if pid <= 1:
            return False
        try:
            with open("/proc/%d/stat" % pid) as f:
                pid = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, ValueError, IndexError):
            return False
    return False


def listens_here(process, port):
    """Whether the socket listening on `port` is held by `process` or one under it: another
    test's server may have taken the port found free a moment before."""
    inode = listener_inode(port)
    if inode is None:
        return False
    wanted = "socket:[%s]" % inode
    for name in os.listdir("/proc"):
        if not name.isdigit() or not descends_from(int(name), process.pid):
            continue
        try:
            fds = os.listdir("/proc/%s/fd" % name)
        except OSError:
            continue
        for fd in fds:
            try:
                if os.readlink("/proc/%s/fd/%s" % (name, fd)) == wanted:
                    return True
            except OSError:
                pass
    return False


def listening(process, port):
    """Whether `process` listens on `port` within 5 s; it gives no sign of its own."""
    deadline = time.time() + 5
    while time.time() < deadline and process.poll() is None:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return process.poll() is None and listens_here(process, port)
        except OSError:
            time.sleep(0.02)
    return False


def start_on_free_port(name, start, stop):
    """The process that `start(port)` starts, listening on a port found free, and the port.
    A port found free may be taken before the server binds it: up to five are tried, each
    failed process ended with `stop(process)`."""
    for attempt in range(5):
        port = free_port()
        process = start(port)
        if listening(process, port):
            return process, port
        stop(process)
    raise RuntimeError("%s did not start" % name)


def server_certificate(work):
    """A self-signed certificate for 127.0.0.1 and its key, in `work`."""
    certificate, key = os.path.join(work, "server.pem"), os.path.join(work, "server.key")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                    "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                    "-keyout", key, "-out", certificate], check=True, capture_output=True)
    return certificate, key


class Vsftpd:
    """vsftpd on loopback with TLS and `settings` added to its configuration, stopped by its
    PID. It runs as the launching user, unchrooted: its "/" is the machine's."""

    def __init__(self, work, settings):
        binary = os.environ.get("FTPMAN_VSFTPD",
                                os.path.join(SOURCE, ".deps", "vsftpd", "usr", "sbin", "vsftpd"))
        if not os.access(binary, os.X_OK):
            raise unittest.SkipTest("vsftpd not found at %s (run scripts/setup)" % binary)
        self.certificate, key = server_certificate(work)
        empty = os.path.join(work, "empty")
        os.makedirs(empty)
        config = os.path.join(work, "vsftpd.conf")

        def start(port):
            with open(config, "w") as f:
                f.write("listen=YES\nlisten_address=127.0.0.1\nlisten_port=%d\nbackground=NO\n"
                        "seccomp_sandbox=NO\nrun_as_launching_user=YES\nftp_username=%s\n"
                        "anonymous_enable=YES\nlocal_enable=NO\nno_anon_password=YES\n"
                        "write_enable=NO\npasv_enable=YES\nxferlog_enable=NO\n"
                        "secure_chroot_dir=%s\nssl_enable=YES\nallow_anon_ssl=YES\n"
                        "rsa_cert_file=%s\nrsa_private_key_file=%s\n%s"
                        % (port, pwd.getpwuid(os.getuid()).pw_name, empty,
                           self.certificate, key, settings))
            return subprocess.Popen([binary, config], stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)

        self.process, self.port = start_on_free_port("vsftpd", start, Vsftpd.end)
        self.host = "127.0.0.1:%d" % self.port

    @staticmethod
    def end(process):
        process.kill()
        process.wait()

    def stop(self):
        Vsftpd.end(self.process)


class Proftpd:
    """proftpd on loopback serving `site` to anonymous sessions over TLS only (TLSRequired),
    in a mount namespace of its own (it writes to /run); stopped by its PID. Needs root."""

    def __init__(self, work, site, certificate, key):
        deps = os.path.join(SOURCE, ".deps", "proftpd")
        binary = os.path.join(deps, "usr", "sbin", "proftpd")
        modules = os.path.join(deps, "usr", "lib", "proftpd")
        if os.geteuid() != 0:
            raise unittest.SkipTest("an anonymous server that chroots needs root")
        if not os.access(binary, os.X_OK) or not os.path.isfile(modules + "/mod_tls.so"):
            raise unittest.SkipTest("proftpd and mod_tls not found in %s (run scripts/setup)"
                                    % deps)
        if subprocess.run(["/usr/bin/test", "-x", site], **NOBODY).returncode != 0:
            raise unittest.SkipTest("user 65534 cannot reach %s: give TMPDIR a folder it can "
                                    "enter" % site)
        group = grp.getgrgid(pwd.getpwnam("nobody").pw_gid).gr_name
        run = os.path.join(work, "run")
        os.makedirs(run)
        config = os.path.join(work, "proftpd.conf")

        def start(port):
            with open(config, "w") as f:
                f.write("ServerType standalone\nServerName \"ftpman test\"\nPort %d\n"
                        "DefaultAddress 127.0.0.1\nSocketBindTight on\nUseIPv6 off\n"
                        "User nobody\nGroup %s\nPidFile %s/pid\nScoreboardFile %s/scoreboard\n"
                        "SystemLog %s/system.log\nTransferLog %s/xfer.log\nControlsEngine off\n"
                        "DelayEngine off\nWtmpLog off\nUseReverseDNS off\n"
                        "RequireValidShell off\nAuthPAM off\nAuthOrder mod_auth_unix.c\n"
                        "ModulePath \"%s\"\nLoadModule mod_tls.c\nTLSEngine on\nTLSRequired on\n"
                        "TLSProtocol TLSv1.2 TLSv1.3\nTLSRSACertificateFile %s\n"
                        "TLSRSACertificateKeyFile %s\nTLSVerifyClient off\nTLSLog %s/tls.log\n"
                        "<Anonymous %s>\n  User nobody\n  Group %s\n  UserAlias anonymous nobody\n"
                        "  <Limit WRITE>\n    DenyAll\n  </Limit>\n</Anonymous>\n"
                        % (port, group, work, work, work, work, modules, certificate, key,
                           work, site, group))
            return subprocess.Popen(
                ["unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                 'mount --bind "$1" /run && shift && exec "$@"', "sh", run,
                 binary, "-n", "-q", "-c", config],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        self.process, self.port = start_on_free_port("proftpd", start, Proftpd.end)
        self.host = "127.0.0.1:%d" % self.port

    @staticmethod
    def end(process):
        process.terminate()  # the master takes its sessions with it
        process.wait()

    def stop(self):
        Proftpd.end(self.process)


class CliTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="ftpman-cli-")
        self.addCleanup(shutil.rmtree, self.work)
        self.site = os.path.join(self.work, "site")
        self.dest = os.path.join(self.work, "dest")
        for path, day in SITE.items():
            full = os.path.join(self.site, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "wb") as f:
                f.write(("remote " + path + "\n").encode() * 20)
            os.utime(full, (utc_noon(day), utc_noon(day)))

    def serve(self, faults=(), bind="127.0.0.1", root=None, log=None):
        server = Server(root or self.site, faults, bind, log)
        self.addCleanup(server.stop)
        return server

    def run_cli(self, *args, env=None, timeout=60):
        return subprocess.run([CLI, *args], capture_output=True, text=True, timeout=timeout,
                              start_new_session=True, env=env)

    def local(self, path):
        return os.path.join(self.dest, path)

    def place_local(self, path, content, mtime=None):
        full = self.local(path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(content)
        if mtime is not None:
            os.utime(full, (mtime, mtime))

    def read_local(self, path):
        return read_text(self.local(path))

    def program_for_nobody(self):
        """The program and its library, copied where the unprivileged user can run them: the
        build may lie in a folder that only its owner can enter."""
        folder = tempfile.mkdtemp(prefix="ftpman-program-")
        self.addCleanup(shutil.rmtree, folder)
        os.chmod(folder, 0o755)
        program = shutil.copy(CLI, os.path.join(folder, "ftpman"))
        shutil.copy(LIBRARY, os.path.join(folder, os.path.basename(LIBRARY)))
        if subprocess.run(["/usr/bin/test", "-x", program], **NOBODY).returncode != 0:
            self.skipTest("user 65534 cannot reach %s: give TMPDIR a folder it can enter" % folder)
        return program

    def assertClosing(self, run, code, name):
        last = run.stdout.splitlines()[-1] if run.stdout else ""
        self.assertTrue(last.startswith("result %d %s: " % (code, name)), run.stdout + run.stderr)


class Usage(CliTest):
    def test_usage_errors_exit_2_with_a_hint(self):
        for args in ([], ["get", "h"], ["get", "--folders", "week", "h", "d"], ["copy"],
                     ["open", "ftp://h/scans"], ["open", "h", "--yes"],
                     ["get", "--from", "/a", "ftp://h/b/", "d"], ["get", "ftp://h/a%2", "d"],
                     ["get", "--include", "", "h", "d"]):
            run = self.run_cli(*args)
            self.assertEqual(run.returncode, 2, args)
            self.assertIn("Try 'ftpman --help'.", run.stderr, args)
            self.assertEqual(run.stdout, "", args)

    def test_a_refused_password_is_never_printed(self):
        # Usage errors often end up in logs: the message names the mistake
        # without the secret.
        for args, says in ((["get", "ftp://alice:s3cr3t@127.0.0.1/", self.dest],
                            "'ftp://alice:***@127.0.0.1/' holds a password"),
                           (["get", "--folders", "alice:s3cr3t@127.0.0.1", self.dest],
                            "--folders takes tree, month, day, not 'alice:***@127.0.0.1'")):
            run = self.run_cli(*args)
            self.assertEqual(run.returncode, 2, args)
            self.assertIn(says, run.stderr, args)
            self.assertNotIn("s3cr3t", run.stdout + run.stderr, args)

    def test_help_shows_every_option_with_an_example(self):
        run = self.run_cli("--help")
        self.assertEqual(run.returncode, 0)
        for option in ("--folders", "--today", "--types", "--mask", "--overwrite", "--yes", "--from",
                       "--include", "--exclude", "--dry-run", "--report",
                       "--quiet"):
            self.assertRegex(run.stdout, r"ftpman get [^\n]*%s" % option)
        self.assertIn("ftpman open HOST", run.stdout)
        self.assertIn("Exit status", run.stdout)
        self.assertEqual(self.run_cli("get", "--help").stdout, run.stdout)

    def test_version(self):
        run = self.run_cli("--version")
        self.assertEqual(run.returncode, 0)
        self.assertRegex(run.stdout, r"^ftpman \d+\.\d+\.\d+\n$")

    def test_a_library_that_cannot_be_loaded_is_reported(self):
        env = dict(os.environ, FTPMAN_LIBRARY=os.path.join(self.work, "missing.so"))
        run = self.run_cli("get", "127.0.0.1:1", self.dest, env=env)
        self.assertEqual(run.returncode, 3)
        self.assertIn("cannot load the ftpman library", run.stderr)
        self.assertIn("missing.so", run.stderr)


class Get(CliTest):
    def test_tree_with_notification_lines_and_file_times(self):
        server = self.serve()
        run = self.run_cli("get", server.host, self.dest)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertEqual(files_below(self.dest), set(SITE))
        for path, day in SITE.items():
            self.assertEqual(int(os.stat(self.local(path)).st_mtime), utc_noon(day), path)
        lines = run.stdout.splitlines()
        self.assertEqual(lines[:2], ["started", "connected"])
        progress = [int(re.fullmatch(r"progress (\d+)%", l).group(1)) for l in lines[2:-2]]
        self.assertEqual(len(progress), len(SITE))
        self.assertEqual(progress, sorted(progress))
        self.assertEqual(progress[-1], 100)
        self.assertEqual(lines[-2:], ["finished", "result 0 ResultOk: The operation succeeded. "
                                                  "Copied 8 of 8 files."])
        self.assertEqual(run.stderr, "")

    def test_progress_lines_count_the_bytes(self):
        # Seven small files, then one that holds nearly all the bytes: by
        # files the lines would say 87% before the big one came.
        site = os.path.join(self.work, "big-last")
        fill_site(site, {"a%d.txt" % n: b"s" * 100 for n in range(7)})
        fill_site(site, {"z.bin": b"b" * (4 << 20)})
        server = self.serve(root=site)
        run = self.run_cli("get", "--connections", "1", server.host, self.dest)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        progress = [int(m.group(1)) for m in re.finditer(r"^progress (\d+)%$", run.stdout, re.M)]
        self.assertEqual(len(progress), 8, run.stdout)
        self.assertEqual(progress, sorted(progress))
        self.assertLess(progress[-2], 5, run.stdout)
        self.assertEqual(progress[-1], 100)

    def test_an_ftp_address_is_taken(self):
        server = self.serve()
        run = self.run_cli("get", "--quiet", "ftp://%s/" % server.host, self.dest)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertEqual(files_below(self.dest), set(SITE))

    @unittest.skipUnless(ipv6_loopback(), "no IPv6 loopback")
    def test_ipv6_host(self):
        server = self.serve(bind="::1")
        run = self.run_cli("get", "--quiet", server.host, self.dest)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertEqual(files_below(self.dest), set(SITE))

    def test_date_folders_group_files_by_their_dates(self):
        server = self.serve()
        day_of = {os.path.basename(path): day for path, day in SITE.items()}
        for mode, key in (("day", lambda d: d), ("month", lambda d: d[:7])):
            dest = os.path.join(self.work, mode)
            run = self.run_cli("get", "--quiet", "--folders", mode, server.host, dest)
            self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
            placed = files_below(dest)
            self.assertEqual(sorted(os.path.basename(p) for p in placed), sorted(day_of), mode)
            folders = {}
            for path in placed:
                folder, name = os.path.split(path)
                self.assertNotIn(os.sep, folder, path)  # one level of date folders
                folders.setdefault(folder, set()).add(key(day_of[name]))
            # Each folder holds one date, and each date has one folder.
            self.assertTrue(all(len(dates) == 1 for dates in folders.values()), folders)
            self.assertEqual(len(folders), len({key(d) for d in SITE.values()}), mode)

    def test_today_puts_the_tree_in_one_folder(self):
        server = self.serve()
        run = self.run_cli("get", "--quiet", "--today", server.host, self.dest)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        (today,) = os.listdir(self.dest)
        self.assertEqual(files_below(os.path.join(self.dest, today)), set(SITE))

    def test_a_start_folder_and_patterns(self):
        log = os.path.join(self.work, "commands.log")
        server = self.serve(log=log)
        scans = {p[len("scans/"):] for p in SITE if p.startswith("scans/")}
        cases = [
            (["ftp://%s/scans/" % server.host], scans, None),
            (["--from", "/scans", server.host], scans, None),
            (["--from", "scans/2026", server.host],
             {p[len("2026/"):] for p in scans if p.startswith("2026/")}, None),
            (["--exclude", "photos/", "--include", "*.pdf", server.host],
             {p for p in SITE if p.endswith(".pdf")}, "/photos"),
            (["--include", "/photos/old/**", "--exclude", "/photos/**", "--include", "**",
              "--types", "bmp,jpg,pdf", server.host],
             {p for p in SITE if p.endswith((".bmp", ".pdf"))}, None),
        ]
        for number, (options, expected, never_listed) in enumerate(cases):
            dest = os.path.join(self.work, "folder%d" % number)
            open(log, "w").close()
            run = self.run_cli("get", "--quiet", *options, dest)
            self.assertEqual(run.returncode, 0, (options, run.stdout, run.stderr))
            self.assertEqual(files_below(dest) if os.path.isdir(dest) else set(), expected,
                             options)
            if never_listed:
                # Each folder is listed in it: the CWD names it.
                with open(log) as lines:
                    listed = [line.split(None, 2)[2].rstrip("\n") for line in lines
                              if len(line.split()) > 2 and line.split()[1] == "CWD"]
                self.assertTrue(listed, "the log shows the listings")
                self.assertNotIn(never_listed, listed, options)
        run = self.run_cli("get", "ftp://%s/no/such/" % server.host, self.dest)
        self.assertEqual(run.returncode, 3)
        self.assertEqual(run.stdout.splitlines()[-1],
                         "result -103 ResultListingError: The folder /no/such could not be "
                         "listed: the server refused the request (error 12003): "
                         "550 No such file or directory.")

    def test_a_start_folder_is_taken_as_written(self):
        site_files = {"star/near.txt": b"near\n", "star*/far.txt": b"far\n",
                      "data?/q.txt": b"q\n"}
        site = os.path.join(self.work, "literal")
        fill_site(site, site_files)
        server = self.serve(root=site)
        cases = [
            (["--from", "/star*", server.host], {"far.txt"}),
            (["--from", "/star*/", server.host], {"far.txt"}),
            (["ftp://%s/star%%2A/" % server.host], {"far.txt"}),
            (["--from", "/data?", server.host], {"q.txt"}),
            (["--from", "/star", server.host], {"near.txt"}),
        ]
        for number, (options, expected) in enumerate(cases):
            dest = os.path.join(self.work, "folder%d" % number)
            run = self.run_cli("get", "--quiet", *options, dest)
            self.assertEqual(run.returncode, 0, (options, run.stdout, run.stderr))
            self.assertEqual(files_below(dest), expected, options)

    def test_type_filters(self):
        server = self.serve()
        cases = [
            (["--types", "png,pdf"], {p for p in SITE if p.endswith((".png", ".pdf"))}),
            (["--types", "TIF"], {"scans/2026/02/page-0203.tif"}),
            (["--mask", "0x001"], {"photos/old/bridge.bmp"}),
            (["--mask", "4", "--types", "png"], {"photos/harbour.jpg", "photos/garden.png"}),
            (["--mask", "0"], set()),
        ]
        for number, (options, expected) in enumerate(cases):
            dest = os.path.join(self.work, "filtered%d" % number)
            run = self.run_cli("get", "--quiet", *options, server.host, dest)
            self.assertEqual(run.returncode, 0, (options, run.stdout, run.stderr))
            self.assertEqual(files_below(dest) if os.path.isdir(dest) else set(), expected,
                             options)

    def test_quiet_prints_nothing_for_result_0(self):
        server = self.serve()
        run = self.run_cli("get", "--quiet", server.host, self.dest)
        self.assertEqual((run.returncode, run.stdout, run.stderr), (0, "", ""))


def remote_bytes(path):
    return ("remote " + path + "\n").encode(errors="surrogateescape") * 20


def fill_site(root, files):
    """`files`: path to content; paths may carry raw bytes as surrogates."""
    for path, content in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(content)


def tree_of(folder):
    """Every file below `folder` with its content; every entry's relative path."""
    files, entries = {}, set()
    for top, dirs, names in os.walk(folder):
        for name in dirs + names:
            entries.add(os.path.relpath(os.path.join(top, name), folder))
        for name in names:
            with open(os.path.join(top, name), "rb") as f:
                files[os.path.relpath(os.path.join(top, name), folder)] = f.read()
    return files, entries


def site_with(changes):
    """SITE's files, with some contents changed."""
    site = {p: remote_bytes(p) for p in SITE}
    site.update(changes)
    return site


# A first file that takes seconds to come, for a signal in the middle of it.
SLOW_FIRST = site_with({"notes/readme.txt": b"r" * 65536})


def long_names():
    return {("%s" % letter) * (length - 4) + ".jpg": remote_bytes(letter)
            for letter, length in zip("vwxyz", range(251, 256))}


CONTROL_NAMES = {
    "esc\x1bc.txt": b"resets the terminal",
    "csi\u009b2J.txt": b"clears the screen",
    "back\x08\x08\x08\x08fake.txt": b"backspaces",
    "latin\udc9b.txt": b"a raw CSI byte, not UTF-8",
    "del\x7f.txt": b"a DEL",
    "bidi\u202etxt.exe": b"reads backwards",
}
BAD_HOST = (r"ftpman: '{host}' is not a host: give a name or an address, with a port from 1 to "
            r"65535 after a colon if it is not 21 \(name:port, \[v6-address\]:port\)")
CANCELLING = r"ftpman: cancelling; press Ctrl-C again to leave at once"

# Each row: the site (None: SITE), the server's faults, how the job runs, the
# exit status, the stderr lines (patterns, in order; DEST for the destination),
# the last stdout line, and what DEST holds afterwards (None: the whole site;
# a set: the site less those paths).
ACCOUNTING = [
    dict(name="a RETR refused in the middle", faults=["refuse-retr=harbour.jpg"], exit=3,
         stderr=[r"ftpman: could not fetch /photos/harbour\.jpg: the server refused the request "
                 r"\(error 12003\): 550 harbour\.jpg: permission denied by the test server\."],
         closing=r"result 0 ResultOk: 1 of 8 files was not copied \(named above\)\. Copied 7 of 8 files\.",
         dest={"photos/harbour.jpg"}),
    dict(name="a transfer aborted with 426 in the middle", faults=["abort=garden.png"],
         site=site_with({"photos/garden.png": b"g" * (1 << 20)}), exit=3,
         stderr=[r"ftpman: could not fetch /photos/garden\.png: the server refused the request "
                 r"\(error 12003\): 426 Transfer aborted by the test server\."],
         closing=r"result 0 ResultOk: .* Copied 7 of 8 files\.", dest={"photos/garden.png"}),
    dict(name="a short transfer", faults=["short=readme.txt:100"], exit=3,
         stderr=[r"ftpman: could not fetch /notes/readme\.txt: the transfer ended after 100 of "
                 r"480 bytes"],
         closing=r"result 0 ResultOk: .* Copied 7 of 8 files\.",
         dest={"notes/readme.txt"}),
    dict(name="a garbled reply to a fetch", faults=["garble-retr=bridge.bmp"], exit=3,
         stderr=[r"ftpman: could not fetch /photos/old/bridge\.bmp: the server's reply could "
                 r"not be understood \(error 12152\)"],
         closing=r"result 0 ResultOk: .* Copied 7 of 8 files\.", dest={"photos/old/bridge.bmp"}),
    dict(name="MLSD offered, then refused", faults=["refuse-mlsd"], exit=0, stderr=[],
         closing=r"result 0 ResultOk: The operation succeeded\. Copied 8 of 8 files\."),
    dict(name="names of 251 to 255 bytes", site=long_names(), exit=0, stderr=[],
         closing=r"result 0 ResultOk: .* Copied 5 of 5 files\."),
    dict(name="control characters in names", site=CONTROL_NAMES, faults=["refuse-retr=esc\x1bc.txt"],
         setup="folder-in-the-way", exit=3,
         stderr=[r"ftpman: could not place DEST/bidi\\u202etxt\.exe: a folder of that name is in "
                 r"the way: Is a directory",
                 r"ftpman: could not fetch /esc\\x1bc\.txt: the server refused the request "
                 r"\(error 12003\): 550 esc\\x1bc\.txt: permission denied by the test server\."],
         closing=r"result 0 ResultOk: .* Copied 4 of 6 files\.",
         dest={"esc\x1bc.txt", "bidi\u202etxt.exe"}),
    dict(name="DEST ending in ?", dest_name="dest?", exit=0, stderr=[],
         closing=r"result 0 ResultOk: .* Copied 8 of 8 files\."),
    dict(name="DEST that is ? alone", dest_name="?", cwd=True, exit=0, stderr=[],
         closing=r"result 0 ResultOk: .* Copied 8 of 8 files\."),
    dict(name="SIGTERM mid-file", how="sigterm", site=SLOW_FIRST, exit=1, stderr=[CANCELLING],
         closing=r"result 1 ResultCancelled: .*", dest=set(SITE)),
    dict(name="SIGHUP mid-file", how="sighup", site=SLOW_FIRST, exit=1, stderr=[CANCELLING],
         closing=r"result 1 ResultCancelled: .*", dest=set(SITE)),
    dict(name="a second Ctrl-C mid-file", how="second-sigint", site=SLOW_FIRST,
         exit=-signal.SIGINT, stderr=[CANCELLING], closing=None, dest=set(SITE)),
    dict(name="a folder link of another user in DEST", how="nobody", setup="links", exit=3,
         stderr=[r"ftpman: could not place DEST/photos/%s: the folder link DEST/photos belongs "
                 r"to another user and is not followed" % re.escape(name)
                 for name in ("garden.png", "harbour.jpg", "old/bridge.bmp")],
         closing=r"result 0 ResultOk: .* Copied 5 of 8 files\.",
         dest={p for p in SITE if not p.startswith("notes/")}),
] + [
    dict(name="bad port in " + host, host=host, exit=2,
         stderr=[BAD_HOST.format(host=re.escape(host)), r"Try 'ftpman --help'\."], closing=None,
         dest=set(SITE), no_dest=True)
    for host in ("127.0.0.1:0", "127.0.0.1:65536", "127.0.0.1:abc", "[::1", "host:")
]


class Accounting(CliTest):
    """Every file accounted for: each row end to end through the program."""

    def run_row(self, row, dest):
        site = os.path.join(self.work, "row-site")
        fill_site(site, row.get("site") or {p: remote_bytes(p) for p in SITE})
        faults = list(row.get("faults", []))
        signalled = row.get("how") in ("sigterm", "sighup", "second-sigint")
        if signalled:
            faults.append("throttle=16384")
        # The log shows when a fetch began (and cannot take every name).
        log = os.path.join(self.work, "server.log") if signalled else None
        server = self.serve(faults=faults, root=site, log=log)
        host = row.get("host", server.host)
        tmp = os.path.join(self.work, "tmp")
        os.makedirs(tmp)
        env = dict(os.environ, TMPDIR=tmp)
        command = [CLI, "get", "--yes", host, dest]
        user = {}
        if row.get("how") == "nobody":
            command[0] = self.program_for_nobody()
            user = NOBODY
            os.chown(tmp, 65534, 65534)
        job = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               start_new_session=True, env=env,
                               cwd=self.work if row.get("cwd") else None, **user)
        self.addCleanup(lambda: job.poll() is None and job.kill())
        if signalled:
            self.wait_for_fetch(log)
            first = signal.SIGTERM if row["how"] == "sigterm" else (
                signal.SIGHUP if row["how"] == "sighup" else signal.SIGINT)
            job.send_signal(first)
            if row["how"] == "second-sigint":
                said = job.stderr.readline()
                self.assertIn(b"cancelling", said)
                job.send_signal(signal.SIGINT)
        out, err = job.communicate(timeout=60)
        if row.get("how") == "second-sigint":
            err = said + err
        server.stop()
        decode = lambda b: b.decode("utf-8", errors="surrogateescape")
        return job.returncode, decode(out), decode(err), tmp

    def without_kept_parts(self, files, entries, site, case):
        """A cancelled run keeps its parts in .ftpman-parts for the next: each one the start
        of a file of the site, beside its record. The rest of DEST as it stands."""
        for path, content in files.items():
            if path.startswith(".ftpman-parts/") and not path.endswith(".info"):
                self.assertTrue(any(whole.startswith(content) for whole in site.values()),
                                case)
        return ({p: c for p, c in files.items() if not p.startswith(".ftpman-parts")},
                {e for e in entries if not e.startswith(".ftpman-parts")})

    def wait_for_fetch(self, log):
        deadline = time.time() + 30
        while time.time() < deadline:
            if os.path.exists(log) and " RETR " in read_text(log):
                time.sleep(0.2)  # in the middle of it
                return
            time.sleep(0.02)
        self.fail("no fetch began")

    def prepare(self, row, dest):
        if row.get("setup") == "folder-in-the-way":
            os.makedirs(os.path.join(dest, "bidi\u202etxt.exe", "inside"))
        if row.get("setup") == "links":
            if os.geteuid() != 0:
                self.skipTest("links of another user need root to make")
            os.chmod(self.work, 0o755)
            elsewhere, mine = (os.path.join(self.work, n) for n in ("elsewhere", "mine"))
            for folder in (dest, elsewhere, mine):
                os.makedirs(folder)
                os.chown(folder, 65534, 65534)
            os.symlink(elsewhere, os.path.join(dest, "photos"))
            os.lchown(os.path.join(dest, "photos"), 4321, 4321)  # planted by someone else
            os.symlink(mine, os.path.join(dest, "scans"))
            os.lchown(os.path.join(dest, "scans"), 65534, 65534)  # the user's own

    def test_every_file_is_accounted_for(self):
        for row in ACCOUNTING:
            with self.subTest(row["name"]):
                self.work = tempfile.mkdtemp(prefix="ftpman-row-")
                self.addCleanup(shutil.rmtree, self.work)
                dest = os.path.join(self.work, row.get("dest_name", "dest"))
                self.prepare(row, dest)
                before = set(os.listdir(self.work))
                code, out, err, tmp = self.run_row(row, row.get("dest_name", "dest")
                                                   if row.get("cwd") else dest)
                case = (row["name"], code, out, err)
                self.assertEqual(code, row["exit"], case)
                expected = [line.replace("DEST", re.escape(dest)) for line in row["stderr"]]
                lines = err.splitlines()
                self.assertEqual(len(lines), len(expected), case)
                for line, pattern in zip(lines, expected):
                    self.assertRegex(line, "^" + pattern + "$", case)
                if row.get("closing"):
                    self.assertRegex(out.splitlines()[-1], "^" + row["closing"] + "$", case)
                # Nothing raw reaches the terminal; names on disk stay exact.
                self.assertIsNone(re.search("[\x00-\x09\x0b-\x1f\x7f-\x9f\u202a-\u202e\udc80-\udcff]",
                                            out + err), case)
                self.assertEqual(os.listdir(tmp), [], "TMPDIR was used")
                self.check_dest(row, dest, before, case)

    def check_dest(self, row, dest, before, case):
        if row.get("no_dest"):
            self.assertFalse(os.path.exists(dest), "DEST was touched")
            return
        site = row.get("site") or {p: remote_bytes(p) for p in SITE}
        kept = row.get("dest") or set()
        expected = {p: c for p, c in site.items() if p not in kept}
        files, entries = tree_of(dest)
        if row.get("setup") == "links":
            # The user's own link was followed, the other one's not.
            self.assertEqual(tree_of(os.path.join(self.work, "elsewhere"))[0], {}, case)
            mine = tree_of(os.path.join(self.work, "mine"))[0]
            self.assertEqual(mine, {p[len("scans/"):]: c for p, c in site.items()
                                    if p.startswith("scans/")}, case)
            expected = {p: c for p, c in expected.items() if p.startswith("notes/")}
            files = {p: c for p, c in files.items() if p.startswith("notes/")}
        if row.get("how") in ("sigterm", "sighup", "second-sigint"):
            files, entries = self.without_kept_parts(files, entries, site, case)
        self.assertEqual(files, expected, case)
        self.assertFalse([e for e in entries if ".ftpman" in e], case)
        if row.get("dest_name"):
            # Exactly the folder that was named, nothing beside it.
            self.assertEqual(set(os.listdir(self.work)) - before,
                             {"row-site", "tmp"} | ({row["dest_name"]} - before),
                             case)



class Overwrite(CliTest):
    """Existing local files; without a terminal a question is answered no."""

    def test_modes(self):
        server = self.serve()
        old, new = utc_noon("2020-01-01"), time.time() + 3600
        garden, harbour = "photos/garden.png", "photos/harbour.jpg"
        remote_garden = read_text(os.path.join(self.site, garden))
        remote_harbour = read_text(os.path.join(self.site, harbour))
        cases = [
            # options, (garden afterwards, harbour afterwards)
            ([], ("garden", "harbour")),
            (["--yes"], (remote_garden, remote_harbour)),
            (["--overwrite", "always"], (remote_garden, remote_harbour)),
            (["--overwrite", "newer", "--yes"], (remote_garden, "harbour")),
            # Without a terminal "newer" replaces what is newer: a scheduled run keeps up.
            (["--overwrite", "newer"], (remote_garden, "harbour")),
        ]
        # Of the listed sizes: under "newer" only the time then decides.
        local_garden, local_harbour = "g" * len(remote_garden), "h" * len(remote_harbour)
        for options, (want_garden, want_harbour) in cases:
            self.place_local(garden, local_garden, old)
            self.place_local(harbour, local_harbour, new)
            run = self.run_cli("get", "--types", "png,jpg", *options, server.host, self.dest)
            self.assertEqual(run.returncode, 0, (options, run.stdout, run.stderr))
            mine = {"garden": local_garden, "harbour": local_harbour}
            self.assertEqual(self.read_local(garden), mine.get(want_garden, want_garden), options)
            self.assertEqual(self.read_local(harbour), mine.get(want_harbour, want_harbour),
                             options)

    def test_without_a_terminal_ask_keeps_and_says_how_many(self):
        server = self.serve()
        for path in ("photos/garden.png", "photos/harbour.jpg"):
            self.place_local(path, "mine", utc_noon("2020-01-01"))
        run = self.run_cli("get", "--types", "png,jpg", server.host, self.dest)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertEqual(run.stdout.splitlines()[-1],
                         "result 0 ResultOk: 2 of 2 files were kept as they stood, as answered. "
                         "Copied 0 of 2 files.")
        self.assertEqual(self.read_local("photos/garden.png"), "mine")

    def test_a_file_that_cannot_be_placed_exits_3(self):
        server = self.serve()
        os.makedirs(self.local("photos/garden.png/in-the-way"))
        run = self.run_cli("get", "--yes", "--quiet", server.host, self.dest)
        self.assertEqual(run.returncode, 3, run.stdout + run.stderr)
        self.assertRegex(run.stderr, r"could not place \S*photos/garden.png: ")
        self.assertEqual(run.stdout.splitlines()[-1],
                         "result 0 ResultOk: 1 of 8 files was not copied (named above). Copied 7 of 8 files.")
        self.assertTrue(os.path.isfile(self.local("photos/harbour.jpg")))


# Names a site holds that a listing pattern or another system would trip on:
# every one of them is a file like any other here.
ODD_NAMES = {p: remote_bytes(p) for p in (
    "Invoice, March.pdf", "A+B.pdf", "x=1.pdf", "Wow!.jpg", "10:30 meeting.txt", "-dash.pdf",
    "[a].pdf", "semi;colon*?.txt", "<angle>|pipe.txt", "back\\slash.txt", ".hidden",
    "Clients, 2024/report.pdf", "Clients, 2024/[q1] *.pdf", "-drafts/one.txt",
    "-drafts/-r f/two.txt", ".config/settings.ini")}
ODD_EMPTY = ("empty", "Clients, 2024/nothing here", "-drafts/-r f/void")


class Names(CliTest):
    """Every name a site lists reaches the mirror or is named; 1 and 8 connections, on the
    test server and on vsftpd."""

    def servers(self):
        site = tempfile.mkdtemp(prefix="ftpman-names-")
        self.addCleanup(shutil.rmtree, site)
        os.chmod(site, 0o755)
        fill_site(site, ODD_NAMES)
        for folder in ODD_EMPTY:
            os.makedirs(os.path.join(site, folder), exist_ok=True)
        yield "ftpd.py", self.serve(root=site), [], {}
        folder = tempfile.mkdtemp(prefix="ftpman-vsftpd-")
        self.addCleanup(shutil.rmtree, folder)
        try:
            # Its LIST shows names that begin with "." only when told to.
            server = Vsftpd(folder, "force_dot_files=YES\n")
        except unittest.SkipTest as skipped:
            print("vsftpd rows skipped: %s" % skipped, file=sys.stderr)
            return
        self.addCleanup(server.stop)
        yield "vsftpd", server, ["--from", site], dict(FTPMAN_CA_FILE=server.certificate)

    def rows(self):
        for label, server, where, env in self.servers():
            for connections in ("1", "8"):
                yield ("%s, %s connection(s)" % (label, connections), server,
                       where + ["--connections", connections], dict(os.environ, **env))

    def test_every_name_is_copied_and_empty_folders_are_made(self):
        for label, server, options, env in self.rows():
            with self.subTest(label):
                dest = tempfile.mkdtemp(prefix="ftpman-dest-")
                self.addCleanup(shutil.rmtree, dest)
                run = self.run_cli("get", *options, server.host, dest, env=env)
                case = (label, run.stdout, run.stderr)
                self.assertEqual(run.returncode, 0, case)
                self.assertEqual(run.stderr, "", case)
                n = len(ODD_NAMES)
                self.assertEqual(run.stdout.splitlines()[-1],
                                 "result 0 ResultOk: The operation succeeded. Copied %d of %d "
                                 "files." % (n, n), case)
                files, entries = tree_of(dest)
                self.assertEqual(files, ODD_NAMES, case)
                for folder in ODD_EMPTY:
                    self.assertTrue(os.path.isdir(os.path.join(dest, folder)), (folder, case))

                # Names that begin with "." go only when patterns say so: files and folders.
                dotless = tempfile.mkdtemp(prefix="ftpman-dest-")
                self.addCleanup(shutil.rmtree, dotless)
                run = self.run_cli("get", "--exclude", ".*", "--exclude", ".*/", *options,
                                   server.host, dotless,
                                   env=env)
                self.assertEqual(run.returncode, 0, case)
                self.assertEqual(tree_of(dotless)[0],
                                 {p: c for p, c in ODD_NAMES.items()
                                  if not any(part.startswith(".") for part in p.split("/"))},
                                 case)

                # A dry run names them all, and makes no folder.
                fresh = os.path.join(self.work, "fresh")
                run = self.run_cli("get", "--dry-run", *options, server.host, fresh, env=env)
                self.assertEqual(run.returncode, 0, case)
                self.assertIn("would fetch %d files" % n, run.stdout, case)
                for path in ODD_NAMES:
                    shown = os.path.join(fresh, path).replace("\\", "\\\\")
                    self.assertIn(" to %s (" % shown, run.stdout, case)
                self.assertFalse(os.path.exists(fresh), case)

    def test_without_a_terminal_the_files_there_are_kept_unfetched(self):
        for label, server, options, env in self.rows():
            with self.subTest(label):
                dest = tempfile.mkdtemp(prefix="ftpman-dest-")
                self.addCleanup(shutil.rmtree, dest)
                first = self.run_cli("get", *options, server.host, dest, env=env)
                self.assertEqual(first.returncode, 0, (label, first.stdout, first.stderr))
                report = os.path.join(dest, "..", os.path.basename(dest) + ".json")
                self.addCleanup(lambda: os.path.exists(report) and os.remove(report))
                again = self.run_cli("get", "--trace", "--report", report, *options,
                                     server.host, dest, env=env)
                case = (label, again.stdout, again.stderr)
                self.assertEqual(again.returncode, 0, case)
                self.assertNotIn("RETR", again.stderr, case)
                n = len(ODD_NAMES)
                self.assertEqual(again.stdout.splitlines()[-1],
                                 "result 0 ResultOk: %d of %d files were kept as they stood, "
                                 "as answered. Copied 0 of %d files." % (n, n, n), case)
                files, summary = parse_report(read_text(report))
                self.assertEqual(summary["counts"]["kept"], n, case)
                self.assertEqual(tree_of(dest)[0], ODD_NAMES, case)

    def test_newer_replaces_a_copy_of_another_size(self):
        # A file that grew on the server within the minute its listing shows.
        for label, server, options, env in self.rows():
            with self.subTest(label):
                dest = tempfile.mkdtemp(prefix="ftpman-dest-")
                self.addCleanup(shutil.rmtree, dest)
                stale = os.path.join(dest, "A+B.pdf")
                with open(stale, "wb") as f:
                    f.write(b"short")
                later = time.time() + 3600
                os.utime(stale, (later, later))
                dry = self.run_cli("get", "--dry-run", "--overwrite", "newer", "--yes", *options,
                                   server.host, dest, env=env)
                self.assertIn("would replace %s with " % stale, dry.stdout, (label, dry.stdout))
                run = self.run_cli("get", "--overwrite", "newer", "--yes", *options, server.host,
                                   dest, env=env)
                self.assertEqual(run.returncode, 0, (label, run.stdout, run.stderr))
                self.assertEqual(read_bytes(stale), ODD_NAMES["A+B.pdf"], label)


def snapshot(folder):
    """Every entry at and below `folder`: kind, mode, size, time to the nanosecond and a file's
    bytes, so that a file made and removed again shows too (its folder's time changes)."""
    entries = {}
    if not os.path.lexists(folder):
        return entries
    for top, dirs, names in os.walk(folder):
        for path in [top] + [os.path.join(top, n) for n in dirs + names]:
            st = os.lstat(path)
            content = None
            if os.path.isfile(path) and not os.path.islink(path):
                with open(path, "rb") as f:
                    content = f.read()
            entries[os.path.relpath(path, folder)] = (st.st_mode, st.st_size, st.st_mtime_ns,
                                                      content)
    return entries


def parse_report(text):
    """The report's file records and its summary; every line must be one JSON object."""
    records = [json.loads(line) for line in text.splitlines()]
    assert records and records[-1]["type"] == "summary", text
    files = records[:-1]
    assert all(r["type"] == "file" for r in files), text
    return files, records[-1]


OUTCOMES = ("copied", "not_fetched", "not_placed", "kept", "not_reached", "would_fetch",
            "would_replace", "would_ask", "not_listed")


class DryRunAndReport(CliTest):
    """--dry-run writes nothing; --report's lines parse and add up."""

    def assertAddsUp(self, files, summary, case):
        counts = {word: sum(1 for f in files if f["outcome"] == word) for word in OUTCOMES}
        self.assertEqual(summary["counts"], counts, case)
        self.assertEqual(summary["files"], len(files), case)
        self.assertEqual(summary["bytes"], sum(f["bytes"] for f in files), case)
        self.assertEqual(summary["bytes_by_outcome"],
                         {w: sum(f["bytes"] for f in files if f["outcome"] == w) for w in OUTCOMES},
                         case)

    def test_a_dry_run_says_what_would_happen_and_writes_nothing(self):
        log = os.path.join(self.work, "server.log")
        server = self.serve(log=log)
        old, new = utc_noon("2020-01-01"), time.time() + 3600
        garden, harbour = "photos/garden.png", "photos/harbour.jpg"
        every = {p: "would_fetch" for p in SITE}
        pdfs = {p: "would_fetch" for p in SITE if p.endswith(".pdf") and "/2025/" not in p}
        rows = [
            # name, options, local files (path: time), DEST below the area, outcomes by path
            ("a tree into a DEST that does not exist", [], {}, "missing/dest", every),
            ("month folders into an empty DEST", ["--folders", "month"], {}, "dest", every),
            ("day folders, PDF only, a folder excluded",
             ["--folders", "day", "--types", "pdf", "--exclude", "/scans/2025/"], {}, "dest", pdfs),
            ("always: the files there would be replaced", ["--overwrite", "always"],
             {garden: old, harbour: new}, "dest",
             dict(every, **{garden: "would_replace", harbour: "would_replace"})),
            ("ask: the files there would be asked about", ["--connections", "1"],
             {garden: old, harbour: new}, "dest",
             dict(every, **{garden: "would_ask", harbour: "would_ask"})),
            ("ask with --yes: the files there would be replaced", ["--yes"],
             {garden: old, harbour: new}, "dest",
             dict(every, **{garden: "would_ask", harbour: "would_ask"})),
            ("newer: a current copy is left out, an older one asked about",
             ["--overwrite", "newer"], {garden: old, harbour: new}, "dest",
             {p: o for p, o in dict(every, **{garden: "would_ask"}).items() if p != harbour}),
        ]
        for name, options, local, below, outcomes in rows:
            with self.subTest(name):
                area = tempfile.mkdtemp(prefix="area-", dir=self.work)
                dest = os.path.join(area, below)
                if below == "dest":
                    os.makedirs(dest)  # there, but not the folders below it
                for path, mtime in local.items():
                    full = os.path.join(dest, path)
                    os.makedirs(os.path.dirname(full), exist_ok=True)
                    # Of the listed size: a copy of another size is never current.
                    with open(full, "wb") as f:
                        f.write(b"l" * len(remote_bytes(path)))
                    os.utime(full, (mtime, mtime))
                report = os.path.join(self.work, "report.json")
                before = snapshot(area)
                open(log, "w").close()
                run = self.run_cli("get", "--dry-run", "--report", report, *options, server.host,
                                   dest)
                case = (name, run.stdout, run.stderr)
                self.assertEqual(run.returncode, 0, case)
                self.assertEqual(snapshot(area), before, case)
                self.assertNotIn(" RETR ", read_text(log), case)

                files, summary = parse_report(read_text(report))
                self.assertTrue(summary["dry_run"], case)
                self.assertEqual((summary["result"], summary["name"]), (0, "ResultOk"), case)
                self.assertAddsUp(files, summary, case)
                self.assertEqual({f["remote"][1:]: f["outcome"] for f in files}, outcomes, case)
                lines = run.stdout.splitlines()
                for f in files:
                    self.assertEqual(f["bytes"], os.path.getsize(os.path.join(self.site,
                                                                              f["remote"][1:])))
                    self.assertTrue(f["local"].startswith(dest + "/"), f)
                    if "--folders" not in options:
                        self.assertEqual(f["local"], os.path.join(dest, f["remote"][1:]))
                    said = {"would_fetch": "would fetch {remote} to {local} ({bytes} bytes)",
                            "would_replace": "would replace {local} with {remote} ({bytes} bytes)",
                            "would_ask": "would replace {local} with {remote} ({bytes} "
                                         "bytes), --yes answering" if "--yes" in options else
                                         "would ask before replacing {local} with {remote} "
                                         "({bytes} bytes)"}[f["outcome"]]
                    self.assertIn(said.format(**f), lines, case)
                if "--folders" in options:
                    folders = {os.path.dirname(os.path.relpath(f["local"], dest)) for f in files}
                    self.assertTrue(all(folder and os.sep not in folder for folder in folders),
                                    folders)
                fetched = [f for f in files if f["outcome"] in ("would_fetch", "would_replace")]
                asked = [f for f in files if f["outcome"] == "would_ask"]
                self.assertEqual(lines[-2],
                                 "would fetch %d files (%d bytes), %d of them in place of a file "
                                 "there; %d would be asked about (%d bytes)%s; nothing was "
                                 "written"
                                 % (len(fetched), sum(f["bytes"] for f in fetched),
                                    summary["counts"]["would_replace"], len(asked),
                                    sum(f["bytes"] for f in asked),
                                    ", --yes answering yes" if "--yes" in options else ""), case)
                self.assertEqual(lines[-1], "result 0 ResultOk: The operation succeeded.", case)
                self.assertEqual(run.stderr, "", case)

    def test_the_report_parses_adds_up_and_agrees_with_the_tally(self):
        harbour = "photos/harbour.jpg"
        rows = [
            # name, site, faults, options, what DEST holds first, exit
            ("every file copied", None, [], ["--yes"], None, 0),
            ("a fetch the server refuses", None, ["refuse-retr=harbour.jpg"], ["--yes"], None, 3),
            ("a folder in the way", None, [], ["--yes"], "folder", 3),
            ("a file kept: no terminal answers no", None, [], [], "file", 0),
            ("names with control characters and a byte not UTF-8", CONTROL_NAMES,
             ["refuse-retr=esc\x1bc.txt"], ["--yes"], None, 3),
            ("the report on stdout", None, ["refuse-retr=harbour.jpg"], ["--yes"], None, 3),
        ]
        for name, site_files, faults, options, first, status in rows:
            with self.subTest(name):
                site = tempfile.mkdtemp(prefix="site-", dir=self.work)
                site_files = site_files or {p: remote_bytes(p) for p in SITE}
                fill_site(site, site_files)
                server = self.serve(faults=faults, root=site)
                dest = tempfile.mkdtemp(prefix="dest-", dir=self.work)
                if first == "folder":
                    os.makedirs(os.path.join(dest, harbour, "inside"))
                elif first == "file":
                    os.makedirs(os.path.dirname(os.path.join(dest, harbour)))
                    with open(os.path.join(dest, harbour), "w") as f:
                        f.write("local")
                to_stdout = name == "the report on stdout"
                report = os.path.join(self.work, "report.json")
                run = subprocess.run([CLI, "get", "--report", "-" if to_stdout else report,
                                      *options, server.host, dest], capture_output=True,
                                     timeout=60, start_new_session=True)
                out, err = run.stdout.decode(), run.stderr.decode()
                case = (name, out, err)
                self.assertEqual(run.returncode, status, case)
                raw = run.stdout if to_stdout else read_bytes(report)
                # UTF-8 throughout, and nothing raw in it.
                text = raw.decode("utf-8")
                self.assertIsNone(re.search("[\x00-\x09\x0b-\x1f\x7f-\x9f]", text), case)
                files, summary = parse_report(text)
                self.assertAddsUp(files, summary, case)
                self.assertFalse(summary["dry_run"], case)
                human = err if to_stdout else out
                closing = human.splitlines()[-1]
                self.assertTrue(closing.startswith("result %d %s: " % (summary["result"],
                                                                      summary["name"])), case)
                self.assertTrue(closing.endswith("Copied %d of %d files." % (
                    summary["counts"]["copied"], summary["files"])), case)
                self.assertEqual(err.count("could not fetch "), summary["counts"]["not_fetched"])
                self.assertEqual(err.count("could not place "), summary["counts"]["not_placed"])
                # A byte that is not UTF-8 comes as its surrogate, as Python names it.
                remote = {f["remote"][1:]: f for f in files}
                self.assertEqual(set(remote), set(site_files), case)
                for path, f in remote.items():
                    self.assertEqual(f["bytes"], len(site_files[path]), path)
                    self.assertEqual(f["local"], os.path.join(dest, path), path)
                    self.assertEqual(f["reason"] == "", f["outcome"] == "copied", f)
                    local = os.path.join(dest, path)
                    copied = os.path.isfile(local) and read_bytes(local) == site_files[path]
                    self.assertEqual(copied, f["outcome"] == "copied", f)

    def test_another_entry_under_a_name_taken_is_named_not_copied(self):
        # On disk the second entry has a name of its own; the server lists it
        # under the first one's name, right after it.
        site_files = {"dup/inside.txt": b"inside\n", "dup-file": b"a file named dup\n",
                      "b.txt": b"12345\n", "b-longer": b"1234567\n"}
        rows = [
            # name, fault, the name listed twice, what its first entry is, the files fetched
            ("a folder, then a file", "name-as=dup:dup-file", "dup", "folder",
             ["/b-longer", "/b.txt", "/dup/inside.txt"]),
            ("a file, then one of another size", "name-as=b.txt:b-longer", "b.txt",
             "file of another size",
             ["/b.txt", "/dup-file", "/dup/inside.txt"]),
        ]
        for name, fault, twice, first, fetched in rows:
            with self.subTest(name):
                site = tempfile.mkdtemp(prefix="site-", dir=self.work)
                fill_site(site, site_files)
                log = os.path.join(site + ".log")
                server = self.serve(faults=[fault], root=site, log=log)
                dest = tempfile.mkdtemp(prefix="dest-", dir=self.work)
                report = os.path.join(self.work, "report.json")
                run = self.run_cli("get", "--yes", "--report", report, server.host, dest)
                case = (name, run.stdout, run.stderr)
                self.assertEqual(run.returncode, 3, case)
                files, summary = parse_report(read_text(report))
                self.assertAddsUp(files, summary, case)
                self.assertEqual((summary["files"], summary["counts"]["copied"]), (4, 3), case)
                (lost,) = [f for f in files if f["outcome"] != "copied"]
                self.assertEqual((lost["remote"], lost["outcome"]), ("/" + twice, "not_fetched"),
                                 case)
                self.assertIn("the folder lists another entry of this name (a %s) before this "
                              "one" % first, lost["reason"], case)
                self.assertEqual(run.stderr,
                                 "ftpman: could not fetch /%s: %s\n" % (twice, lost["reason"]),
                                 case)
                self.assertTrue(run.stdout.splitlines()[-1].endswith("Copied 3 of 4 files."), case)
                server.stop()
                retrieved = sorted(line.split()[2] for line in read_text(log).splitlines()
                                   if line.split()[1:2] == ["RETR"])
                self.assertEqual(retrieved, fetched, case)

    def test_a_report_that_cannot_be_written_stops_before_the_job(self):
        server = self.serve()
        run = self.run_cli("get", "--report", os.path.join(self.work, "no", "report.json"),
                           server.host, self.dest)
        self.assertEqual(run.returncode, 3, run.stdout + run.stderr)
        self.assertIn("ftpman: cannot write the report to ", run.stderr)
        self.assertIn("No such file or directory", run.stderr)
        self.assertFalse(os.path.exists(self.dest))


class Terminal(CliTest):
    """A pseudo-terminal: the progress bar, and questions answered there."""

    def run_on_terminal(self, args, answer, columns=None):
        """Runs with a terminal; `answer(path, times asked before)` replies to each question."""
        pid, master = pty.fork()
        if pid == 0:
            try:
                if columns:
                    fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 24, columns, 0, 0))
                os.execv(CLI, [CLI, *args])
            finally:
                os._exit(127)
        output, questions = b"", []
        deadline = time.time() + 60
        while time.time() < deadline:
            ready, _, _ = select.select([master], [], [], 1)
            if not ready:
                continue
            try:
                chunk = os.read(master, 4096)
            except OSError:  # the program ended: the terminal is gone
                break
            if not chunk:
                break
            output += chunk
            question = re.search(rb"Replace (\S+)\? \[y\]es, \[n\]o, \[a\]ll, none: $", output)
            if question and output.count(b"Replace ") > len(questions):
                path = question.group(1).decode()
                reply = answer(path, questions.count(path))
                questions.append(path)
                os.write(master, (reply + "\n").encode())
        _, status = os.waitpid(pid, 0)
        os.close(master)
        return os.waitstatus_to_exitcode(status), output.decode(errors="replace"), questions

    def test_progress_bar_and_answers(self):
        server = self.serve()
        garden, bridge = "photos/garden.png", "photos/old/bridge.bmp"
        remote = {p: read_text(os.path.join(self.site, p)) for p in (garden, bridge)}
        cases = [
            # replies to the questions about garden, about bridge; questions; kept locally
            (["n"], ["y"], 2, {garden}),
            (["a"], ["a"], 1, set()),
            (["none"], ["none"], 1, {garden, bridge}),
            (["maybe", "YES"], ["no"], 3, {bridge}),
        ]
        for garden_replies, bridge_replies, asked, kept in cases:
            self.place_local(garden, "local")
            self.place_local(bridge, "local")
            status, output, questions = self.run_on_terminal(
                ["get", "--types", "png,bmp", server.host, self.dest],
                lambda path, before: (garden_replies if path.endswith("garden.png")
                                      else bridge_replies)[before])
            case = (garden_replies, bridge_replies, output)
            self.assertEqual(status, 0, case)
            self.assertEqual(len(questions), asked, case)
            for path in (garden, bridge):
                self.assertEqual(self.read_local(path), "local" if path in kept else remote[path],
                                 (path, case))
            self.assertRegex(output, r"\r\[#{30}\] 100%  done")
            self.assertIn("result 0 ResultOk", output)


    def test_the_bar_shows_phases_files_and_bytes_within_the_width(self):
        site = os.path.join(self.work, "bytes")
        # 3 MiB at 1 MB/s: seconds of fetching, for the rate and the time left;
        # over one connection nothing is fetched before the walk has ended.
        fill_site(site, dict(site_with({}), **{"big.bin": b"b" * (3 << 20)}))
        server = self.serve(faults=["throttle=1000000"], root=site)
        for columns, connections in ((200, "1"), (40, "8")):
            with self.subTest(columns=columns):
                shutil.rmtree(self.dest, ignore_errors=True)
                status, output, _ = self.run_on_terminal(
                    ["get", "--connections", connections, server.host, self.dest],
                    lambda path, before: "n", columns)
                self.assertEqual(status, 0, output)
                bars = [s for s in re.split(r"[\r\n]", output) if s.startswith("[")]
                for bar in bars:
                    self.assertLessEqual(len(bar), columns - 1, bar)
                shown = "\n".join(bars)
                at = [shown.find("  " + stage) for stage in
                      ("connecting", "listing", "fetching", "done")]
                self.assertNotIn(-1, at, shown)
                self.assertEqual(at, sorted(at), shown)
                self.assertRegex(bars[-1], r"^\[#+\] 100%  done")
                if columns == 200:
                    self.assertRegex(shown, r"  listing  \d+ folders, \d+ files  ")
                    self.assertRegex(shown, r"  fetching  \d of 9 files  [\d.]+ [KM]?i?B of 3\.0 MiB"
                                            r"  [\d.]+ [KM]iB/s  \d+s left")
                    self.assertRegex(bars[-1], r"  done  9 of 9 files  3\.0 MiB of 3\.0 MiB")
        # Without a terminal: the lines as ever, and no bar.
        shutil.rmtree(self.dest, ignore_errors=True)
        run = self.run_cli("get", server.host, self.dest)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertEqual(run.stderr, "")
        lines = run.stdout.splitlines()
        self.assertEqual(lines[:2] + lines[-2:-1], ["started", "connected", "finished"])
        for line in lines[2:-2]:
            self.assertRegex(line, r"^progress \d+%$")

    def test_a_question_shows_the_name_escaped(self):
        site = os.path.join(self.work, "odd")
        name = "csi\u009b2J\x08\x1bc.txt"
        fill_site(site, {name: b"remote"})
        server = self.serve(root=site)
        self.place_local(name, "local")
        status, output, questions = self.run_on_terminal(["get", server.host, self.dest],
                                                         lambda path, before: "n")
        self.assertEqual(status, 0, output)
        self.assertEqual(questions, [os.path.join(self.dest, "csi\\u009b2J\\x08\\x1bc.txt")])
        self.assertIsNone(re.search("[\x00-\x09\x0b\x0c\x0e-\x1f\x7f-\x9f]", output))
        self.assertEqual(self.read_local(name), "local")


    def test_trace_lines_stand_above_the_bar(self):
        server = self.serve()
        status, output, _ = self.run_on_terminal(["get", "-v", server.host, self.dest],
                                                 lambda path, before: "n")
        self.assertEqual(status, 0, output)
        lines = re.findall(r"\[\d+ \d\d:\d\d:\d\d\.\d{3}\] [<>] [^\r\n]*", output)
        self.assertIn("> PASS ****", [line.split("] ", 1)[1] for line in lines], output)
        # Each line on a line of its own, the bar taken off first and drawn again below.
        for match in re.finditer(r"(.)\[\d+ \d\d:\d\d:\d\d\.\d{3}\] ", output, re.S):
            self.assertIn(match.group(1), "\r\n", output[max(0, match.start() - 80):match.end()])
        self.assertRegex(output, r"\] > RETR [^\r\n]*\r\n\r\[[#.]{30}\] ")
        self.assertRegex(output, r"\r\[#{30}\] 100%  done")
        self.assertIn("result 0 ResultOk", output)


class Failures(CliTest):
    def test_results_exit_status_and_causes(self):
        server = self.serve(faults=["fail-list=/scans"])
        refusing = self.serve(faults=["refuse-login"])
        busy = self.serve(faults=["greet-421"])
        refused = socket.socket()
        refused.bind(("127.0.0.1", 0))
        unused = "127.0.0.1:%d" % refused.getsockname()[1]
        refused.close()
        not_a_folder = os.path.join(self.work, "file")
        open(not_a_folder, "w").close()
        cases = [
            # host, dest, code, name, what the closing line says after the name[, options]
            (unused, self.dest, -38, "ResultConnectFailed",
             "no connection could be made to the server (error 12029): %s port %s: "
             "Connection refused." % tuple(unused.split(":"))),
            (UNKNOWN_HOST, self.dest, -38, "ResultConnectFailed",
             "the host name could not be resolved (error 12007): %s: Name or service not known."
             % UNKNOWN_HOST),
            (refusing.host, self.dest, -38, "ResultConnectFailed",
             "the server refused the login (error 12014): 530 Login incorrect."),
            (busy.host, self.dest, -38, "ResultConnectFailed",
             "the server dropped the connection (error 12031): "
             "421 Too many connections from this address."),
            (server.host, self.dest, -103, "ResultListingError",
             "The folder /scans could not be listed: "
             "the server refused the request (error 12003): 550 /scans: not available.",
             ["--strict"]),
            (server.host, os.path.join(not_a_folder, "below"), -11,
             "ResultDestinationNotWritable",
             "cannot make the folder %s: Not a directory." % os.path.join(not_a_folder, "below")),
        ]
        if ipv6_loopback():
            with socket.socket(socket.AF_INET6) as closed:
                closed.bind(("::1", 0))
                port = closed.getsockname()[1]
            cases.append(("[::1]:%d" % port, self.dest, -38, "ResultConnectFailed",
                          "no connection could be made to the server (error 12029): ::1 port %d: "
                          "Connection refused." % port))
        for host, dest, code, name, cause, *options in cases:
            for quiet in ([], ["--quiet"]):
                run = self.run_cli("get", *quiet, *(options[0] if options else []), host, dest)
                self.assertEqual(run.returncode, 3, (host, dest, run.stdout, run.stderr))
                self.assertEqual(run.stdout.splitlines()[-1],
                                 "result %d %s: %s" % (code, name, cause))


    def test_a_connect_that_takes_too_long_says_where_it_stopped(self):
        # A listening socket whose queue is full: the kernel drops the next SYN.
        full = socket.socket()
        self.addCleanup(full.close)
        full.bind(("127.0.0.1", 0))
        full.listen(0)
        queued = socket.create_connection(full.getsockname())
        self.addCleanup(queued.close)
        silent = socket.socket()  # accepts, and never greets
        self.addCleanup(silent.close)
        silent.bind(("127.0.0.1", 0))
        silent.listen(4)
        cases = [
            (full, "did not accept the connection"),
            (silent, "sent no greeting"),
        ]
        for listener, what in cases:
            with self.subTest(what):
                address, port = listener.getsockname()
                run = self.run_cli("get", "%s:%d" % (address, port), self.dest)
                self.assertEqual(run.returncode, 3, run.stdout + run.stderr)
                self.assertEqual(run.stdout.splitlines()[-1],
                                 "result -35 ResultConnectTimeout: no answer within 10 seconds: "
                                 "%s port %d %s." % (address, port, what))

    def test_a_server_that_demands_encryption_gets_a_hint(self):
        hint = "ftpman: the server asks for encryption: try --tls required"
        # Readable by the unprivileged user proftpd's anonymous sessions run as.
        site = tempfile.mkdtemp(prefix="ftpman-site-")
        self.addCleanup(shutil.rmtree, site)
        os.chmod(site, 0o755)
        shutil.copytree(self.site, site, dirs_exist_ok=True)

        def vsftpd(settings):
            # Its "/" is the machine's: the job copies the site alone.
            return lambda folder: (Vsftpd(folder, settings), ["--from", site])

        def proftpd(folder):
            certificate, key = server_certificate(folder)
            server = Proftpd(folder, site, certificate, key)
            server.certificate = certificate
            return server, []

        copied = "result 0 ResultOk: The operation succeeded. Copied 8 of 8 files."
        cases = [
            # label, the server, options, the closing line, whether the hint shows
            ("vsftpd: anonymous logins need TLS", vsftpd("force_anon_logins_ssl=YES\n"), [],
             "result -38 ResultConnectFailed: the server refused the login (error 12014): "
             "530 Anonymous sessions must use encryption.", True),
            ("vsftpd: data connections need TLS",
             vsftpd("force_anon_logins_ssl=NO\nforce_anon_data_ssl=YES\n"), [],
             # The listing's data connection is refused, as a file's would be.
             "result -103 ResultListingError: The folder SITE could not be listed: the server "
             "refused the request (error 12003): 522 Data connections must be encrypted.", True),
            ("vsftpd, with --tls required", vsftpd("force_anon_logins_ssl=YES\n"),
             ["--tls", "required"], copied, False),
            ("proftpd: TLSRequired", proftpd, [],
             "result -38 ResultConnectFailed: the server refused the request (error 12003): "
             "550 SSL/TLS required on the control channel.", True),
            ("proftpd, with --tls required", proftpd, ["--tls", "required"], copied, False),
        ]
        for label, start, options, closing, hinted in cases:
            with self.subTest(label):
                folder = tempfile.mkdtemp(prefix="ftpman-tls-")
                self.addCleanup(shutil.rmtree, folder)
                server, where = start(folder)
                self.addCleanup(server.stop)
                run = self.run_cli("get", *options, *where, server.host,
                                   os.path.join(folder, "dest"),
                                   env=dict(os.environ, FTPMAN_CA_FILE=server.certificate))
                expected = re.escape(closing.replace("SITE", site)).replace("FILE", "[^ ]+")
                self.assertRegex(run.stdout.splitlines()[-1], "^%s$" % expected,
                                 run.stdout + run.stderr)
                self.assertEqual(hint in run.stderr.splitlines(), hinted, run.stderr)
                self.assertEqual(run.returncode, 3 if hinted else 0)

    def test_a_destination_that_takes_no_file_is_named_with_the_reason(self):
        server = self.serve()
        top = tempfile.mkdtemp(prefix="ftpman-dest-")  # one the unprivileged user can enter
        self.addCleanup(shutil.rmtree, top)
        os.chmod(top, 0o755)

        def folder(name, mode):
            path = os.path.join(top, name)
            os.makedirs(path)
            os.chmod(path, mode)
            self.addCleanup(os.chmod, path, 0o755)  # before the removal, for a user's run
            return path

        def dangling():
            link = os.path.join(top, "dangling")
            os.symlink(os.path.join(top, "nowhere"), link)
            return link

        cases = [
            # name, DEST, run as the unprivileged user, code, name, after "DEST: "
            ("an existing folder it may not write to", lambda: folder("mine-not", 0o555), True,
             -11, "ResultDestinationNotWritable", "cannot write to DEST: Permission denied."),
            ("a new folder in one it may not write to",
             lambda: os.path.join(folder("closed", 0o555), "new"), True, -11,
             "ResultDestinationNotWritable", "cannot make the folder DEST: Permission denied."),
            ("below a folder it cannot search",
             lambda: os.path.join(folder("locked", 0o600), "dest"), True,
             -17, "ResultDestinationUnavailable", "cannot reach DEST: Permission denied."),
            ("a link to a folder that is not there", dangling, False,
             -11, "ResultDestinationNotWritable",
             "cannot make the folder DEST: No such file or directory."),
        ]
        for label, make, unprivileged, code, name, cause in cases:
            with self.subTest(label):
                dest = make()
                if unprivileged and os.geteuid() == 0:  # root ignores the modes
                    run = subprocess.run([self.program_for_nobody(), "get", server.host, dest],
                                         capture_output=True, text=True, timeout=60, **NOBODY)
                else:
                    run = self.run_cli("get", server.host, dest)
                self.assertEqual(run.returncode, 3, run.stdout + run.stderr)
                self.assertEqual(run.stdout.splitlines()[-1], "result %d %s: %s"
                                 % (code, name, cause.replace("DEST", dest)))

    def test_a_read_only_destination_names_the_file_system(self):
        server = self.serve()
        mount = os.path.join(self.work, "read-only")
        os.makedirs(mount)
        # A mount namespace of its own: the read-only tmpfs is gone with the program.
        wrap = ["unshare", "--mount", "--map-root-user", "/bin/sh", "-c",
                'mount -t tmpfs -o ro,size=64k tmpfs "$1" || exit 99; shift; exec "$@"', "sh",
                mount]
        probe = subprocess.run(wrap + ["/bin/true"], capture_output=True, text=True)
        if probe.returncode != 0:
            self.skipTest("no read-only tmpfs in a mount namespace here: " + probe.stderr.strip())
        run = subprocess.run(wrap + [CLI, "get", server.host, mount], capture_output=True,
                             text=True, timeout=60)
        self.assertEqual(run.returncode, 3, run.stdout + run.stderr)
        self.assertEqual(run.stdout.splitlines()[-1],
                         "result -11 ResultDestinationNotWritable: cannot write to %s: "
                         "Read-only file system." % mount)


class Devices(CliTest):
    """Scanners and NAS boxes as they are: plain FTP to an account, a self-signed
    certificate, a folder they will not list, a link they share."""

    def account_server(self, tls=None, faults=()):
        account = os.path.join(self.work, "account")
        with open(account, "w") as f:
            f.write("alice\nsecret pass\n")
        server = Server(self.site, faults, account=account, tls=tls)
        self.addCleanup(server.stop)
        return server

    def netrc(self, text):
        path = os.path.join(self.work, "netrc")
        with open(path, "w") as f:
            f.write(text)
        return dict(os.environ, FTPMAN_NETRC=path)

    def test_an_account_in_clear_text_only_when_the_person_says_so(self):
        server = self.account_server()
        host = "alice@" + server.host
        entry = 'machine 127.0.0.1 login alice password "secret pass"'
        warning = ("ftpman: warning: the password of alice@127.0.0.1 goes over the network in "
                   "clear text, as %s says")
        cases = [
            # label, options, netrc text, FTPMAN_TLS, exit status, the warning's "as ..."
            ("by default", [], entry + "\n", None, 3, None),
            ("FTPMAN_TLS=off alone", [], entry + "\n", "off", 3, None),
            ("--tls off", ["--tls", "off"], entry + "\n", None, 0, "--tls off"),
            ("the entry's cleartext yes", [], entry + " cleartext yes\n", None, 0,
             'the netrc entry\'s "cleartext yes"'),
            ("--tls auto over the entry's word", ["--tls", "auto"], entry + " cleartext yes\n",
             None, 3, None),
            ("a default entry's word holds for no host", [],
             'default login alice password "secret pass" cleartext yes\n', None, 3, None),
        ]
        for label, options, netrc, tls, status, said in cases:
            with self.subTest(label):
                shutil.rmtree(self.dest, ignore_errors=True)
                env = self.netrc(netrc)
                env.pop("FTPMAN_TLS", None)
                if tls:
                    env["FTPMAN_TLS"] = tls
                run = self.run_cli("get", "--quiet", *options, host, self.dest, env=env)
                self.assertEqual(run.returncode, status, run.stdout + run.stderr)
                if said:
                    self.assertEqual(run.stderr, warning % said + "\n")
                    self.assertEqual(files_below(self.dest), set(SITE))
                else:
                    self.assertNotIn("clear text,", run.stderr)
                    self.assertIn("the server refused TLS (error 12301)", run.stdout)
                    self.assertEqual(files_below(self.dest), set())

    def test_a_self_signed_certificate_pinned_as_its_refusal_shows_it(self):
        server = self.account_server(tls=server_certificate(self.work))
        env = self.netrc('machine 127.0.0.1 login alice password "secret pass"\n')
        host = "alice@" + server.host
        refused = self.run_cli("get", "--quiet", host, self.dest, env=env)
        self.assertEqual(refused.returncode, 3, refused.stdout + refused.stderr)
        self.assertIn("self-signed certificate", refused.stdout)
        pin = re.search(r"its fingerprint is (SHA256:[0-9a-f]{64})", refused.stdout)
        self.assertTrue(pin, refused.stdout)
        run = self.run_cli("get", "--quiet", "--tls-fingerprint", pin.group(1), host, self.dest,
                           env=env)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertEqual(files_below(self.dest), set(SITE))

    def test_a_folder_that_cannot_be_listed_is_named_and_the_rest_copied(self):
        server = self.serve(faults=["fail-list=/scans/2026"])
        report = os.path.join(self.work, "report.json")
        for connections in ("1", "8"):
            with self.subTest(connections=connections):
                shutil.rmtree(self.dest, ignore_errors=True)
                run = self.run_cli("get", "--connections", connections, "--report", report,
                                   server.host, self.dest)
                self.assertEqual(run.returncode, 3, run.stdout + run.stderr)
                self.assertEqual(run.stderr,
                                 "ftpman: could not list /scans/2026: the server refused the "
                                 "request (error 12003): 550 /scans/2026: not available.\n")
                self.assertEqual(run.stdout.splitlines()[-1],
                                 "result 0 ResultOk: 1 folder could not be listed (named above), "
                                 "their files not reached. Copied 5 of 5 files.")
                self.assertEqual(files_below(self.dest),
                                 {p for p in SITE if not p.startswith("scans/2026/")})
                self.assertFalse(os.path.exists(self.local("scans/2026")))
                lines = [json.loads(line) for line in read_text(report).splitlines()]
                self.assertEqual(lines[0], {
                    "type": "folder", "remote": "/scans/2026", "local": self.local("scans/2026"),
                    "bytes": 0, "outcome": "not_listed", "code": 0,
                    "reason": "the server refused the request (error 12003): "
                              "550 /scans/2026: not available."})
                self.assertEqual(lines[-1]["counts"]["not_listed"], 1)
                self.assertEqual(lines[-1]["files"], 5)

    def test_the_rate_bound_holds_for_the_job(self):
        # No upper bound: a loaded machine may be slower still.
        site = os.path.join(self.work, "big-site")
        fill_site(site, {"one.bin": os.urandom(2000000), "two/a.bin": os.urandom(1000000),
                         "two/b.bin": os.urandom(1000000)})
        server = self.serve(root=site)
        for label, options, source in (("one file at one connection", ["--connections", "1"], ""),
                                       ("two files shared by eight", ["--connections", "8"], "two")):
            with self.subTest(label):
                shutil.rmtree(self.dest, ignore_errors=True)
                started = time.monotonic()
                run = self.run_cli("get", "--quiet", "--limit-rate", "1M", *options,
                                   "--exclude", "two/" if not source else "one.bin",
                                   server.host, self.dest)
                took = time.monotonic() - started
                self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
                self.assertGreaterEqual(took, 1.5, label)
                self.assertEqual(tree_of(self.dest)[0],
                                 {p: c for p, c in tree_of(site)[0].items()
                                  if p.startswith("two/") == bool(source)})


class Trace(CliTest):
    """-v, --trace: every connection's conversation on stderr."""

    LINE = re.compile(r"\[(\d+) \d\d:\d\d:\d\d\.\d{3}\] ([<>]) (.*)$")

    def test_each_connections_conversation_on_stderr(self):
        # A listing answered late keeps the job going while the extra
        # connections log in, so that each of them speaks.
        server = self.serve(faults=["slow-list=/photos:1", "echo-pass"])
        plain = self.run_cli("get", "--connections", "4", server.host,
                             os.path.join(self.work, "plain"))
        for option in ("-v", "--trace"):
            dest = os.path.join(self.work, option)
            run = self.run_cli("get", option, "--connections", "4", server.host, dest)
            self.assertEqual(run.returncode, 0, run.stderr)
            # The same lines; the percentages count bytes as they came, which timing moves.
            percentages = lambda out: re.sub(r"^progress \d+%$", "progress N%", out, flags=re.M)
            self.assertEqual(percentages(run.stdout), percentages(plain.stdout),
                             "the output on stdout is the same")
            self.assertEqual(files_below(dest), set(SITE))
            traced = {}
            for line in run.stderr.splitlines():
                match = self.LINE.match(line)
                self.assertIsNotNone(match, line)
                traced.setdefault(int(match.group(1)), []).append(match.group(2, 3))
            self.assertNotIn("anonymous@", run.stderr)
            self.assertIn(("<", "230-You sent ****"), traced[1])
            self.assertGreaterEqual(len(traced), 2, "the extra connections")
            self.assertLessEqual(max(traced), 4)
            for number, lines in traced.items():
                self.assertEqual(lines[0][:2], ("<", "220 ftpman test server ready"), number)
                login = [text for _, text in lines[1:5]]
                self.assertEqual(login[:3], ["USER anonymous", "331 Username ok, send password.",
                                             "PASS ****"], number)
        self.assertEqual(plain.stderr, "")


class Interrupt(CliTest):
    def start_job(self, faults, root, lines):
        server = self.serve(faults=faults, root=root)
        job = subprocess.Popen([CLI, "get", server.host, self.dest], stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True, start_new_session=True)
        self.addCleanup(lambda: job.poll() is None and job.kill())
        for line in lines:
            self.assertEqual(job.stdout.readline(), line + "\n")
        return job

    def test_ctrl_c_cancels_the_job(self):
        slow = os.path.join(self.work, "slow")
        os.makedirs(slow)
        for name in ("a.bin", "b.bin"):
            with open(os.path.join(slow, name), "wb") as f:
                f.write(b"x" * 96 * 1024)
        job = self.start_job(["throttle=65536"], slow, ["started", "connected"])
        job.send_signal(signal.SIGINT)
        out, err = job.communicate(timeout=60)
        self.assertEqual(job.returncode, 1, out + err)
        self.assertIn("cancelling", err)
        self.assertRegex(out, r"^(progress \d+%\n)*cancelled at \d+%\nresult 1 ResultCancelled: ")

    def test_a_stop_signal_ends_a_stalled_transfer_on_any_connection(self):
        # Each stalled transfer would hold the job for good: only the cancel
        # reaching its connection ends it.
        site = os.path.join(self.work, "many")
        fill_site(site, {"d%d/f%02d.bin" % (n % 4, n): bytes([n]) * (256 * 1024)
                         for n in range(40)})
        rows = [("the job's own connection", 1, "1", signal.SIGINT),
                ("the second of 8", 8, "2", signal.SIGINT),
                ("the second of 8, SIGTERM", 8, "2", signal.SIGTERM)]
        for name, connections, stalled, stop in rows:
            with self.subTest(name):
                log = os.path.join(self.work, "stall-%s-%d.log" % (stalled, stop))
                server = self.serve(faults=["stall-retr=" + stalled], root=site, log=log)
                dest = os.path.join(self.work, "dest-%s-%d" % (stalled, stop))
                job = subprocess.Popen([CLI, "get", "--connections", str(connections),
                                        server.host, dest], stdout=subprocess.PIPE,
                                       stderr=subprocess.PIPE, text=True, start_new_session=True)
                self.addCleanup(lambda j=job: j.poll() is None and j.kill())
                self.wait_for_line(log, stalled + " stalled ")
                job.send_signal(stop)
                sent = time.time()
                try:
                    out, err = job.communicate(timeout=60)
                except subprocess.TimeoutExpired:
                    job.kill()
                    out, err = job.communicate()
                waited = time.time() - sent
                self.assertLess(waited, 5, out + err)
                self.assertEqual(job.returncode, 1, out + err)
                self.assertRegex(out.splitlines()[-1], r"^result 1 ResultCancelled: ")
                # Only the parts kept for the next run, none of them visible.
                self.assertEqual([f for f in files_below(dest) if ".ftpman" in f and
                                  not f.startswith(".ftpman-parts/")], [])
                server.stop()

    def wait_for_line(self, log, text):
        deadline = time.time() + 30
        while time.time() < deadline:
            if os.path.exists(log) and text in read_text(log):
                return
            time.sleep(0.02)
        self.fail("the log never showed %r" % text)

    def test_a_second_ctrl_c_leaves_at_once(self):
        # Cancel closes every connection at once; what holds the job here is
        # its host: the report of the files never reached goes to a stdout
        # that nobody reads, and the pipe fills.
        site = os.path.join(self.work, "many")
        fill_site(site, {"f%04d.txt" % n: b"x" * (1 << 20 if n == 0 else 1) for n in range(1000)})
        log = os.path.join(self.work, "server.log")
        server = self.serve(faults=["stall-retr=1"], root=site, log=log)
        job = subprocess.Popen([CLI, "get", "--connections", "1", "--report", "-", server.host,
                                self.dest], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               text=True, start_new_session=True)
        self.addCleanup(lambda: job.poll() is None and job.kill())
        self.wait_for_line(log, "1 stalled ")
        job.send_signal(signal.SIGINT)
        said = ""
        while "cancelling" not in said and job.poll() is None:  # the first one was taken
            said = job.stderr.readline()
        self.assertIn("cancelling", said)
        started = time.time()
        job.send_signal(signal.SIGINT)
        job.communicate(timeout=60)
        self.assertEqual(job.returncode, -signal.SIGINT)
        self.assertLess(time.time() - started, 2)
        # What a shell makes of it is one of the exit statuses --help lists.
        self.assertRegex(self.run_cli("--help").stdout, r"; %d left at once by a second Ctrl-C"
                         % (128 + signal.SIGINT))


class Open(CliTest):
    def test_open_starts_the_file_browser(self):
        bin_dir = os.path.join(self.work, "bin")
        os.makedirs(bin_dir)
        said = os.path.join(self.work, "opener-args")
        opener = os.path.join(bin_dir, "xdg-open")
        with open(opener, "w") as f:
            f.write('#!/bin/sh\nprintf "%%s\\n" "$@" > "%s"\n' % said)
        os.chmod(opener, 0o755)
        env = dict(os.environ, PATH=bin_dir + ":/usr/bin:/bin")
        run = self.run_cli("open", "ftp://127.0.0.1:2121/", env=env)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertIn("opened ftp://127.0.0.1:2121/ in the file browser", run.stdout)
        self.assertClosing(run, 0, "ResultOk")
        for _ in range(100):  # the opener runs on its own
            if os.path.exists(said) and os.path.getsize(said):
                break
            time.sleep(0.05)
        with open(said) as f:
            self.assertIn("ftp://127.0.0.1:2121/", f.read())

    def test_open_failures(self):
        env = dict(os.environ, PATH=os.path.join(self.work, "empty"))
        run = self.run_cli("open", "127.0.0.1", env=env)
        self.assertEqual(run.returncode, 3)
        self.assertClosing(run, -16, "ResultShellOpenFailed")
        run = self.run_cli("open", 'a"b')
        self.assertEqual(run.returncode, 3)
        self.assertClosing(run, -4, "ResultInvalidArgument")


class Resume(CliTest):
    """A run stopped in the middle of a big file (SIGKILL, SIGTERM) leaves its part in
    DEST/.ftpman-parts; the next run for the same destination resumes it where the file
    is still the one listed, and otherwise fetches the file whole."""

    SIZE = 6 << 20
    RECEIVE_BUFFER = 1 << 20  # the client's one receive buffer

    def setUp(self):
        super().setUp()
        self.big = os.path.join(self.work, "big-site", "big.bin")
        os.makedirs(os.path.dirname(self.big))
        self.write_big(b"first version ")

    def write_big(self, seed, when=utc_noon("2026-01-17")):
        block = (seed * 4096)[:4096]
        with open(self.big, "wb") as f:
            for n in range(self.SIZE // 4096):
                f.write(bytes([n & 255]) + block[1:])
        os.utime(self.big, (when, when))

    def stopped_run(self, fraction, how, faults=()):
        """A run stopped (`how`) once its copy of big.bin holds `fraction` of it, the server
        holding the transfer there; the server (logging what it sends), its log, DEST and
        the part the run left."""
        self.stops = getattr(self, "stops", 0) + 1  # a server, a log and a DEST each
        log = os.path.join(self.work, "server-%d.log" % self.stops)
        at = int(fraction * self.SIZE)
        server = self.serve(faults=["stall=big.bin:%d" % at, "count-sent", *faults],
                            root=os.path.dirname(self.big), log=log)
        dest = os.path.join(self.work, "dest-%d" % self.stops)
        parts = os.path.join(dest, ".ftpman-parts")
        job = subprocess.Popen([CLI, "get", "--connections", "1", server.host, dest],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               start_new_session=True)
        self.addCleanup(lambda: job.poll() is None and job.kill())
        held = lambda: [os.path.join(parts, n) for n in os.listdir(parts)
                        if not n.endswith(".info")] if os.path.isdir(parts) else []
        deadline = time.time() + 60
        while job.poll() is None and time.time() < deadline:
            if held() and os.path.getsize(held()[0]) >= at:
                break
            time.sleep(0.02)
        self.assertIsNone(job.poll(), "the run was stopped before its end")
        job.send_signal(how)
        job.wait(timeout=60)
        self.assertEqual(sorted(os.listdir(dest)), [".ftpman-parts"], "nothing else in DEST")
        self.assertEqual(os.stat(parts).st_mode & 0o777, 0o700)
        self.assertEqual(len(held()), 1, os.listdir(parts))
        self.assertEqual(os.path.getsize(held()[0]), at)
        return server, log, dest, held()[0]

    def sent_after(self, log, mark):
        """What the server sent of big.bin over the connections it took after the first
        `mark` bytes of its log (the stopped run's own may still end in it)."""
        with open(log) as f:
            before, after = f.read(mark), f.read()
        earlier = max([int(line.split()[0]) for line in before.splitlines()] or [0])
        return [tuple(int(v) for v in line.split()[3:5]) for line in after.splitlines()
                if " sent /big.bin " in line and int(line.split()[0]) > earlier]

    def test_a_killed_run_continues_where_it_stopped(self):
        for fraction in (0.3, 0.6, 0.9):
            for how in (signal.SIGKILL, signal.SIGTERM):
                with self.subTest(fraction=fraction, how=how.name):
                    server, log, dest, part = self.stopped_run(fraction, how,
                                                               ["hashes=SHA-256*"])
                    held = os.path.getsize(part)
                    mark = os.path.getsize(log)
                    run = self.run_cli("get", "--connections", "1", "--report", "-",
                                       server.host, dest)
                    self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
                    (offset, sent), = self.sent_after(log, mark)
                    self.assertEqual(offset, held)
                    self.assertLessEqual(sent, self.SIZE - held + self.RECEIVE_BUFFER)
                    self.assertEqual(read_bytes(os.path.join(dest, "big.bin")),
                                     read_bytes(self.big))
                    self.assertIn('"verified":"SHA-256"', run.stdout, "checked as a whole")
                    self.assertEqual(os.listdir(dest), ["big.bin"], "the parts folder cleared")

    def test_a_part_that_is_not_the_files_start_is_never_used(self):
        def changed_on_the_server(part):
            self.write_big(b"second version ", when=utc_noon("2026-01-18"))

        def record_damaged(part):
            with open(part + ".info", "r+b") as f:
                f.seek(20)
                f.write(b"\xff\x00garbage")

        def record_truncated(part):
            os.truncate(part + ".info", os.path.getsize(part + ".info") // 2)

        def record_gone(part):
            os.unlink(part + ".info")

        for change in (changed_on_the_server, record_damaged, record_truncated, record_gone):
            with self.subTest(change.__name__):
                self.write_big(b"first version ")
                server, log, dest, part = self.stopped_run(0.5, signal.SIGKILL)
                change(part)
                mark = os.path.getsize(log)
                run = self.run_cli("get", "--connections", "1", server.host, dest)
                self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
                self.assertEqual(self.sent_after(log, mark), [(0, self.SIZE)], "fetched whole")
                self.assertEqual(read_bytes(os.path.join(dest, "big.bin")), read_bytes(self.big))
                self.assertEqual(os.listdir(dest), ["big.bin"])

    def test_another_destination_shares_nothing(self):
        server, log, first, part = self.stopped_run(0.5, signal.SIGKILL)
        held = read_bytes(part)
        other = os.path.join(self.work, "other")
        mark = os.path.getsize(log)
        run = self.run_cli("get", "--connections", "1", server.host, other)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertEqual(self.sent_after(log, mark), [(0, self.SIZE)])
        self.assertEqual(os.listdir(other), ["big.bin"])
        self.assertEqual(read_bytes(part), held, "the first destination's part untouched")


if __name__ == "__main__":
    unittest.main(verbosity=2)
