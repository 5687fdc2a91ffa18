"""What a run must show, alone and beside the run at one connection. Each
check returns the faults it found as lines of text; none means it passed."""
import hashlib
import json
import os

from random_job import LOCAL_COPY
from random_site import LINE_END_NAME


# The only differences allowed between one connection and eight, each with
# the fault that explains it (tests/compare/README.md says the same):
# - a file that replace-during names may be placed as its original or as its
#   replacement, whichever whole version the fetch met;
# - a file whose name holds a line end cannot be named in any listing form
#   this server has, so it (or the pieces of its name) may be missing from the
#   report, fail, or be named by a piece of its name;
# - where a failure ends the job (a retry that fails after a reset), a file
#   after it that one connection never reached may have been fetched ahead,
#   and failed, at eight: named "not_fetched" there, with the same code,
#   where one connection says "not_reached". Which file meets the server's
#   reset first is a matter of timing once several fetch side by side.


def digest_of(path):
    hashed = hashlib.sha256()
    with open(path, "rb") as f:
        for chunk in iter(lambda: f.read(1 << 20), b""):
            hashed.update(chunk)
    return hashed.hexdigest()


def line_end_piece(remote, site):
    """Whether `remote` ("/a/b") is a file with a line end in its name, or a piece of one."""
    folder, _, name = remote.lstrip("/").rpartition("/")
    return any(LINE_END_NAME in f.path and f.path.rpartition("/")[0] == folder and
               name and name in f.path.rpartition("/")[2] for f in site.files)


def read_report(path):
    """The report's file entries and its summary, or None with the reason."""
    try:
        with open(path, encoding="utf-8", errors="surrogateescape") as f:
            lines = [json.loads(line) for line in f if line.strip()]
    except (OSError, ValueError) as error:
        return None, None, "the report cannot be read: %s" % error
    files = [entry for entry in lines if entry.get("type") == "file"]
    summary = [entry for entry in lines if entry.get("type") == "summary"]
    if len(summary) != 1:
        return files, None, "the report has %d summary lines" % len(summary)
    return files, summary[0], None


def staged_leftovers(dest, cancelled=False):
    """Anything of ftpman's staging left in DEST; of a cancelled run, but for the parts
    it keeps for the next run (.ftpman-parts at the top)."""
    found = []
    for top, folders, names in os.walk(dest):
        for name in folders + names:
            relative = os.path.relpath(os.path.join(top, name), dest)
            if cancelled and (relative == ".ftpman-parts" or
                              os.path.dirname(relative) == ".ftpman-parts"):
                continue
            if name.startswith(".ftpman") or relative.startswith(".ftpman"):
                found.append(relative)
    return found


class RunChecks:
    """One run's DEST and report against the site, with the versions each file may have."""

    def __init__(self, site, job, faults, versions):
        self.site = site
        self.job = job
        self.faults = faults
        self.versions = versions  # remote path -> set of digests

    def check(self, run, complete=True):
        problems = []
        leftovers = staged_leftovers(run.dest, cancelled=not complete)
        if leftovers:
            problems.append("staged files left in DEST: %s" % ", ".join(leftovers[:5]))
        files, summary, why = read_report(run.report)
        if why and complete:
            problems.append(why)
        copied = self.placed_files(run, files or [], problems)
        problems += self.dest_files(run, copied, complete)
        if complete and files is not None:
            problems += self.completeness(files, summary)
        return problems

    def placed_files(self, run, files, problems):
        """The local files the report says were copied, each checked to be one whole version."""
        copied = set()
        # In month or day folders two remote files of one name may share a local path,
        # the later one replacing the earlier: either one's versions may be there.
        sharing = {}
        for entry in files:
            versions = self.versions.get(entry["remote"].lstrip("/"))
            if versions is not None:
                sharing.setdefault(entry["local"], set()).update(versions)
        for entry in files:
            local = os.path.relpath(entry["local"], run.dest)
            if entry["outcome"] != "copied":
                continue
            copied.add(local)
            path = os.path.join(run.dest, local)
            allowed = sharing.get(entry["local"]) if entry["remote"].lstrip("/") in \
                self.versions else None
            if not os.path.isfile(path):
                problems.append("reported copied but not in DEST: %r" % local)
            elif allowed is None:
                if not line_end_piece(entry["remote"], self.site):
                    problems.append("copied a file the site does not have: %r" % entry["remote"])
            elif digest_of(path) not in allowed:
                problems.append("placed %r (%d bytes) is no whole version the server had: %s" %
                                (local, os.path.getsize(path),
                                 self.splice_map(path, entry["remote"].lstrip("/"))))
        return copied

    def splice_map(self, path, remote):
        """Which MiB of the placed file holds which version: "0-3 original, 4-63 replaced"."""
        original = next(f for f in self.site.files if f.path == remote)
        parts = []
        with open(path, "rb") as placed:
            for mine, theirs in zip(original.chunks(), original.chunks(invert=True)):
                chunk = placed.read(len(mine))
                parts.append("original" if chunk == mine else
                             "replaced" if chunk == theirs else "other")
            if placed.read(1):
                parts.append("beyond the size")
        spans = []
        for at, word in enumerate(parts):
            if spans and spans[-1][2] == word:
                spans[-1][1] = at
            else:
                spans.append([at, at, word])
        return ", ".join("MiB %d-%d %s" % tuple(span) for span in spans)

    def dest_files(self, run, copied, complete):
        """Every file in DEST is a copied one or a local copy left as it was; of a run cut
        short, whose report may lack what it placed, at least a whole version of some file."""
        problems = []
        local_copies = {relative for relative, _, _ in self.job.local_copies}
        every_version = set().union(*self.versions.values())
        for top, _, names in os.walk(run.dest):
            for name in names:
                path = os.path.join(top, name)
                local = os.path.relpath(path, run.dest)
                if local in copied or name.startswith(".ftpman") or local.startswith(".ftpman"):
                    continue
                if local in local_copies:
                    with open(path, "rb") as f:
                        if f.read() != LOCAL_COPY:
                            problems.append("a local copy was changed but not reported: %r"
                                            % local)
                    continue
                if complete:
                    problems.append("a file in DEST nobody reported copied: %r" % local)
                elif digest_of(path) not in every_version:
                    problems.append("a file in DEST is no whole version of any file: %r (%d bytes)"
                                    % (local, os.path.getsize(path)))
        return problems

    def completeness(self, files, summary):
        """The report names every selected file of the site, once, and nothing else."""
        problems = []
        expected = {f.path for f in self.job.listed_files(self.site)}
        named = [entry["remote"].lstrip("/") for entry in files]
        missing = sorted(p for p in expected - set(named) if LINE_END_NAME not in p)
        if missing:
            ended = summary and summary.get("cause") and not files
            problems.append("%d selected file(s) not in the report: %s%s" % (
                len(missing), ", ".join(repr(p) for p in missing[:5]),
                " (the job ended before any: %s)" % summary["cause"] if ended else ""))
        extra = sorted(p for p in set(named) - expected
                       if not line_end_piece("/" + p, self.site))
        if extra:
            problems.append("the report names files the job should not take: %s" %
                            ", ".join(repr(p) for p in extra[:5]))
        if summary is not None and summary.get("files") != len(files):
            problems.append("the summary counts %s files, the report names %d" %
                            (summary.get("files"), len(files)))
        return problems


def outcomes(run, site):
    """What the report says of each file, in list order, but for names with a line end."""
    files, _, _ = read_report(run.report)
    return [(entry["remote"], os.path.relpath(entry["local"], run.dest), entry["outcome"],
             entry["code"]) for entry in files or []
            if not line_end_piece(entry["remote"], site)]


def compare_runs(one, eight, site):
    """The run at eight connections against the one at one connection."""
    problems = []
    if one.status != eight.status:
        problems.append("exit status %s at 1 connection, %s at 8" % (one.status, eight.status))
    first, second = outcomes(one, site), outcomes(eight, site)
    def timing_only(a, b):
        return a[:2] == b[:2] and a[3] == b[3] and (a[2], b[2]) == ("not_reached", "not_fetched")
    second = [a if timing_only(a, b) else b for a, b in zip(first, second)] + \
        second[len(first):]
    if first != second:
        differing = [(a, b) for a, b in zip(first, second) if a != b]
        if len(first) != len(second):
            problems.append("%d files in the report at 1 connection, %d at 8" %
                            (len(first), len(second)))
        for a, b in differing[:5]:
            problems.append("at 1: %s; at 8: %s" % (a, b))
    return problems
