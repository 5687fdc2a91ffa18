#!/usr/bin/python3
"""Draws how time and memory grow with the number of files, for ftpman and
the peers, from bench/run's measurements (BENCH_RESULTS) of the scale cases.

    plot.py RESULTS.tsv OUT.png

Two panels, wall time and peak memory, against the number of files on
logarithmic axes: a solid line per tool for the walk (1,000 files a folder,
a type filter that takes none) and a dashed one for the download of one-byte
files from one folder. Needs Debian's python3-matplotlib.
"""
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

from report import medians  # noqa: E402

SERIES = {
    "walk": {"walk-10k": 10000, "walk-100k": 100000, "walk-1m": 1000000},
    "download": {"files-10k": 10000, "files-100k": 100000, "files-1m": 1000000},
}
COLOURS = {"ftpman": "tab:blue", "wget": "tab:orange", "lftp": "tab:green"}
STYLES = {"walk": "-", "download": "--"}


def main():
    with open(sys.argv[1]) as f:
        stats, _ = medians([line.split() for line in f if line.strip()])
    figure, panels = plt.subplots(1, 2, figsize=(11, 4.5))
    for panel, measure, label in ((panels[0], "wall", "wall time, s"),
                                  (panels[1], "rss", "peak memory (max RSS), MiB")):
        for tool, colour in COLOURS.items():
            for series, cases in SERIES.items():
                points = [(count, stats[(case, tool)][measure]) for case, count in cases.items()
                          if (case, tool) in stats]
                if not points:
                    continue
                panel.plot([p[0] for p in points], [p[1] for p in points], STYLES[series],
                           marker="o", color=colour, label="%s, %s" % (tool, series))
        panel.set_xscale("log")
        panel.set_yscale("log")
        panel.set_xlabel("files")
        panel.set_ylabel(label)
        panel.grid(True, which="both", alpha=0.3)
    panels[0].legend(fontsize="small")
    figure.suptitle("ftpman, wget -m and lftp mirror against vsftpd on loopback")
    figure.tight_layout()
    figure.savefig(sys.argv[2], dpi=110)


if __name__ == "__main__":
    main()
