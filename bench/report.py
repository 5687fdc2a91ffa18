#!/usr/bin/python3
"""Prints the benchmark table and the targets from bench/run's measurements.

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
}

TOOLS = ["ftpman", "wget", "lftp", "curl"]

# (case, measure, peer, the most ftpman/peer may be)
TARGETS = [
    ("small", "wall", "wget", 0.9),
    ("large", "wall", "curl", 1.1),
    ("many", "rss", "lftp", 1.0),
    ("many", "wall", "wget", 0.9),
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
        ours, theirs = stats.get((case, "ftpman")), stats.get((case, peer))
        if not ours or not theirs:
            continue
        r = ratio(ours, theirs, measure)
        lines.append("%-4s %s: ftpman %s = %.2f x %s (target <= %.1f)" % (
            "met" if r <= most else "MISS", CASES[case], measure, r, peer, most))
    return lines


def main():
    with open(sys.argv[1]) as f:
        rows = [line.split() for line in f if line.strip()]
    stats = medians(rows)
    print("\n".join(table(stats)))
    print()
    print("\n".join(targets(stats)))


if __name__ == "__main__":
    main()
