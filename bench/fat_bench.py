#!/usr/bin/env python3
"""One run of the FAT writer against mtools: a 256 MiB host file into a
fresh 2 GiB FAT32 image, ours through zdevice-tool.exe's image-file sector
device (fat-format, then fat-copy) under Wine, theirs with mformat + mcopy.

    ZENTAVO_BUILD=build-x python3 bench/fat_bench.py [MiB]

Prints the wall-clock seconds of each step (Wine start-up included for
ours), checks both images with fsck.fat and md5 through mtype, and prints
the ratio ours / theirs.
"""
import hashlib
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
BUILD = pathlib.Path(os.environ.get("ZENTAVO_BUILD") or ROOT / "build")
TOOL = BUILD / "bin" / "zdevice-tool.exe"
WINE_RUN = ROOT / "scripts" / "wine-run.sh"
SECTORS = 2 * 1024 * 1024 * 1024 // 512


def winpath(path):
    return "Z:" + str(path).replace("/", "\\")


def timed(*cmd):
    start = time.monotonic()
    subprocess.run([str(c) for c in cmd], check=True, capture_output=True)
    return time.monotonic() - start


def check(image, data_md5):
    subprocess.run(["fsck.fat", "-n", str(image)], check=True, capture_output=True)
    out = subprocess.run(["mtype", "-i", str(image), "::big.bin"], check=True, capture_output=True).stdout
    assert hashlib.md5(out).hexdigest() == data_md5, f"{image.name}: contents differ"


def main():
    mib = int(sys.argv[1]) if len(sys.argv) > 1 else 256
    os.environ.update(TZ="UTC", LC_ALL="C.UTF-8", MTOOLS_SKIP_CHECK="1")
    work = pathlib.Path(tempfile.mkdtemp(prefix="fat-bench-", dir=BUILD))
    try:
        big = work / "big.bin"
        digest = hashlib.md5()
        with open(big, "wb") as f:
            for i in range(mib):
                block = hashlib.sha256(str(i).encode()).digest() * 32768
                f.write(block)
                digest.update(block)
        ours, theirs = work / "ours.img", work / "theirs.img"
        for image in (ours, theirs):
            with open(image, "wb") as f:
                f.truncate(SECTORS * 512)
        fmt = timed(WINE_RUN, TOOL, "fat-format", winpath(ours), 0, SECTORS)
        cp = timed(WINE_RUN, TOOL, "fat-copy", winpath(ours), 0, SECTORS, winpath(big))
        mfmt = timed("mformat", "-i", theirs, "-F", "-c", "4", "-T", SECTORS, "-h", "255", "-s", "63", "::")
        mcp = timed("mcopy", "-i", theirs, big, "::big.bin")
        check(ours, digest.hexdigest())
        check(theirs, digest.hexdigest())
        print(f"{mib} MiB into a 2 GiB FAT32 image, 2 KiB clusters, one run")
        print(f"ours:   format {fmt:6.2f} s  copy {cp:6.2f} s  total {fmt + cp:6.2f} s")
        print(f"mtools: format {mfmt:6.2f} s  copy {mcp:6.2f} s  total {mfmt + mcp:6.2f} s")
        print(f"ratio ours / mtools: total {(fmt + cp) / (mfmt + mcp):.2f}, copy {cp / mcp:.2f}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


main()
