#!/usr/bin/python3
"""Prints the benchmark table, the targets and the walk's cost per entry from
bench/run's measurements.

    report.py RESULTS.tsv

Each line of RESULTS.tsv: case (NAME, NAME@RTT, or NAME@RTT#MBPS for a relay
that caps each connection at MBPS MB a second), tool, run, wall s, user s,
sys s, max RSS KiB, the site's files, and for a delayed case the command
lines the tool sent and the data connections it opened ("-" otherwise).
A row gives each tool's medians; "ftpman/x" is ftpman's median over the
tool's (below 1: ftpman is faster or smaller). For a delayed case, "RTs/file"
is the wall time in round trips per file, "cmds/file" and "data/file" the
commands and data connections per file.
"""
import statistics
import sys

CASES = {
    "small": "2,000 x 4 KiB, 20 folders",
    "large": "1 x 512 MiB",
    "huge": "1 x 1 GiB",
    "pair": "256 MiB beside 1 KiB",
    "deep": "32 levels x 3 files",
    "many": "20,000 small, 200 folders",
    "files500": "500 x 4 KiB, one folder",
    "folders": "5,000 folders x 1 file",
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

TOOLS = ["ftpman", "ftpman1", "ftpman4", "ftpman8", "wget", "lftp", "lftp4", "rclone", "curl",
         "lftp-pget"]
PEERS = ["wget", "lftp", "lftp4", "rclone", "curl", "lftp-pget"]

# (case, measure, ours, peer or "best" for the fastest peer, the most
# ours/peer may be); without a peer, the most ours' own median may be (s or
# MiB).
TARGETS = [
    ("small", "wall", "ftpman", "wget", 0.9),
    ("large", "wall", "ftpman", "curl", 1.1),
    ("many", "rss", "ftpman", "lftp", 1.0),
    ("many", "wall", "ftpman", "wget", 0.9),
    ("files500@20", "wall", "ftpman", "rclone", 0.75),
    ("files500@20", "wall", "ftpman1", "wget", 0.8),
    ("small", "wall", "ftpman", "best", 0.7),
    ("folders", "wall", "ftpman", "rclone", 0.7),
    ("files-100k", "rss", "ftpman", None, 20),
    ("files-100k", "wall", "ftpman", "wget", 0.7),
    ("walk-1m", "rss", "ftpman", None, 120),
    ("hostile", "rss", "ftpman", None, 200),
    # Several connections where they pay: half the best peer's time on small
    # files, a file in ranges 3.5 times faster than over one connection.
    ("files500@20", "wall", "ftpman", "best", 0.5),
    ("files500@100", "wall", "ftpman", "best", 0.5),
    ("folders", "wall", "ftpman", "best", 0.6),
    ("folders@20", "wall", "ftpman", "best", 0.6),
    ("huge@20#10", "wall", "ftpman", "ftpman1", 1 / 3.5),
    ("huge@20#10", "wall", "ftpman", "lftp-pget", 1.0),
    ("pair@20#10", "wall", "ftpman", "ftpman1", 1 / 3.5),
    ("pair@20#10", "wall", "ftpman", "lftp-pget", 1.0),
    ("large", "wall", "ftpman", "ftpman1", 1.05),
    ("large@20", "wall", "ftpman", "ftpman1", 1.05),
]
# (case, ours, peer, MiB ours may hold beyond the peer's max RSS): 2 MiB for
# each of the seven connections beyond the first.
MEMORY_TARGETS = [
    ("small", "ftpman", "wget", 14.0),
    ("files500@20", "ftpman", "wget", 14.0),
    ("folders@20", "ftpman", "wget", 14.0),
    ("huge@20#10", "ftpman", "wget", 14.0),
]


def label(case):
    name, _, link = case.partition("@")
    rtt, _, cap = link.partition("#")
    text = CASES.get(name, name)
    text += ", RTT %s ms" % rtt if rtt else ""
    return text + (", %s MB/s a connection" % cap if cap else "")


def rtt_seconds(case):
    _, _, link = case.partition("@")
    rtt = link.partition("#")[0]
    return float(rtt) / 1000 if rtt else 0.0


def median_of(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def medians(rows):
    runs, order = {}, []
    for case, tool, _, wall, user, system, rss, files, lines, data in rows:
        if case not in order:
            order.append(case)
        count = lambda text: None if text == "-" else int(text) / max(int(files), 1)
        runs.setdefault((case, tool), []).append(
            (float(wall), float(user) + float(system), int(rss) / 1024, int(files),
             count(lines), count(data)))
    stats = {}
    for key, values in runs.items():
        rtt = rtt_seconds(key[0])
        stats[key] = {
            "runs": len(values),
            "wall": statistics.median(v[0] for v in values),
            "cpu": statistics.median(v[1] for v in values),
            "rss": statistics.median(v[2] for v in values),
            "rts": statistics.median(v[0] / (max(v[3], 1) * rtt) for v in values) if rtt else None,
            "cmds": median_of(v[4] for v in values),
            "data": median_of(v[5] for v in values),
        }
    return stats, order


def ratio(ours, theirs, measure):
    return ours[measure] / theirs[measure] if theirs[measure] > 0 else float("inf")


def optional(value, form):
    return form % value if value is not None else ""


def table(stats, order):
    lines = ["| case | tool | runs | wall s | CPU s | max RSS MiB | RTs/file | cmds/file "
             "| data/file | ftpman/x wall | ftpman/x CPU | ftpman/x RSS |",
             "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for case in order:
        ours = stats.get((case, "ftpman"))
        for tool in TOOLS:
            s = stats.get((case, tool))
            if not s:
                continue
            cells = ["", "", ""]
            if ours and tool != "ftpman":
                cells = ["%.2f" % ratio(ours, s, m) for m in ("wall", "cpu", "rss")]
            lines.append("| %s | %s | %d | %.3f | %.3f | %.1f | %s | %s | %s | %s |" % (
                label(case), tool, s["runs"], s["wall"], s["cpu"], s["rss"],
                optional(s["rts"], "%.2f"), optional(s["cmds"], "%.2f"),
                optional(s["data"], "%.2f"), " | ".join(cells)))
    return lines


def peer_stats(stats, case, peer):
    if peer != "best":
        return peer, stats.get((case, peer))
    present = [(stats[(case, p)]["wall"], p) for p in PEERS if (case, p) in stats]
    if not present:
        return peer, None
    best = min(present)[1]
    return "the best peer (%s)" % best, stats[(case, best)]


def targets(stats):
    lines = []
    for case, measure, tool, peer, most in TARGETS:
        ours = stats.get((case, tool))
        if ours and peer is None:
            value, unit = ours[measure], "MiB" if measure == "rss" else "s"
            lines.append("%-4s %s: %s %s = %.1f %s (target <= %g %s)" % (
                "met" if value <= most else "MISS", label(case), tool, measure, value, unit,
                most, unit))
            continue
        name, theirs = peer_stats(stats, case, peer)
        if not ours or not theirs:
            continue
        r = ratio(ours, theirs, measure)
        lines.append("%-4s %s: %s %s = %.2f x %s (target <= %.2f)" % (
            "met" if r <= most else "MISS", label(case), tool, measure, r, name, most))
    for case, tool, peer, allowance in MEMORY_TARGETS:
        ours, theirs = stats.get((case, tool)), stats.get((case, peer))
        if not ours or not theirs:
            continue
        limit = theirs["rss"] + allowance
        lines.append("%-4s %s: %s max RSS %.1f MiB (target <= %s's %.1f + %.0f = %.1f MiB)" % (
            "met" if ours["rss"] <= limit else "MISS", label(case), tool, ours["rss"], peer,
            theirs["rss"], allowance, limit))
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
    stats, order = medians(rows)
    print("\n".join(table(stats, order)))
    print()
    print("\n".join(targets(stats)))
    for lines in (walk_costs(stats), growth(stats)):
        if lines:
            print()
            print("\n".join(lines))


if __name__ == "__main__":
    main()
