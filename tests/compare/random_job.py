"""A random `ftpman get` job for a site, and which of the site's files it
selects: --types, --include/--exclude (as `ftpman --help` explains them) and
--from, matched here on their own so that a file the job loses shows."""
import os
import re

# What a job finds at a local path it is given beforehand.
LOCAL_COPY = b"the local copy, kept unless replaced\n"

TYPES = ["bmp", "png", "jpg", "jpeg", "tif", "tiff", "pdf", "xps"]
GLOB = set("*?[]")


def pattern_regex(pattern):
    """The path regex of an --include/--exclude pattern, without its trailing "/"."""
    body = pattern[:-1] if pattern.endswith("/") else pattern
    anchored = body.startswith("/")
    body = body.lstrip("/")
    out, i = [], 0
    while i < len(body):
        if body.startswith("**/", i):
            out.append("(?:.*/)?")
            i += 3
        elif body.startswith("**", i):
            out.append(".*")
            i += 2
        elif body[i] == "*":
            out.append("[^/]*")
            i += 1
        elif body[i] == "?":
            out.append("[^/]")
            i += 1
        else:
            out.append(re.escape(body[i]))
            i += 1
    return re.compile(("" if anchored else "(?:.*/)?") + "".join(out), re.S)


class Job:
    def __init__(self, rng, site):
        self.overwrite = rng.choice(["always", "newer", "ask"])
        self.yes = self.overwrite != "ask" or rng.random() < 0.7
        self.folders = rng.choice(["tree", "tree", "month", "day"])
        self.types = sorted(rng.sample(TYPES, rng.randint(1, 3))) if rng.random() < 0.3 else []
        plain_folders = [f for f in site.folders if f and not GLOB & set(f)]
        self.start = ""
        if plain_folders and rng.random() < 0.25:
            self.start = rng.choice(plain_folders)
        self.patterns = []  # ("--include" or "--exclude", pattern)
        if rng.random() < 0.35:
            self.patterns = self._patterns(rng, site)
        self.local_copies = []  # (relative local path, older than the remote), tree only
        below = self.selected_files(site)
        if self.folders == "tree" and below and rng.random() < 0.5:
            for f in rng.sample(below, min(len(below), rng.randint(1, 3))):
                self.local_copies.append((self.relative(f.path), f, rng.random() < 0.5))

    def _patterns(self, rng, site):
        made = []
        extensions = sorted({os.path.splitext(f.path)[1] for f in site.files} - {""})
        names = sorted({os.path.basename(f) for f in site.folders if f and not GLOB & set(f)})
        for _ in range(rng.randint(1, 2)):
            kind = rng.random()
            if kind < 0.3 and extensions:
                made.append((rng.choice(["--include", "--exclude"]), "*" + rng.choice(extensions)))
            elif kind < 0.55 and names:
                made.append(("--exclude", rng.choice(names) + "/"))
            elif kind < 0.8 and names:
                made.append(("--include", "/%s/**" % rng.choice(names)))
            else:
                made.append(("--exclude", rng.choice(["500 y*", "2?25*", "*x*", "日本*"])))
        return made

    def relative(self, path):
        return path[len(self.start) + 1:] if self.start else path

    def selected(self, f):
        if self.start and not f.path.startswith(self.start + "/"):
            return False
        relative = self.relative(f.path)
        if self.types and os.path.splitext(relative)[1][1:].lower() not in self.types:
            return False
        folders = [(how, pattern_regex(p)) for how, p in self.patterns if p.endswith("/")]
        parts = relative.split("/")[:-1]
        for depth in range(1, len(parts) + 1):
            folder = "/".join(parts[:depth])
            first = next((how for how, regex in folders if regex.fullmatch(folder)), None)
            if first == "--exclude":
                return False
        files = [(how, pattern_regex(p)) for how, p in self.patterns if not p.endswith("/")]
        first = next((how for how, regex in files if regex.fullmatch(relative)), None)
        if first is not None:
            return first == "--include"
        return not any(how == "--include" for how, _ in files)

    def selected_files(self, site):
        return [f for f in site.files if self.selected(f)]

    def listed_files(self, site):
        """The selected files the download list holds: with --overwrite newer, a file whose
        local copy is newer and of the listed size (a listed size of 0 is not compared) is
        left out of it."""
        newer_here = {f.path for _, f, older in self.local_copies
                      if not older and (f.size == len(LOCAL_COPY) or f.size == 0)}
        return [f for f in self.selected_files(site)
                if self.overwrite != "newer" or f.path not in newer_here]

    def options(self):
        """The job's options, those that stay the same at any number of connections."""
        args = ["--overwrite", self.overwrite, "--folders", self.folders]
        if self.yes:
            args.append("--yes")
        if self.types:
            args += ["--types", ",".join(self.types)]
        if self.start:
            args.append("--from=/" + self.start)
        for how, pattern in self.patterns:
            args.append("%s=%s" % (how, pattern))
        return args

    def arguments(self, connections, report):
        return ["get"] + self.options() + ["--connections", str(connections), "--report", report]
