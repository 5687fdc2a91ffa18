#!/usr/bin/python3
"""Writes the benchmark's FTP sites: one folder per case under ROOT.

    make_cases.py ROOT CASE...

Cases: small (2,000 files of 4 KiB in 20 folders), large (one file of 512 MiB),
deep (a tree of exactly 32 levels, root included, 3 files on each level),
many (20,000 files of 1 B to 4 KiB in 200 folders), files500 (500 files of
4 KiB in the root), folders (5,000 folders of one 4 KiB file each: 50 in the
root, each holding 99 more), reset (one file of 256 MiB, for bench/resume).
Contents are random, so that a checksum of a copied tree tells a wrong copy
from a right one.
"""
import os
import random
import sys

KIB = 1024
MIB = 1024 * KIB
DEEP_LEVELS = 32  # the most ftpman lists, the root included


def write(path, size, rng):
    with open(path, "wb") as f:
        f.write(rng.randbytes(size))


def spread(root, folders, files, size_of, rng):
    for i in range(files):
        folder = os.path.join(root, "d%03d" % (i % folders))
        os.makedirs(folder, exist_ok=True)
        write(os.path.join(folder, "f%05d.bin" % i), size_of(rng), rng)


def small(root, rng):
    spread(root, 20, 2000, lambda r: 4 * KIB, rng)


def many(root, rng):
    spread(root, 200, 20000, lambda r: r.randint(1, 4 * KIB), rng)


def one_file(root, mib, rng):
    with open(os.path.join(root, "large.bin"), "wb") as f:
        for _ in range(mib // 8):
            f.write(rng.randbytes(8 * MIB))


def large(root, rng):
    one_file(root, 512, rng)


def reset(root, rng):
    one_file(root, 256, rng)


def deep(root, rng):
    folder = root
    for level in range(1, DEEP_LEVELS + 1):
        for n in range(3):
            write(os.path.join(folder, "l%02d-%d.bin" % (level, n)), 4 * KIB, rng)
        if level < DEEP_LEVELS:
            folder = os.path.join(folder, "l%02d" % level)
            os.mkdir(folder)


def files500(root, rng):
    for i in range(500):
        write(os.path.join(root, "f%03d.bin" % i), 4 * KIB, rng)


def folders(root, rng):
    for top in range(50):
        parent = os.path.join(root, "t%02d" % top)
        os.mkdir(parent)
        write(os.path.join(parent, "f.bin"), 4 * KIB, rng)
        for sub in range(99):
            folder = os.path.join(parent, "s%02d" % sub)
            os.mkdir(folder)
            write(os.path.join(folder, "f.bin"), 4 * KIB, rng)


CASES = {"small": small, "large": large, "deep": deep, "many": many, "files500": files500,
         "folders": folders, "reset": reset}


def main():
    root, names = sys.argv[1], sys.argv[2:]
    for name in names:
        site = os.path.join(root, name)
        os.makedirs(site, exist_ok=True)
        CASES[name](site, random.Random(name))


if __name__ == "__main__":
    main()
