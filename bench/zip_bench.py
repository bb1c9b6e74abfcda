#!/usr/bin/env python3
"""Side-by-side benchmark of the zip kit (zzip-tool.exe under Wine) and
Info-ZIP (zip -6 / unzip) on one mixed tree: text, binaries and already
compressed files, same files, same level.

    ZENTAVO_BUILD=build-x python3 bench/zip_bench.py [MiB]

Prints the best wall-clock seconds of two runs of each step (Wine start-up
included for ours) and the ratio ours / theirs; the goal is at most 1.0.
"""
import gzip
import os
import pathlib
import random
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
BUILD = pathlib.Path(os.environ.get("ZENTAVO_BUILD") or ROOT / "build")
TOOL = BUILD / "bin" / "zzip-tool.exe"
WINE_RUN = ROOT / "scripts" / "wine-run.sh"


def winpath(path):
    return "Z:" + str(path).replace("/", "\\")


def make_tree(root, total):
    """About total bytes: 40% text, 30% system binaries, 30% compressed."""
    rng = random.Random(512)
    words = [bytes(rng.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9))) for _ in range(3000)]
    binaries = sorted(p for p in pathlib.Path("/usr/lib/x86_64-linux-gnu").rglob("*.so*")
                      if p.is_file() and not p.is_symlink())
    budget = {"text": total * 4 // 10, "bin": total * 3 // 10, "packed": total * 3 // 10}
    count = 0
    while any(v > 0 for v in budget.values()):
        kind = rng.choice([k for k, v in budget.items() if v > 0])
        folder = root / f"d{count % 23}" / f"s{count % 7}"
        folder.mkdir(parents=True, exist_ok=True)
        size = min(budget[kind], rng.choice([2_000, 30_000, 300_000, 3_000_000, 20_000_000]))
        if kind == "text":
            data = b" ".join(rng.choice(words) for _ in range(size // 5 + 1))[:size]
            name = f"t{count}.txt"
        elif kind == "bin":
            source = binaries[rng.randrange(len(binaries))]
            data = source.read_bytes()[:size]
            name = f"b{count}.so"
        else:
            data = gzip.compress(rng.randbytes(size // 2) + bytes(size // 2), 1)[:size]
            name = f"p{count}." + rng.choice(["jpg", "zip", "mp3", "gz"])
        (folder / name).write_bytes(data)
        budget[kind] -= len(data)
        count += 1
    return count


def timed(*cmd, cwd=None):
    start = time.monotonic()
    result = subprocess.run([str(c) for c in cmd], cwd=cwd, capture_output=True, text=True)
    seconds = time.monotonic() - start
    if result.returncode != 0:
        sys.exit(f"{' '.join(map(str, cmd))} failed ({result.returncode}):\n{result.stdout}{result.stderr}")
    return seconds, result.stdout.strip()


def main():
    mib = int(sys.argv[1]) if len(sys.argv) > 1 else 512
    work = pathlib.Path(tempfile.mkdtemp(prefix="zip-bench-", dir=os.environ.get("ZIP_BENCH_DIR")))
    try:
        tree = work / "tree"
        files = make_tree(tree, mib << 20)
        subprocess.run(["sync"])
        env_note = f"{files} files, {mib} MiB"
        ours_zip, theirs_zip = work / "ours.zip", work / "theirs.zip"
        # each step twice, alternating, best time kept: the machine may be shared
        ours_c = theirs_c = ours_x = theirs_x = float("inf")
        for _ in range(2):
            for path in (ours_zip, theirs_zip, work / "ours-out", work / "theirs-out"):
                shutil.rmtree(path, ignore_errors=True) if path.is_dir() else path.unlink(missing_ok=True)
            seconds, note_c = timed(WINE_RUN, TOOL, "create", winpath(ours_zip), winpath(tree), "-l", "6")
            ours_c = min(ours_c, seconds)
            theirs_c = min(theirs_c, timed("zip", "-q", "-r", "-6", theirs_zip, ".", cwd=tree)[0])
            seconds, note_x = timed(WINE_RUN, TOOL, "extract", winpath(ours_zip), winpath(work / "ours-out"))
            ours_x = min(ours_x, seconds)
            theirs_x = min(theirs_x, timed("unzip", "-q", theirs_zip, "-d", work / "theirs-out")[0])
        same = subprocess.run(["diff", "-rq", work / "ours-out", work / "theirs-out"]).returncode == 0
        print(f"tree: {env_note}")
        print(f"create   ours {ours_c:7.2f} s ({note_c})  zip -6 {theirs_c:7.2f} s  ratio {ours_c / theirs_c:.2f}")
        print(f"extract  ours {ours_x:7.2f} s ({note_x})  unzip  {theirs_x:7.2f} s  ratio {ours_x / theirs_x:.2f}")
        print(f"sizes    ours {ours_zip.stat().st_size >> 20} MiB  theirs {theirs_zip.stat().st_size >> 20} MiB")
        print(f"extracted trees identical: {same}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
