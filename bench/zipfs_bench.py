#!/usr/bin/env python3
"""Side-by-side benchmark of the zip wrapper (zstore-tool.exe under Wine:
ZipWrapper::AddFolder and ZipWrapper::ExtractAll, throttling included) and
Info-ZIP (zip -r -6 / unzip) on one tree of many files.

    ZENTAVO_BUILD=build-x python3 bench/zipfs_bench.py [files]

Prints the best wall-clock seconds of two runs of each step (Wine start-up
included for ours) and the ratio ours / theirs.
"""
import gzip
import os
import pathlib
import random
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from zip_bench import BUILD, WINE_RUN, timed, winpath  # noqa: E402

TOOL = BUILD / "bin" / "zstore-tool.exe"


def make_tree(root, count):
    """count files in nested folders, as a documents folder holds them:
    mostly small texts, some binaries, some already compressed media."""
    rng = random.Random(16)
    words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9))) for _ in range(3000)]
    total = 0
    for i in range(count):
        folder = root / f"d{i % 40}" / f"s{i % 9}" / f"t{i % 4}"
        folder.mkdir(parents=True, exist_ok=True)
        kind = rng.random()
        if kind < 0.8:
            size = rng.choice([200, 1_500, 6_000, 25_000])
            data = b" ".join(rng.choice(words) for _ in range(size // 5 + 1))[:size]
            name = f"n{i}.txt"
        elif kind < 0.9:
            data = rng.randbytes(rng.choice([4_000, 60_000])) + bytes(20_000)
            name = f"b{i}.dll"
        else:
            size = rng.choice([50_000, 400_000])
            data = gzip.compress(rng.randbytes(size), 1)[:size]
            name = f"p{i}." + rng.choice(["jpg", "mp3", "zip"])
        (folder / name).write_bytes(data)
        total += len(data)
    for i in range(30):
        (root / f"d{i}" / "empty").mkdir(parents=True, exist_ok=True)
    return total


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 10_000
    work = pathlib.Path(tempfile.mkdtemp(prefix="zipfs-bench-", dir=os.environ.get("ZIP_BENCH_DIR")))
    try:
        tree = work / "src" / "tree"
        total = make_tree(tree, count)
        subprocess.run(["sync"])
        ours_zip, theirs_zip = work / "ours.zip", work / "theirs.zip"
        ours_out, theirs_out = work / "ours-out", work / "theirs-out"
        # each step twice, alternating, best time kept: the machine may be shared
        ours_a = theirs_a = ours_x = theirs_x = float("inf")
        for _ in range(2):
            for path in (ours_zip, theirs_zip, ours_out, theirs_out):
                shutil.rmtree(path, ignore_errors=True) if path.is_dir() else path.unlink(missing_ok=True)
            ours_a = min(ours_a, timed(WINE_RUN, TOOL, "add", winpath(ours_zip), winpath(tree))[0])
            theirs_a = min(theirs_a, timed("zip", "-q", "-r", "-6", theirs_zip, "tree", cwd=tree.parent)[0])
            ours_x = min(ours_x, timed(WINE_RUN, TOOL, "extract", winpath(ours_zip), winpath(ours_out))[0])
            theirs_x = min(theirs_x, timed("unzip", "-q", theirs_zip, "-d", theirs_out)[0])
        same = subprocess.run(["diff", "-rq", tree, ours_out / "tree"]).returncode == 0
        tested = subprocess.run(["unzip", "-tq", ours_zip], capture_output=True).returncode == 0
        print(f"tree: {count} files, {total >> 20} MiB")
        print(f"AddFolder   ours {ours_a:7.2f} s  zip -r -6 {theirs_a:7.2f} s  ratio {ours_a / theirs_a:.2f}")
        print(f"ExtractAll  ours {ours_x:7.2f} s  unzip     {theirs_x:7.2f} s  ratio {ours_x / theirs_x:.2f}")
        print(f"sizes       ours {ours_zip.stat().st_size >> 20} MiB  theirs {theirs_zip.stat().st_size >> 20} MiB")
        print(f"extracted tree identical to the source: {same}; unzip -t of ours passes: {tested}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
