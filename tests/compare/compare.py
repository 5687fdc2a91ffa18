#!/usr/bin/python3
"""Runs random `ftpman get` jobs against random faulty servers at one
connection and at eight, and reports every broken promise with its seed.

    compare.py --cli build/ftpman [SECONDS] [--seed N]   seeds from N on, for SECONDS (60)
    compare.py --cli build/ftpman --seeds 1-20,31        those seeds

A seed makes the site (random_site.py), the server's faults
(server_faults.py) and the job (random_job.py); each run gets a fresh copy
of the site and a fresh server, as a fault may change the site. A failure
keeps its folder and prints a command that runs that seed again.
"""
import argparse
import concurrent.futures
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "servers"))
sys.path.insert(0, HERE)

from checks import RunChecks, compare_runs, read_report  # noqa: E402
from ftpd_process import Ftpd  # noqa: E402
from random_job import LOCAL_COPY, Job  # noqa: E402
from random_site import LINE_END_NAME, Site  # noqa: E402
from server_faults import ServerFaults  # noqa: E402

INTERRUPT_BOUND = 5  # seconds a run may take to end after Ctrl-C


class Run:
    def __init__(self, work, label, connections):
        self.label = label
        self.connections = connections
        self.folder = os.path.join(work, label)
        self.root = os.path.join(self.folder, "site")
        self.dest = os.path.join(self.folder, "dest")
        self.report = os.path.join(self.folder, "report.json")
        self.status = None
        self.problems = []
        self.interrupted = False  # Ctrl-C reached it while it ran


class Scenario:
    """Everything a seed decides."""

    def __init__(self, seed):
        rng = random.Random(seed)
        self.site = Site(rng, line_end_name=rng.random() < 0.15,
                         big_file=rng.random() < 0.12)
        self.faults = ServerFaults(rng, self.site)
        self.job = Job(rng, self.site)
        self.interrupt = None  # (connections, seconds after the start)
        if rng.random() < 0.2:
            self.interrupt = (rng.choice([1, 8]), round(rng.uniform(0.05, 2.0), 2))

    def describe(self):
        big = " +big" if self.site.big() else ""
        big += " +line-end name" if any(LINE_END_NAME in f.path for f in self.site.files) else ""
        interrupt = " ctrl-c@%ss/%d" % self.interrupt[::-1] if self.interrupt else ""
        return "%d files%s; faults: %s; job: %s%s" % (
            len(self.site.files), big, " ".join(self.faults.faults) or "none",
            " ".join(self.job.options()), interrupt)

    def versions(self):
        """Each remote file's whole versions, as digests."""
        versions = {}
        for f in self.site.files:
            versions[f.path] = {f.digest()}
            if os.path.basename(f.path) in self.faults.replaced:
                versions[f.path].add(f.digest(invert=True))
        return versions


def prepare(run, scenario, pristine):
    shutil.copytree(pristine, run.root, copy_function=shutil.copy2)
    os.makedirs(run.dest)
    for relative, f, older in scenario.job.local_copies:
        path = os.path.join(run.dest, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(LOCAL_COPY)
        when = f.mtime - 86400 if older else f.mtime + 86400
        os.utime(path, (when, when))


def execute(run, scenario, settings, interrupt_after=None):
    """Runs the job against a fresh server; a run past the watchdog is a hang."""
    server = Ftpd(run.root, scenario.faults.faults, log=os.path.join(run.folder, "server.log"))
    try:
        args = [settings.cli] + scenario.job.arguments(run.connections, run.report) + \
            [server.host, run.dest]
        with open(os.path.join(run.folder, "command"), "w") as f:
            f.write(" ".join(repr(a) for a in args) + "\n")
        env = dict(os.environ, LC_ALL="C.UTF-8")
        with open(os.path.join(run.folder, "stdout"), "w") as out, \
                open(os.path.join(run.folder, "stderr"), "w") as err:
            process = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                       env=env, start_new_session=True)
            try:
                if interrupt_after is not None:
                    wait_then_interrupt(run, process, interrupt_after)
                else:
                    run.status = process.wait(timeout=settings.watchdog)
            except subprocess.TimeoutExpired:
                run.problems.append("still running after %d s: a hang" % settings.watchdog)
            finally:
                if process.poll() is None:
                    process.kill()
                    process.wait()
    finally:
        server.stop()


def wait_then_interrupt(run, process, seconds):
    try:
        run.status = process.wait(timeout=seconds)
        return  # done before the moment came
    except subprocess.TimeoutExpired:
        pass
    process.send_signal(signal.SIGINT)
    run.interrupted = True
    try:
        run.status = process.wait(timeout=INTERRUPT_BOUND)
    except subprocess.TimeoutExpired:
        run.problems.append("still running %d s after Ctrl-C" % INTERRUPT_BOUND)
        return
    # 3 where a file had failed before the cancel, as `ftpman --help` says.
    files, _, _ = read_report(run.report)
    failed_before = any(entry["outcome"] in ("not_fetched", "not_placed") for entry in files or [])
    if run.status not in (1, 130) and not (run.status == 3 and failed_before):
        run.problems.append("exit status %d after Ctrl-C, not 1 or 130 (or 3 with a file "
                            "named as failed)" % run.status)


def run_seed(seed, settings):
    """The seed's runs and checks: (seed, description, problems, folder)."""
    scenario = Scenario(seed)
    work = tempfile.mkdtemp(prefix="seed-%d-" % seed, dir=settings.work)
    pristine = os.path.join(work, "site")
    scenario.site.write(pristine)
    runs = [Run(work, "one", 1), Run(work, "eight", 8)]
    interrupted = None
    if scenario.interrupt:
        interrupted = Run(work, "ctrl-c", scenario.interrupt[0])
    for run in runs + ([interrupted] if interrupted else []):
        prepare(run, scenario, pristine)
    threads = [threading.Thread(target=execute, args=(run, scenario, settings)) for run in runs]
    if interrupted:
        threads.append(threading.Thread(target=execute, args=(
            interrupted, scenario, settings, scenario.interrupt[1])))
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()

    checks = RunChecks(scenario.site, scenario.job, scenario.faults, scenario.versions())
    problems = []
    for run in runs:
        if not run.problems:  # a hung run's DEST says nothing more
            run.problems += checks.check(run)
        problems += ["[%d connection%s] %s" % (run.connections, "s" * (run.connections > 1), p)
                     for p in run.problems]
    if not any(run.problems for run in runs):
        problems += ["[1 against 8] " + p for p in compare_runs(runs[0], runs[1],
                                                                   scenario.site)]
    if interrupted:
        if not interrupted.problems:
            interrupted.problems += checks.check(interrupted, complete=not interrupted.interrupted)
        problems += ["[Ctrl-C at %d] %s" % (interrupted.connections, p)
                     for p in interrupted.problems]
    if not problems and not settings.keep:
        shutil.rmtree(work, ignore_errors=True)
    return seed, scenario.describe(), problems, work


def seed_list(text):
    seeds = []
    for part in text.split(","):
        first, _, last = part.partition("-")
        seeds += list(range(int(first), int(last or first) + 1))
    return seeds


def parse_args():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("seconds", nargs="?", type=float, default=60)
    parser.add_argument("--seed", type=int, help="the first seed of a timed run")
    parser.add_argument("--seeds", type=seed_list, help="run these seeds (1-20,31)")
    parser.add_argument("--cli", default=os.environ.get("FTPMAN_CLI"), required=False)
    parser.add_argument("--jobs", type=int, default=max(1, (os.cpu_count() or 2) // 5))
    parser.add_argument("--watchdog", type=int, default=60, help="seconds a run may take")
    parser.add_argument("--work", help="where the seeds' folders go")
    parser.add_argument("--keep", action="store_true", help="keep passing seeds' folders")
    parser.add_argument("--rerun", default="scripts/compare",
                        help="the command a failure names to run it again")
    settings = parser.parse_args()
    if not settings.cli:
        parser.error("--cli (or FTPMAN_CLI) names the ftpman program")
    settings.cli = os.path.abspath(settings.cli)
    settings.work = os.path.abspath(settings.work or os.path.join(tempfile.gettempdir(),
                                                                  "ftpman-compare"))
    os.makedirs(settings.work, exist_ok=True)
    return settings


def report(result, settings):
    seed, description, problems, work = result
    if not problems:
        print("ok   seed %d: %s" % (seed, description), flush=True)
        return True
    lines = ["FAIL seed %d: %s" % (seed, description)]
    lines += ["     " + p for p in problems]
    lines.append("     re-run: %s --seeds %d" % (settings.rerun, seed))
    lines.append("     kept: %s" % work)
    print("\n".join(lines), flush=True)
    return False


def main():
    settings = parse_args()
    if settings.seeds:
        seeds = iter(settings.seeds)
        deadline = None
    else:
        first = settings.seed if settings.seed is not None else random.SystemRandom().randrange(
            1 << 30)
        seeds = iter(range(first, first + (1 << 31)))
        deadline = time.monotonic() + settings.seconds
        print("seeds from %d on, for %g s" % (first, settings.seconds), flush=True)
    failed = ran = 0
    with concurrent.futures.ProcessPoolExecutor(settings.jobs) as pool:
        pending = set()
        while True:
            while len(pending) < settings.jobs and (deadline is None or
                                                    time.monotonic() < deadline):
                seed = next(seeds, None)
                if seed is None:
                    break
                pending.add(pool.submit(run_seed, seed, settings))
            if not pending:
                break
            done, pending = concurrent.futures.wait(
                pending, return_when=concurrent.futures.FIRST_COMPLETED)
            for future in done:
                ran += 1
                failed += not report(future.result(), settings)
    print("%d of %d seeds failed" % (failed, ran), flush=True)
    return 1 if failed or not ran else 0


if __name__ == "__main__":
    sys.exit(main())
