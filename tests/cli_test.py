#!/usr/bin/python3
"""The command-line host `ftpman` against a real FTP server on loopback.

FTPMAN_CLI names the program; FTPMAN_SOURCE_DIR the source tree (for the
test server and the samples). Every run has no controlling terminal unless a
test gives it a pseudo-terminal, so that replace questions are deterministic.
"""
import calendar
import os
import pty
import re
import select
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest

CLI = os.environ["FTPMAN_CLI"]
SOURCE = os.environ["FTPMAN_SOURCE_DIR"]
FTPD = os.path.join(SOURCE, "tests", "servers", "ftpd.py")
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


def ipv6_loopback():
    try:
        with socket.socket(socket.AF_INET6) as s:
            s.bind(("::1", 0))
        return True
    except OSError:
        return False


class Server:
    """tests/servers/ftpd.py on loopback, stopped by its PID."""

    def __init__(self, root, faults=(), bind="127.0.0.1"):
        args = ["/usr/bin/python3", FTPD, "--root", root, "--bind", bind]
        for fault in faults:
            args += ["--fault", fault]
        self.process = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                        text=True)
        line = self.process.stdout.readline()
        match = re.match(r"PORT (\d+)$", line.strip())
        if not match:
            self.stop()
            raise RuntimeError("the test server did not start: %r" % line)
        self.host = ("[%s]" % bind if ":" in bind else bind) + ":" + match.group(1)

    def stop(self):
        self.process.kill()
        self.process.wait()
        self.process.stdout.close()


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

    def serve(self, faults=(), bind="127.0.0.1", root=None):
        server = Server(root or self.site, faults, bind)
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

    def assertClosing(self, run, code, name):
        last = run.stdout.splitlines()[-1] if run.stdout else ""
        self.assertTrue(last.startswith("result %d %s: " % (code, name)), run.stdout + run.stderr)


class Usage(CliTest):
    def test_usage_errors_exit_2_with_a_hint(self):
        for args in ([], ["get", "h"], ["get", "--folders", "week", "h", "d"], ["copy"],
                     ["get", "ftp://h/scans", "d"], ["open", "h", "--yes"]):
            run = self.run_cli(*args)
            self.assertEqual(run.returncode, 2, args)
            self.assertIn("Try 'ftpman --help'.", run.stderr, args)
            self.assertEqual(run.stdout, "", args)

    def test_help_shows_every_option_with_an_example(self):
        run = self.run_cli("--help")
        self.assertEqual(run.returncode, 0)
        for option in ("--folders", "--today", "--types", "--mask", "--overwrite", "--yes",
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
        self.assertEqual(lines[-2:], ["finished", "result 0 ResultOk: The operation succeeded."])
        self.assertEqual(run.stderr, "")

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
            ([], ("local", "local")),
            (["--yes"], (remote_garden, remote_harbour)),
            (["--overwrite", "always"], (remote_garden, remote_harbour)),
            (["--overwrite", "newer", "--yes"], (remote_garden, "local")),
            (["--overwrite", "newer"], ("local", "local")),
        ]
        for options, (want_garden, want_harbour) in cases:
            self.place_local(garden, "local", old)
            self.place_local(harbour, "local", new)
            run = self.run_cli("get", "--types", "png,jpg", *options, server.host, self.dest)
            self.assertEqual(run.returncode, 0, (options, run.stdout, run.stderr))
            self.assertEqual(self.read_local(garden), want_garden, options)
            self.assertEqual(self.read_local(harbour), want_harbour, options)

    def test_a_file_that_cannot_be_placed_exits_3(self):
        server = self.serve()
        os.makedirs(self.local("photos/garden.png/in-the-way"))
        run = self.run_cli("get", "--yes", "--quiet", server.host, self.dest)
        self.assertEqual(run.returncode, 3, run.stdout + run.stderr)
        self.assertRegex(run.stderr, r"could not place \S*photos/garden.png: ")
        self.assertIn("1 file(s) could not be placed", run.stderr)
        self.assertTrue(os.path.isfile(self.local("photos/harbour.jpg")))


class Terminal(CliTest):
    """A pseudo-terminal: the progress bar, and questions answered there."""

    def run_on_terminal(self, args, answer):
        """Runs with a terminal; `answer(path, times asked before)` replies to each question."""
        pid, master = pty.fork()
        if pid == 0:
            try:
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


class Failures(CliTest):
    def test_results_and_exit_status(self):
        server = self.serve(faults=["fail-list=/scans"])
        refused = socket.socket()
        refused.bind(("127.0.0.1", 0))
        unused = "127.0.0.1:%d" % refused.getsockname()[1]
        refused.close()
        not_a_folder = os.path.join(self.work, "file")
        open(not_a_folder, "w").close()
        cases = [
            ((unused, self.dest), -38, "ResultConnectFailed"),
            ((UNKNOWN_HOST, self.dest), -38, "ResultConnectFailed"),
            ((server.host, self.dest), -103, "ResultListingError"),
            ((server.host, os.path.join(not_a_folder, "below")), -11,
             "ResultDestinationNotWritable"),
        ]
        for (host, dest), code, name in cases:
            for quiet in ([], ["--quiet"]):
                run = self.run_cli("get", *quiet, host, dest)
                self.assertEqual(run.returncode, 3, (host, dest, run.stdout, run.stderr))
                self.assertClosing(run, code, name)
        run = self.run_cli("get", server.host, self.dest)
        self.assertIn("12003: the server refused the listing.", run.stdout)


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

    def test_a_second_ctrl_c_leaves_at_once(self):
        # A login that never completes holds the job, so Cancel waits.
        job = self.start_job(["hang-login"], self.site, ["started"])
        job.send_signal(signal.SIGINT)
        self.assertIn("cancelling", job.stderr.readline())  # the first one was taken
        started = time.time()
        job.send_signal(signal.SIGINT)
        job.communicate(timeout=60)
        self.assertEqual(job.returncode, -signal.SIGINT)
        self.assertLess(time.time() - started, 2)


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


if __name__ == "__main__":
    unittest.main(verbosity=2)
