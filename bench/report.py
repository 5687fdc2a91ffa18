#!/usr/bin/python3
"""Prints the benchmark table, the targets and the walk's cost per entry from
bench/run's measurements.

    report.py RESULTS.tsv

Each line of RESULTS.tsv: case, tool, run, wall s, user s, sys s, max RSS KiB.
A row gives each tool's medians; "ftpman/x" is ftpman's median over the
tool's (below 1: ftpman is faster or smaller).
"""
import statistics
import sys

CASES = {
    "small": "2,000 x 4 KiB, 20 folders",
    "large": "1 x 512 MiB",
    "deep": "32 levels x 3 files",
    "many": "20,000 small, 200 folders",
    "files-10k": "10,000 x 1 B, one folder",
    "files-100k": "100,000 x 1 B, one folder",
    "files-1m": "1,000,000 x 1 B, one folder",
    "walk-10k": "walk 10,000 in 10 folders",
    "walk-100k": "walk 100,000 in 100 folders",
    "walk-1m": "walk 1,000,000 in 1,000 folders",
    "hostile": "hostile 32 MiB listing",
}

# Entries each walk case lists (files; its folders aside).
WALKS = {"walk-10k": 10000, "walk-100k": 100000, "walk-1m": 1000000}

TOOLS = ["ftpman", "wget", "lftp", "curl"]

# (case, measure, peer, the most ftpman/peer may be); without a peer, the
# most ftpman's own median may be (s or MiB).
TARGETS = [
    ("small", "wall", "wget", 0.9),
    ("large", "wall", "curl", 1.1),
    ("many", "rss", "lftp", 1.0),
    ("many", "wall", "wget", 0.9),
    ("files-100k", "rss", None, 20),
    ("files-100k", "wall", "wget", 0.7),
    ("walk-1m", "rss", None, 120),
    ("hostile", "rss", None, 200),
]


def medians(rows):
    runs = {}
    for case, tool, _, wall, user, system, rss in rows:
        runs.setdefault((case, tool), []).append(
            (float(wall), float(user) + float(system), int(rss) / 1024))
    return {key: {"runs": len(values),
                  "wall": statistics.median(v[0] for v in values),
                  "cpu": statistics.median(v[1] for v in values),
                  "rss": statistics.median(v[2] for v in values)}
            for key, values in runs.items()}


def ratio(ours, theirs, measure):
    return ours[measure] / theirs[measure] if theirs[measure] > 0 else float("inf")


def table(stats):
    lines = ["| case | tool | runs | wall s | CPU s | max RSS MiB "
             "| ftpman/x wall | ftpman/x CPU | ftpman/x RSS |",
             "|---|---|---:|---:|---:|---:|---:|---:|---:|"]
    for case, label in CASES.items():
        ours = stats.get((case, "ftpman"))
        for tool in TOOLS:
            s = stats.get((case, tool))
            if not s:
                continue
            cells = ["", "", ""]
            if ours and tool != "ftpman":
                cells = ["%.2f" % ratio(ours, s, m) for m in ("wall", "cpu", "rss")]
            lines.append("| %s | %s | %d | %.3f | %.3f | %.1f | %s |" % (
                label, tool, s["runs"], s["wall"], s["cpu"], s["rss"], " | ".join(cells)))
    return lines


def targets(stats):
    lines = []
    for case, measure, peer, most in TARGETS:
        ours = stats.get((case, "ftpman"))
        if not ours:
            continue
        if peer is None:
            value, unit = ours[measure], "MiB" if measure == "rss" else "s"
            lines.append("%-4s %s: ftpman %s = %.1f %s (target <= %g %s)" % (
                "met" if value <= most else "MISS", CASES[case], measure, value, unit, most, unit))
            continue
        theirs = stats.get((case, peer))
        if not theirs:
            continue
        r = ratio(ours, theirs, measure)
        lines.append("%-4s %s: ftpman %s = %.2f x %s (target <= %.1f)" % (
            "met" if r <= most else "MISS", CASES[case], measure, r, peer, most))
    return lines


def walk_costs(stats):
    """The walk's wall time per listed entry, which stays flat when the walk is linear."""
    lines = []
    for tool in TOOLS:
        cells = ["%s %.1f us" % (case[5:], stats[(case, tool)]["wall"] / entries * 1e6)
                 for case, entries in WALKS.items() if (case, tool) in stats]
        if cells:
            lines.append("walk cost per entry, %s: %s" % (tool, ", ".join(cells)))
    return lines


# The scale cases by the number of files they hold.
GROWTH = [("files-10k", "download", 10000), ("files-100k", "download", 100000),
          ("files-1m", "download", 1000000),
          ("walk-10k", "walk", 10000), ("walk-100k", "walk", 100000),
          ("walk-1m", "walk", 1000000)]


def growth(stats):
    """Time and memory against the number of files, one column per tool."""
    tools = [t for t in TOOLS if any((case, t) in stats for case, _, _ in GROWTH)]
    if not tools:
        return []
    lines = ["| files | what | " + " | ".join("%s wall s | %s MiB" % (t, t) for t in tools) + " |",
             "|---:|---|" + "---:|---:|" * len(tools)]
    for case, what, count in GROWTH:
        if not any((case, t) in stats for t in tools):
            continue
        cells = []
        for t in tools:
            s = stats.get((case, t))
            cells += ["%.2f" % s["wall"], "%.1f" % s["rss"]] if s else ["", ""]
        lines.append("| %s | %s | %s |" % ("{:,}".format(count), what, " | ".join(cells)))
    return lines


def main():
    with open(sys.argv[1]) as f:
        rows = [line.split() for line in f if line.strip()]
    stats = medians(rows)
    print("\n".join(table(stats)))
    print()
    print("\n".join(targets(stats)))
    for lines in (walk_costs(stats), growth(stats)):
        if lines:
            print()
            print("\n".join(lines))


if __name__ == "__main__":
    main()
