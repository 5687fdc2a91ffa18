#!/usr/bin/python3
"""`ftpman watch`, the ledger, settling and --remove-source against real FTP
servers on loopback (tests/servers/ftpd.py and vsftpd).

Every wait is on something the program or the server shows (a pass line on
stdout, a command in the server's log), never a fixed sleep. Environment as
for cli_test.py: FTPMAN_CLI, FTPMAN_CLI_LIBRARY, FTPMAN_SOURCE_DIR.
"""
import hashlib
import json
import os
import queue
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from cli_test import CLI, Server, Vsftpd, utc_noon, files_below, read_text  # noqa: E402

NOON = utc_noon("2026-02-14")
# A generous bound for anything the program is to do; never a way to synchronise.
PATIENCE = 60


def wait_for(condition, what, patience=PATIENCE):
    deadline = time.time() + patience
    while time.time() < deadline:
        if condition():
            return
        time.sleep(0.02)
    raise AssertionError("gave up waiting for %s" % what)


class Watch:
    """`ftpman watch` running, its stdout read line by line as it comes."""

    def __init__(self, host, dest, *options):
        self.process = subprocess.Popen([CLI, "watch", *options, host, dest],
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        text=True, start_new_session=True)
        self.lines = queue.Queue()
        self.stderr = []
        self.passes = []
        threading.Thread(target=self._read, args=(self.process.stdout, self.lines.put),
                         daemon=True).start()
        threading.Thread(target=self._read, args=(self.process.stderr, self.stderr.append),
                         daemon=True).start()

    @staticmethod
    def _read(stream, put):
        for line in stream:
            put(line.rstrip("\n"))
        stream.close()

    def next_pass(self):
        """The next pass line."""
        deadline = time.time() + PATIENCE
        while True:
            try:
                line = self.lines.get(timeout=max(0.1, deadline - time.time()))
            except queue.Empty:
                raise AssertionError("no pass line within %d s; stderr: %s"
                                     % (PATIENCE, self.stderr))
            if re.match(r"pass \d+: ", line):
                self.passes.append(line)
                return line

    def pass_matching(self, pattern, most=40):
        for _ in range(most):
            line = self.next_pass()
            if re.search(pattern, line):
                return line
        raise AssertionError("no pass line matched %r: %s" % (pattern, self.passes))

    def stop(self, how=signal.SIGTERM):
        if self.process.poll() is None:
            self.process.send_signal(how)
        rc = self.process.wait(timeout=PATIENCE)
        return rc

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()


def commands(log, verb):
    """The arguments of every `verb` command the server's log shows, in order."""
    if not os.path.exists(log):
        return []
    found = []
    for line in read_text(log).splitlines():
        parts = line.split(" ", 2)
        if len(parts) == 3 and parts[1] == verb:
            found.append(parts[2])
    return found


def ledger_records(path):
    """The records of the ledger at `path`, the lines that are none, and what follows its
    last line end (b"" when the file ends with one)."""
    with open(path, "rb") as f:
        data = f.read()
    lines = data.split(b"\n")
    records, others = [], []
    for line in lines[:-1]:
        try:
            records.append(json.loads(line))
        except ValueError:
            others.append(line)
    return records, others, lines[-1]


class WatchTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="ftpman watch ")  # a space in every path
        self.addCleanup(shutil.rmtree, self.work)
        self.site = os.path.join(self.work, "site")
        self.dest = os.path.join(self.work, "dest")
        self.log = os.path.join(self.work, "server.log")
        os.makedirs(os.path.join(self.site, "sub"))
        for name in ("a.pdf", "c.pdf", "sub/b.pdf"):
            self.put(name, ("remote %s\n" % name) * 50)

    def put(self, name, text, mtime=NOON):
        path = os.path.join(self.site, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)
        os.utime(path, (mtime, mtime))

    def serve(self, *faults):
        server = Server(self.site, faults, log=self.log)
        self.addCleanup(server.stop)
        return server

    def watch(self, server, *options):
        watch = Watch(server.host, self.dest, "--every", "1", "--settle", "1", *options)
        self.addCleanup(watch.kill)
        return watch

    def get(self, server, *options):
        return subprocess.run([CLI, "get", *options, server.host, self.dest],
                              capture_output=True, text=True, timeout=PATIENCE,
                              start_new_session=True)

    def test_a_file_written_slowly_is_fetched_once_whole_after_it_settled(self):
        for connections in ("1", "8"):
            with self.subTest(connections=connections):
                shutil.rmtree(self.dest, ignore_errors=True)
                if os.path.exists(self.log):
                    os.remove(self.log)
                server = self.serve()
                watch = self.watch(server, "--settle", "2", "--connections", connections)
                self.assertRegex(watch.next_pass(), r"^pass 1: 3 new files placed, 0 waiting")
                growing = os.path.join(self.site, "scan.pdf")
                written = []
                stop = threading.Event()

                def writer():
                    with open(growing, "w") as f:
                        while not stop.is_set():
                            chunk = "page %d\n" % len(written)
                            f.write(chunk)
                            f.flush()
                            written.append(chunk)
                            stop.wait(0.3)

                thread = threading.Thread(target=writer)
                thread.start()
                try:
                    # Two passes that see it changing.
                    watch.pass_matching(r": 0 new files placed, 1 waiting")
                    watch.pass_matching(r": 0 new files placed, 1 waiting")
                finally:
                    stop.set()
                    thread.join()
                watch.pass_matching(r": 1 new file placed, 0 waiting, 0 failed")
                watch.next_pass()  # one more pass: nothing new
                self.assertEqual(watch.stop(), 0)
                self.assertEqual(read_text(os.path.join(self.dest, "scan.pdf")),
                                 "".join(written))
                self.assertEqual(commands(self.log, "RETR").count("/scan.pdf"), 1)
                server.stop()
                os.remove(growing)

    def test_a_file_moved_away_locally_is_not_fetched_again(self):
        server = self.serve()
        watch = self.watch(server)
        self.assertRegex(watch.next_pass(), r"^pass 1: 3 new files placed")
        moved = os.path.join(self.work, "moved")
        shutil.move(self.dest + "/sub", moved)
        os.remove(os.path.join(self.dest, "a.pdf"))
        self.put("d.pdf", "a new one\n")
        watch.pass_matching(r": 1 new file placed")
        watch.next_pass()
        self.assertEqual(watch.stop(), 0)
        self.assertEqual(files_below(self.dest), {"c.pdf", "d.pdf", ".ftpman/ledger"})
        self.assertEqual(sorted(commands(self.log, "RETR")),
                         ["/a.pdf", "/c.pdf", "/d.pdf", "/sub/b.pdf"])

    def test_a_new_version_on_the_server_is_fetched_as_the_overwrite_rule_says(self):
        server = self.serve()
        ledger = os.path.join(self.work, "ledger")
        cases = [
            # overwrite rule and answer, new version newer?, its text, replaced?
            (["--overwrite", "always"], True, "second version, longer\n", True),
            (["--overwrite", "newer", "--yes"], True, "second version, longer\n", True),
            # Older and of the copy's size: 'newer' keeps the copy.
            (["--overwrite", "newer", "--yes"], False, "first versioN\n", False),
            # No terminal: the answer is no, and nothing is fetched.
            (["--overwrite", "ask"], True, "second version, longer\n", False),
        ]
        for rule, newer, text, replaced in cases:
            with self.subTest(rule=" ".join(rule), newer=newer):
                shutil.rmtree(self.dest, ignore_errors=True)
                if os.path.exists(ledger):
                    os.remove(ledger)
                self.put("a.pdf", "first version\n")
                first = self.get(server, "--ledger", ledger, *rule)
                self.assertEqual(first.returncode, 0, first.stderr)
                local = os.path.join(self.dest, "a.pdf")
                # A version of another size and time: a day later, or a day before the copy.
                self.put("a.pdf", text, mtime=NOON + 86400 if newer else NOON - 86400)
                if not newer:
                    os.utime(local, (NOON, NOON))
                fetched_before = commands(self.log, "RETR").count("/a.pdf")
                again = self.get(server, "--ledger", ledger, *rule)
                self.assertEqual(again.returncode, 0, again.stderr)
                self.assertEqual(read_text(local), text if replaced else "first version\n")
                fetched = commands(self.log, "RETR").count("/a.pdf") - fetched_before
                self.assertEqual(fetched, 1 if replaced else 0)
                # The same version once more: the ledger or the rule keeps it unfetched.
                before = len(commands(self.log, "RETR"))
                third = self.get(server, "--ledger", ledger, *rule)
                self.assertEqual(third.returncode, 0, third.stderr)
                self.assertEqual(len(commands(self.log, "RETR")), before)

    def test_remove_source_deletes_only_files_placed(self):
        for connections in ("1", "8"):
            with self.subTest(connections=connections):
                shutil.rmtree(self.dest, ignore_errors=True)
                for name in ("a.pdf", "c.pdf", "sub/b.pdf", "e.pdf"):
                    self.put(name, "remote %s\n" % name)
                if os.path.exists(self.log):
                    os.remove(self.log)
                server = self.serve("allow-dele", "refuse-dele=c.pdf", "refuse-retr=e.pdf")
                run = self.get(server, "--remove-source", "--connections", connections,
                               "--ledger", os.path.join(self.work, "ledger-" + connections))
                self.assertEqual(run.returncode, 3, run.stdout + run.stderr)
                self.assertIn("could not remove /c.pdf from the server: the server did not "
                              "delete it: the server refused the request (error 12003): 550 ",
                              run.stderr)
                self.assertIn("could not fetch /e.pdf", run.stderr)
                self.assertIn("2 removed from the server, 1 not removed", run.stdout)
                # Placed: a, b, c; removed: a and b; c refused, e never fetched.
                self.assertEqual(files_below(self.dest), {"a.pdf", "c.pdf", "sub/b.pdf"})
                self.assertEqual(files_below(self.site), {"c.pdf", "e.pdf"})
                self.assertEqual(sorted(commands(self.log, "DELE")),
                                 ["/a.pdf", "/c.pdf", "/sub/b.pdf"])
                # Each deletion comes after its file's transfer and a SIZE of it.
                lines = read_text(self.log).splitlines()
                for name in ("/a.pdf", "/sub/b.pdf"):
                    order = [i for i, line in enumerate(lines)
                             if line.split(" ", 1)[1] in ("RETR " + name, "SIZE " + name,
                                                          "DELE " + name)]
                    verbs = [lines[i].split(" ")[1] for i in order]
                    self.assertEqual(verbs[-2:], ["SIZE", "DELE"], verbs)
                    self.assertIn("RETR", verbs[:-2])
                records, others, torn = ledger_records(
                    os.path.join(self.work, "ledger-" + connections))
                self.assertEqual((others, torn), ([], b""))
                removed = sorted(r["remote"] for r in records if r["event"] == "removed")
                self.assertEqual(removed, ["/a.pdf", "/sub/b.pdf"])
                server.stop()

    def test_remove_source_never_after_a_listing_cut_by_a_reset(self):
        server = self.serve("allow-dele", "reset-list=/sub")
        run = self.get(server, "--remove-source", "--ledger", os.path.join(self.work, "l"))
        self.assertEqual(run.returncode, 3, run.stdout + run.stderr)
        self.assertEqual(commands(self.log, "DELE"), [])
        self.assertEqual(files_below(self.site), {"a.pdf", "c.pdf", "sub/b.pdf"})
        self.assertFalse(os.path.exists(os.path.join(self.dest, "a.pdf")))

    def test_remove_source_dry_run_tells_and_removes_nothing(self):
        server = self.serve("allow-dele")
        run = self.get(server, "--remove-source", "--dry-run")
        self.assertEqual(run.returncode, 0, run.stderr)
        for name in ("/a.pdf", "/c.pdf", "/sub/b.pdf"):
            self.assertIn("would remove %s from the server once placed" % name, run.stdout)
        self.assertEqual(commands(self.log, "DELE"), [])
        self.assertEqual(commands(self.log, "RETR"), [])
        self.assertFalse(os.path.exists(self.dest))

    def test_remove_source_on_vsftpd(self):
        for connections in ("1", "8"):
            with self.subTest(connections=connections):
                site = os.path.join(self.work, "vsftpd-site-" + connections)
                os.makedirs(os.path.join(site, "sub"))
                for name in ("a.pdf", "sub/b.pdf"):
                    with open(os.path.join(site, name), "w") as f:
                        f.write("vsftpd %s\n" % name)
                server = Vsftpd(tempfile.mkdtemp(dir=self.work),
                                "write_enable=YES\nanon_upload_enable=YES\n"
                                "anon_other_write_enable=YES\nanon_umask=022\n")
                self.addCleanup(server.stop)
                dest = os.path.join(self.work, "vsftpd-dest-" + connections)
                run = subprocess.run(
                    [CLI, "get", "--remove-source", "--connections", connections,
                     "--ledger", dest + ".ledger", "--from", site, server.host, dest],
                    capture_output=True, text=True, timeout=PATIENCE,
                    env=dict(os.environ, FTPMAN_CA_FILE=server.certificate))
                self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
                self.assertEqual(files_below(dest), {"a.pdf", "sub/b.pdf"})
                self.assertEqual(files_below(site), set())
                # A second pass: nothing to fetch, nothing to remove.
                again = subprocess.run(
                    [CLI, "get", "--remove-source", "--ledger", dest + ".ledger", "--from", site,
                     server.host, dest], capture_output=True, text=True, timeout=PATIENCE,
                    env=dict(os.environ, FTPMAN_CA_FILE=server.certificate))
                self.assertEqual(again.returncode, 0, again.stdout + again.stderr)
                self.assertIn("Copied 0 of 0 files", again.stdout)

    def test_a_torn_last_record_is_ignored_and_its_file_fetched_again(self):
        server = self.serve()
        ledger = os.path.join(self.work, "ledger")
        first = self.get(server, "--ledger", ledger)
        self.assertEqual(first.returncode, 0, first.stderr)
        records, _, _ = ledger_records(ledger)
        # As a kill in the middle of the last write leaves it: its line cut short.
        with open(ledger, "rb") as f:
            data = f.read()
        last = data.rstrip(b"\n").rsplit(b"\n", 1)[1]
        with open(ledger, "wb") as f:
            f.write(data[:len(data) - len(last) // 2 - 1])
        torn_remote = records[-1]["remote"]
        shutil.rmtree(self.dest)
        before = commands(self.log, "RETR")
        again = self.get(server, "--ledger", ledger)
        self.assertEqual(again.returncode, 0, again.stderr)
        self.assertEqual(commands(self.log, "RETR")[len(before):], [torn_remote])
        # Every record whole, the torn one left on a line of its own, which readers pass over.
        records, others, torn = ledger_records(ledger)
        self.assertEqual((len(others), torn), (1, b""))
        self.assertEqual(sorted(r["remote"] for r in records), ["/a.pdf", "/c.pdf", "/sub/b.pdf"])
        listed = subprocess.run([CLI, "ledger", "--ledger", ledger, self.dest],
                                capture_output=True, text=True)
        self.assertIn("3 records in", listed.stdout)

    def test_ledger_reads_back_after_kills_and_fetches_nothing_twice_but_the_files_in_flight(self):
        for i in range(4):
            self.put("big-%d.pdf" % i, "x" * 100000)
        ledger = os.path.join(self.dest, ".ftpman", "ledger")
        for connections in ("1", "8"):
            with self.subTest(connections=connections):
                shutil.rmtree(self.dest, ignore_errors=True)
                if os.path.exists(self.log):
                    os.remove(self.log)
                # Its answer held back: the pass is in the middle of it when it is killed.
                server = self.serve("slow-retr=big-2.pdf:2")
                recorded_at_kills = []  # (fetches logged by then, files recorded by then)
                for round_ in range(3):
                    asked = commands(self.log, "RETR").count("/big-2.pdf")
                    watch = self.watch(server, "--connections", connections)
                    wait_for(lambda: commands(self.log, "RETR").count("/big-2.pdf") > asked,
                             "the held fetch")
                    watch.kill()
                    records, others, torn = ledger_records(ledger)
                    self.assertEqual((others, torn), ([], b""))
                    recorded_at_kills.append((len(commands(self.log, "RETR")),
                                              {r["remote"] for r in records}))
                watch = self.watch(server, "--connections", connections)
                watch.pass_matching(r": \d+ new files? placed, 0 waiting, 0 failed")
                watch.next_pass()
                self.assertEqual(watch.stop(), 0)
                fetched = commands(self.log, "RETR")
                # No file recorded at a kill was fetched after it.
                for logged, recorded in recorded_at_kills:
                    self.assertEqual(recorded & set(fetched[logged:]), set())
                records, others, torn = ledger_records(ledger)
                self.assertEqual((others, torn), ([], b""))
                self.assertEqual(sorted(r["remote"] for r in records), sorted(set(fetched)))
                self.assertEqual(len(set(fetched)), 7)
                if connections == "1":
                    # One connection has only the held file in flight.
                    again = {name for name in fetched if fetched.count(name) > 1}
                    self.assertEqual(again, {"/big-2.pdf"})
                server.stop()

    def test_a_server_down_for_three_passes_is_told_once_and_used_again(self):
        down = os.path.join(self.work, "down")
        for connections in ("1", "8"):
            with self.subTest(connections=connections):
                self.dest = os.path.join(self.work, "dest-" + connections)
                if os.path.exists(os.path.join(self.site, "d.pdf")):
                    os.remove(os.path.join(self.site, "d.pdf"))
                # The server stays, its address too; while `down` exists no connection gets
                # a word from it.
                server = self.serve("down-while=" + down)
                watch = self.watch(server, "--connections", connections)
                self.assertRegex(watch.next_pass(), r"^pass 1: 3 new files placed")
                open(down, "w").close()
                for _ in range(3):
                    self.assertRegex(watch.pass_matching(r"^pass \d+: failed"),
                                     r"^pass \d+: failed, see above$")
                self.put("d.pdf", "while it was down\n")
                os.remove(down)
                watch.pass_matching(r": 1 new file placed, 0 waiting, 0 failed")
                self.assertEqual(watch.stop(), 0)
                told = [line for line in watch.stderr if "failed: " in line]
                self.assertEqual(len(told), 1, watch.stderr)
                self.assertIn("the server dropped the connection", told[0])
                self.assertIn("ftpman: the server answers again", watch.stderr)
                server.stop()

    def test_ledger_lists_and_forgets(self):
        server = self.serve()
        watch = self.watch(server)
        watch.next_pass()
        self.assertEqual(watch.stop(), 0)
        listed = subprocess.run([CLI, "ledger", self.dest], capture_output=True, text=True)
        self.assertEqual(listed.returncode, 0, listed.stderr)
        self.assertRegex(listed.stdout, r"placed  \S+ /sub/b\.pdf \(\d+ bytes, "
                                        r"2026-02-14T12:00:00Z\) to .*/dest/sub/b\.pdf\n")
        self.assertIn("3 records in", listed.stdout)
        forgot = subprocess.run([CLI, "ledger", "--forget", "/sub/*", self.dest],
                                capture_output=True, text=True)
        self.assertEqual(forgot.returncode, 0, forgot.stderr)
        self.assertIn("forgot 1 record, kept 2", forgot.stdout)
        os.remove(os.path.join(self.dest, "sub", "b.pdf"))
        before = len(commands(self.log, "RETR"))
        watch = self.watch(server)
        self.assertRegex(watch.next_pass(), r"^pass 1: 1 new file placed")
        self.assertEqual(watch.stop(), 0)
        self.assertEqual(commands(self.log, "RETR")[before:], ["/sub/b.pdf"])

    def test_a_verified_file_is_recorded_with_its_hash(self):
        server = self.serve("hashes=SHA-256*")
        ledger = os.path.join(self.work, "ledger")
        run = self.get(server, "--ledger", ledger)
        self.assertEqual(run.returncode, 0, run.stderr)
        with open(ledger, encoding="utf-8") as f:
            records = {r["remote"]: r for r in map(json.loads, f)}
        self.assertEqual(sorted(records), ["/a.pdf", "/c.pdf", "/sub/b.pdf"])
        for remote, record in records.items():
            with open(os.path.join(self.site, remote.lstrip("/")), "rb") as f:
                digest = hashlib.sha256(f.read()).hexdigest()
            self.assertEqual((record["algorithm"], record["hash"]), ("SHA-256", digest), remote)

    def test_a_stop_inside_a_pass_ends_it_cleanly(self):
        self.put("slow.pdf", "y" * 200000)
        server = self.serve("throttle=20000")
        watch = self.watch(server, "--connections", "1")
        wait_for(lambda: "/slow.pdf" in commands(self.log, "RETR"), "the slow fetch")
        self.assertEqual(watch.stop(signal.SIGINT), 0)
        self.assertEqual(watch.next_pass(), "pass 1: stopped")
        self.assertFalse(os.path.exists(os.path.join(self.dest, "slow.pdf")))


if __name__ == "__main__":
    unittest.main(verbosity=2)
