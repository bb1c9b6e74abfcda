#!/usr/bin/env python3
"""Side-by-side benchmark of the sync engine (zsync-tool.exe under Wine,
rule 2: computer to device) and rsync on one disk: 10,000 seeded files of
mixed sizes copied from a computer folder into an empty device folder,
then synchronised again with nothing changed.

    ZENTAVO_BUILD=build-x bench/sync_bench.sh [files] [runs]

(the script sets up the Wine prefix and a warm wineserver, then runs this
file). Each step runs `runs` times (default 3) with its peers in turn, and
the medians count; the no-change step runs five times each run. Beside
rsync stands the floor Wine sets: zfloor-tool making the bare Win32 calls
of the same work (a first sync: list, open, read, write, flush, close,
rename on the engine's eight threads; no change: the listing of both
trees). Prints wall-clock seconds (Wine start-up included for ours and
the floor's), our in-process seconds, the ratios ours / rsync -a (goal:
no-change sync at most 1.0), ours / rsync -a --fsync for the first sync
(our copies are flushed before they replace a target: goal at most 1.0),
ours / floor, the second run after a copy (ours compares the copied
contents once, as rsync -ac always does) and peak memory per file: peak
RSS less that of a run over an empty tree, divided by the number of files
(goal at most 600 B). The load average stands beside each figure.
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
FLOOR = ("wine", BUILD / "bin" / "zfloor-tool.exe")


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


def floor_inside(output):
    found = re.search(r"seconds ([\d.]+)", output)
    return float(found.group(1)) if found else float("nan")


def median(values):
    values = sorted(values)
    return values[len(values) // 2] if len(values) % 2 else (values[len(values) // 2 - 1] + values[len(values) // 2]) / 2


def load():
    return os.getloadavg()[0]


def main():
    files = int(sys.argv[1]) if len(sys.argv) > 1 else 10_000
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    work = pathlib.Path(tempfile.mkdtemp(prefix="sync-bench-", dir=os.environ.get("SYNC_BENCH_DIR")))
    try:
        source = work / "computer"
        total = make_tree(source, files)
        (work / "empty").mkdir()
        subprocess.run(["sync"])
        # Empty trees: the base of each tool's memory.
        _, ours_base, _ = measured(*OURS, "2", winpath(work / "empty"), winpath(work / "empty-out"))
        _, rsync_base, _ = measured("rsync", "-a", f"{work / 'empty'}/", f"{work / 'empty-rsync'}/")

        first = {k: [] for k in ("ours", "in", "rsync", "fsync", "floor", "floor_in", "rss", "rsync_rss", "load")}
        after = {k: [] for k in ("ours", "in", "rsync", "load")}
        again = {k: [] for k in ("ours", "in", "rsync", "floor", "floor_in", "rss", "rsync_rss", "load")}
        same = True
        for run in range(runs):
            for target in ("ours", "rsync", "rsync-fsync", "floor"):
                shutil.rmtree(work / target, ignore_errors=True)
            subprocess.run(["sync"])
            first["load"].append(load())
            seconds, rss, output = measured(*OURS, "2", winpath(source), winpath(work / "ours"))
            first["ours"].append(seconds)
            first["in"].append(inside(output))
            first["rss"].append(rss)
            seconds, rss, _ = measured("rsync", "-a", f"{source}/", f"{work / 'rsync'}/")
            first["rsync"].append(seconds)
            first["rsync_rss"].append(rss)
            first["fsync"].append(measured("rsync", "-a", "--fsync", f"{source}/", f"{work / 'rsync-fsync'}/")[0])
            seconds, _, output = measured(*FLOOR, "copy", winpath(source), winpath(work / "floor"))
            first["floor"].append(seconds)
            first["floor_in"].append(floor_inside(output))
            subprocess.run(["sync"])
            after["load"].append(load())
            seconds, _, output = measured(*OURS, "2", winpath(source), winpath(work / "ours"))
            assert "copied 0, updated 0, deleted 0" in output, output
            after["ours"].append(seconds)
            after["in"].append(inside(output))
            after["rsync"].append(measured("rsync", "-ac", f"{source}/", f"{work / 'rsync'}/")[0])
            for _ in range(5):
                again["load"].append(load())
                seconds, rss, output = measured(*OURS, "2", winpath(source), winpath(work / "ours"))
                assert "copied 0, updated 0, deleted 0" in output, output
                again["ours"].append(seconds)
                again["in"].append(inside(output))
                again["rss"].append(rss)
                seconds, rss, _ = measured("rsync", "-a", f"{source}/", f"{work / 'rsync'}/")
                again["rsync"].append(seconds)
                again["rsync_rss"].append(rss)
                seconds, _, output = measured(*FLOOR, "list", winpath(source), winpath(work / "ours"))
                again["floor"].append(seconds)
                again["floor_in"].append(floor_inside(output))
            same = same and subprocess.run(["diff", "-rq", source, work / "ours"]).returncode == 0

        m = {name: {k: median(v) for k, v in table.items()} for name, table in
             (("first", first), ("after", after), ("again", again))}
        f, a, n = m["first"], m["after"], m["again"]
        print(f"tree: {files} files, {total / 2**20:.0f} MiB, one disk ({work}); medians of {runs} runs")
        print(f"first sync     ours {f['ours']:6.2f} s (in process {f['in']:5.2f} s)  rsync -a {f['rsync']:5.2f} s  "
              f"rsync -a --fsync {f['fsync']:5.2f} s  floor {f['floor']:5.2f} s (in process {f['floor_in']:5.2f} s)  "
              f"load {f['load']:.1f}")
        print(f"               ratio to rsync -a {f['ours'] / f['rsync']:.2f}, to rsync -a --fsync "
              f"{f['ours'] / f['fsync']:.2f}, to the floor {f['ours'] / f['floor']:.2f} "
              f"(in process {f['in'] / f['floor_in']:.2f}); floor to rsync -a --fsync {f['floor'] / f['fsync']:.2f}")
        print(f"after a copy   ours {a['ours']:6.2f} s (in process {a['in']:5.2f} s, compares contents)  "
              f"rsync -ac {a['rsync']:5.2f} s  ratio {a['ours'] / a['rsync']:.2f}  load {a['load']:.1f}")
        print(f"no change      ours {n['ours']:6.2f} s (in process {n['in']:5.2f} s)  rsync -a {n['rsync']:5.2f} s  "
              f"floor (listing both trees) {n['floor']:5.2f} s (in process {n['floor_in']:5.2f} s)  load {n['load']:.1f}")
        print(f"               ratio to rsync -a {n['ours'] / n['rsync']:.2f}, to the floor {n['ours'] / n['floor']:.2f} "
              f"(in process {n['in'] / n['floor_in']:.2f}); floor to rsync -a {n['floor'] / n['rsync']:.2f}")
        print(f"memory/file    ours {(f['rss'] - ours_base) * 1024 / files:5.0f} B first, "
              f"{(n['rss'] - ours_base) * 1024 / files:.0f} B no change  "
              f"rsync {(f['rsync_rss'] - rsync_base) * 1024 / files:.0f} B first, "
              f"{(n['rsync_rss'] - rsync_base) * 1024 / files:.0f} B no change "
              f"(peak RSS {f['rss']:.0f} / {n['rss']:.0f} KiB, empty-tree run {ours_base} KiB)")
        print(f"copied tree identical: {same}")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
