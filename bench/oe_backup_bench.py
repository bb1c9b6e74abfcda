#!/usr/bin/env python3
"""Side-by-side benchmark of the Outlook Express backup (zoebackup-tool.exe
under Wine: one identity whose store is a tree of mixed files, snapshots and
descriptors included) and `cp -r` of the same store tree, also followed by
`sync` (the backup flushes every file it copies).

    ZENTAVO_BUILD=build-x bench/oe_backup_bench.sh [MiB] [runs]

Each run (default 3) times ours, `cp -r`, `cp -r` followed by `sync`, and
the floor Wine sets: zfloor-tool copying the same tree with the bare Win32
calls of a durable copy (open, read, write, flush, close, rename), on one
thread and on eight. Prints the medians (Wine start-up included for ours
and the floor's), the ratios ours / theirs and the load average beside
them (goal: at most 1.5x `cp -r` followed by `sync`).
"""
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from zip_bench import BUILD, WINE_RUN, make_tree, timed, winpath  # noqa: E402

# OE_BENCH_TOOL times another build's tool (an earlier one, for a before/after).
TOOL = pathlib.Path(os.environ.get("OE_BENCH_TOOL") or BUILD / "bin" / "zoebackup-tool.exe")
FLOOR = BUILD / "bin" / "zfloor-tool.exe"
REG = pathlib.Path(os.environ.get("WINEPREFIX") or BUILD / "wineprefix") / "drive_c/windows/system32/reg.exe"
KEY = "Identities\\{5A1E00BE-0C8B-4D2E-9F00-0000000BE4C0}"


def reg(*args):
    subprocess.run([str(WINE_RUN), str(REG), *args], capture_output=True, check=True)


def median(values):
    return sorted(values)[len(values) // 2]


def main():
    mib = int(sys.argv[1]) if len(sys.argv) > 1 else 1024
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    work = pathlib.Path(tempfile.mkdtemp(prefix="oe-bench-", dir=os.environ.get("ZIP_BENCH_DIR")))
    try:
        store = work / "store"
        files = make_tree(store, mib << 20)
        total = sum(p.stat().st_size for p in store.rglob("*") if p.is_file())
        subprocess.run(["sync"])
        reg("add", "HKCU\\" + KEY + "\\Software\\Microsoft\\Outlook Express\\5.0", "/v", "Store Root",
            "/t", "REG_EXPAND_SZ", "/d", winpath(store), "/f")
        times = {k: [] for k in ("ours", "cp", "cp_sync", "floor1", "floor8", "load")}
        for run in range(runs):
            area = work / f"area{run}"
            times["load"].append(os.getloadavg()[0])
            times["ours"].append(timed(WINE_RUN, TOOL, "backup", winpath(area), KEY, "Bench", str(1211025802 + run))[0])
            subprocess.run(["sync"])
            times["cp"].append(timed("cp", "-r", store, work / f"copy{run}")[0])
            shutil.rmtree(work / f"copy{run}")
            subprocess.run(["sync"])
            times["cp_sync"].append(timed("sh", "-c", f"cp -r '{store}' '{work / f'copy{run}'}' && sync")[0])
            for threads in (1, 8):
                subprocess.run(["sync"])
                times[f"floor{threads}"].append(
                    timed(WINE_RUN, FLOOR, "copy", winpath(store), winpath(work / f"floor{threads}"), str(threads))[0])
                shutil.rmtree(work / f"floor{threads}")
            backup = next(area.glob("OE *")) / "Identities" / "Bench" / "Messages"
            subprocess.run(["diff", "-rq", store, backup], check=True)
            shutil.rmtree(area)
            shutil.rmtree(work / f"copy{run}")
        m = {k: median(v) for k, v in times.items()}
        print(f"store: {total / 2**20:.0f} MiB in {files} files; medians of {runs} runs, load {m['load']:.1f}")
        print(f"zoebackup-tool backup: {m['ours']:.2f} s   cp -r: {m['cp']:.2f} s   ratio {m['ours'] / m['cp']:.2f}")
        print(f"cp -r + sync: {m['cp_sync']:.2f} s   ratio {m['ours'] / m['cp_sync']:.2f}")
        print(f"floor (bare durable copies): one thread {m['floor1']:.2f} s, eight {m['floor8']:.2f} s   "
              f"ratio to the one-thread floor {m['ours'] / m['floor1']:.2f}, to the eight-thread floor "
              f"{m['ours'] / m['floor8']:.2f}; eight-thread floor to cp -r + sync {m['floor8'] / m['cp_sync']:.2f}")
    finally:
        reg("delete", "HKCU\\" + KEY, "/f")
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
