#!/usr/bin/python3
"""Draws peak memory against the bytes of the listings, one line per number
of connections, from bench/memory's measurements.

    plot_memory.py MEMORY.tsv OUT.png
"""
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402


def main():
    series = {}
    with open(sys.argv[1]) as f:
        for line in f:
            label, connections, listed, kib, _ = line.rstrip("\n").split("\t")
            shape = "8 folders" if label.startswith("8 folders") else "one folder"
            series.setdefault((shape, int(connections)), []).append(
                (int(listed) / 2**20, int(kib) / 1024))
    figure, axes = plt.subplots(figsize=(7, 4.5))
    for (shape, connections), points in sorted(series.items()):
        points.sort()
        axes.plot([p[0] for p in points], [p[1] for p in points],
                  marker="o", linestyle="-" if shape == "one folder" else "--",
                  label="%s, %d connection%s" % (shape, connections, "s" * (connections > 1)))
    axes.set_xlabel("bytes listed (MiB)")
    axes.set_ylabel("peak RSS (MiB)")
    axes.set_ylim(bottom=0)
    axes.set_title("ftpman: peak memory against the listing, none of it taken")
    axes.legend(fontsize=8)
    axes.grid(True, alpha=0.3)
    figure.tight_layout()
    figure.savefig(sys.argv[2], dpi=100)


if __name__ == "__main__":
    main()
