#!/usr/bin/python3
"""Writes the benchmark's FTP sites: one folder per case under ROOT.

    make_cases.py ROOT CASE...

Cases: small (2,000 files of 4 KiB in 20 folders), large (one file of 512 MiB),
huge (one file of 1 GiB),
deep (a tree of exactly 32 levels, root included, 3 files on each level),
many (20,000 files of 1 B to 4 KiB in 200 folders), files500 (500 files of
4 KiB in the root), folders (5,000 folders of one 4 KiB file each: 50 in the
root, each holding 99 more), reset and reset64 (one file of 256 or 64 MiB, for
bench/resume),
pair (one file of 256 MiB beside one of 1 KiB),
files-10k, files-100k and files-1m (that many files of one byte in one
folder), walk-10k, walk-100k and walk-1m (that many empty files, 1,000 to a
folder, named *.bin), hostile (an empty site: the test server makes up its
listing). Contents are random, so that a checksum of a copied tree tells a
wrong copy from a right one.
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


def one_file(root, mib, rng, name="large.bin"):
    with open(os.path.join(root, name), "wb") as f:
        for _ in range(mib // 8):
            f.write(rng.randbytes(8 * MIB))


def large(root, rng):
    one_file(root, 512, rng)


def huge(root, rng):
    one_file(root, 1024, rng, "huge.bin")


def reset(root, rng):
    one_file(root, 256, rng)


def reset64(root, rng):
    one_file(root, 64, rng)


def pair(root, rng):
    one_file(root, 256, rng)
    write(os.path.join(root, "small.bin"), KIB, rng)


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


def one_folder(count):
    def make(root, rng):
        folder = os.path.join(root, "files")
        os.mkdir(folder)
        for i in range(count):
            write(os.path.join(folder, "f%06d.bin" % i), 1, rng)
    return make


def empty_files(count):
    """`count` empty files, 1,000 to a folder: made quickly, one open each."""
    def make(root, rng):
        for i in range(count // 1000):
            folder = os.path.join(root, "d%04d" % i)
            os.mkdir(folder)
            for n in range(1000):
                os.close(os.open(os.path.join(folder, "e%04d.bin" % n),
                                 os.O_WRONLY | os.O_CREAT, 0o644))
    return make


def hostile(root, rng):
    pass


CASES = {"small": small, "large": large, "deep": deep, "many": many, "files500": files500,
         "folders": folders, "reset": reset, "huge": huge, "pair": pair,
         "reset64": reset64,
         "files-10k": one_folder(10000), "files-100k": one_folder(100000),
         "files-1m": one_folder(1000000),
         "walk-10k": empty_files(10000), "walk-100k": empty_files(100000),
         "walk-1m": empty_files(1000000), "hostile": hostile}


def main():
    root, names = sys.argv[1], sys.argv[2:]
    for name in names:
        site = os.path.join(root, name)
        os.makedirs(site, exist_ok=True)
        CASES[name](site, random.Random(name))


if __name__ == "__main__":
    main()
