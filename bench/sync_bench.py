#!/usr/bin/env python3
"""Side-by-side benchmark of the sync engine (zsync-tool.exe under Wine,
rule 2: computer to device) and rsync on one disk: 10,000 seeded files of
mixed sizes copied from a computer folder into an empty device folder,
then synchronised again with nothing changed.

    ZENTAVO_BUILD=build-x bench/sync_bench.sh [files]

(the script sets up the Wine prefix and a warm wineserver, then runs this
file). One run of each step, but the no-change step runs five times each
way, in turn, and its median counts. Prints wall-clock seconds (Wine start-up included for
ours), our in-process seconds, the ratios ours / rsync -a (goals: first
sync at most 1.2, no-change sync at most 1.0), rsync -a --fsync beside the
first sync (our copies are flushed before they replace a target), the
second run after a copy (ours compares the copied contents once, as
rsync -ac always does) and peak memory per file: peak RSS less that of a
run over an empty tree, divided by the number of files.
"""
import os
import pathlib
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
BUILD = pathlib.Path(os.environ.get("ZENTAVO_BUILD") or ROOT / "build")
TOOL = BUILD / "bin" / "zsync-tool.exe"
# bench/sync_bench.sh has set up the prefix and a warm wineserver: the tool
# runs under wine itself, as a user starts it, without the test wrapper.
OURS = ("wine", TOOL)


def winpath(path):
    return "Z:" + str(path).replace("/", "\\")


def make_tree(root, files):
    """files files in 100 folders two levels deep: most small, a few large."""
    rng = random.Random(10_000)
    total = 0
    for i in range(files):
        folder = root / f"d{i % 10}" / f"s{i % 100 // 10}"
        folder.mkdir(parents=True, exist_ok=True)
        roll = rng.random()
        size = (rng.randint(100, 4_000) if roll < 0.70 else rng.randint(4_000, 64_000) if roll < 0.95
                else rng.randint(64_000, 512_000))
        (folder / f"f{i}.dat").write_bytes(rng.randbytes(size))
        total += size
    return total


def measured(*cmd):
    """(seconds, peak RSS in KiB of the command, output). The output
    goes through a file: Wine's helper processes may outlive the program
    and would hold a pipe open. The peak comes from GNU time, which starts
    the command itself: a child forked from this script would count the
    script's own resident memory (about 16 MiB) as its floor."""
    with tempfile.TemporaryFile("w+") as out, tempfile.NamedTemporaryFile("r") as peak:
        start = time.monotonic()
        proc = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", peak.name] + [str(c) for c in cmd],
                                stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        _, status, _ = os.wait4(proc.pid, 0)
        seconds = time.monotonic() - start
        out.seek(0)
        output = out.read()
        rss = int(peak.read().split()[-1])
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        sys.exit(f"{' '.join(map(str, cmd))} failed ({proc.returncode}):\n{output}")
    return seconds, rss, output


def inside(output):
    found = re.search(r"seconds: listing ([\d.]+), actions ([\d.]+)", output)
    return float(found.group(1)) + float(found.group(2)) if found else float("nan")


def main():
    files = int(sys.argv[1]) if len(sys.argv) > 1 else 10_000
    work = pathlib.Path(tempfile.mkdtemp(prefix="sync-bench-", dir=os.environ.get("SYNC_BENCH_DIR")))
    try:
        source = work / "computer"
        total = make_tree(source, files)
        (work / "empty").mkdir()
        subprocess.run(["sync"])
        # Empty trees: the base of each tool's memory.
        _, ours_base, _ = measured(*OURS, "2", winpath(work / "empty"), winpath(work / "empty-out"))
        _, rsync_base, _ = measured("rsync", "-a", f"{work / 'empty'}/", f"{work / 'empty-rsync'}/")

        ours_first, ours_rss, out_first = measured(*OURS, "2", winpath(source), winpath(work / "ours"))
        rsync_first, rsync_rss, _ = measured("rsync", "-a", f"{source}/", f"{work / 'rsync'}/")
        fsync_first, _, _ = measured("rsync", "-a", "--fsync", f"{source}/", f"{work / 'rsync-fsync'}/")
        subprocess.run(["sync"])
        ours_after, _, out_after = measured(*OURS, "2", winpath(source), winpath(work / "ours"))
        rsync_c, _, _ = measured("rsync", "-ac", f"{source}/", f"{work / 'rsync'}/")
        again = []
        for _ in range(5):
            again.append((measured(*OURS, "2", winpath(source), winpath(work / "ours")),
                          measured("rsync", "-a", f"{source}/", f"{work / 'rsync'}/")))
        ours_again, ours_rss2, out_again = sorted(a for a, _ in again)[2]
        rsync_again, rsync_rss2, _ = sorted(b for _, b in again)[2]
        same = subprocess.run(["diff", "-rq", source, work / "ours"]).returncode == 0
        for output in [out_after] + [a[2] for a, _ in again]:
            assert "copied 0, updated 0, deleted 0" in output, output

        print(f"tree: {files} files, {total / 2**20:.0f} MiB, one disk ({work})")
        print(f"first sync     ours {ours_first:7.2f} s (in process {inside(out_first):6.2f} s)  "
              f"rsync -a {rsync_first:6.2f} s  ratio {ours_first / rsync_first:.2f}  "
              f"(in process {inside(out_first) / rsync_first:.2f}); rsync -a --fsync {fsync_first:6.2f} s")
        print(f"after a copy   ours {ours_after:7.2f} s (in process {inside(out_after):6.2f} s, compares contents)  "
              f"rsync -ac {rsync_c:6.2f} s  ratio {ours_after / rsync_c:.2f}")
        print(f"no change (median of 5)  ours {ours_again:7.2f} s (in process {inside(out_again):6.2f} s)  "
              f"rsync -a {rsync_again:6.2f} s  ratio {ours_again / rsync_again:.2f}  "
              f"(in process {inside(out_again) / rsync_again:.2f})")
        print(f"memory/file    ours {(ours_rss - ours_base) * 1024 / files:7.0f} B first, "
              f"{(ours_rss2 - ours_base) * 1024 / files:.0f} B no change  "
              f"rsync {(rsync_rss - rsync_base) * 1024 / files:.0f} B first, "
              f"{(rsync_rss2 - rsync_base) * 1024 / files:.0f} B no change "
              f"(peak RSS {ours_rss} / {rsync_rss} KiB, empty-tree runs {ours_base} / {rsync_base} KiB)")
        print(f"copied tree identical: {same}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
