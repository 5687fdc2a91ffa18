#!/usr/bin/python3
"""Draws wall time against the round trip for each tool, from bench/run's
measurements (BENCH_RESULTS) of a case run at several round trips.

    plot_rtt.py RESULTS.tsv OUT.png [CASE]

CASE (default files500) is the site; its runs on loopback count as 0 ms. One
line per tool through its medians, both axes linear. Needs Debian's
python3-matplotlib.
"""
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

from report import CASES, TOOLS, medians, rtt_seconds  # noqa: E402


def main():
    site = sys.argv[3] if len(sys.argv) > 3 else "files500"
    with open(sys.argv[1]) as f:
        stats, _ = medians([line.split() for line in f if line.strip()])
    figure, axes = plt.subplots(figsize=(8, 5))
    for tool in TOOLS:
        points = sorted((rtt_seconds(case) * 1000, s["wall"]) for (case, t), s in stats.items()
                        if t == tool and case.partition("@")[0] == site and "#" not in case)
        if len(points) < 2:
            continue
        axes.plot([p[0] for p in points], [p[1] for p in points], marker="o", label=tool)
    axes.set_xlabel("round trip, ms")
    axes.set_ylabel("wall time, s (median)")
    axes.set_title("%s against vsftpd through the delaying relay" % CASES.get(site, site))
    axes.grid(True, alpha=0.3)
    axes.legend(fontsize="small")
    figure.tight_layout()
    figure.savefig(sys.argv[2], dpi=100)


if __name__ == "__main__":
    main()
