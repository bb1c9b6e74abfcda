#!/usr/bin/env python3
"""Side-by-side benchmark of the Outlook Express backup (zoebackup-tool.exe
under Wine: one identity whose store is a tree of mixed files, snapshots and
descriptors included) and `cp -r` of the same store tree, also followed by
`sync` (the backup flushes every file it copies).

    ZENTAVO_BUILD=build-x python3 bench/oe_backup_bench.py [MiB]

Prints the best wall-clock seconds of two runs of each (Wine start-up
included for ours) and the ratio ours / theirs.
"""
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from zip_bench import BUILD, WINE_RUN, make_tree, timed, winpath  # noqa: E402

TOOL = BUILD / "bin" / "zoebackup-tool.exe"
REG = pathlib.Path(os.environ.get("WINEPREFIX") or BUILD / "wineprefix") / "drive_c/windows/system32/reg.exe"
KEY = "Identities\\{5A1E00BE-0C8B-4D2E-9F00-0000000BE4C0}"


def reg(*args):
    subprocess.run([str(WINE_RUN), str(REG), *args], capture_output=True, check=True)


def main():
    mib = int(sys.argv[1]) if len(sys.argv) > 1 else 1024
    work = pathlib.Path(tempfile.mkdtemp(prefix="oe-bench-", dir=os.environ.get("ZIP_BENCH_DIR")))
    try:
        store = work / "store"
        files = make_tree(store, mib << 20)
        total = sum(p.stat().st_size for p in store.rglob("*") if p.is_file())
        subprocess.run(["sync"])
        reg("add", "HKCU\\" + KEY + "\\Software\\Microsoft\\Outlook Express\\5.0", "/v", "Store Root",
            "/t", "REG_EXPAND_SZ", "/d", winpath(store), "/f")
        ours, theirs, synced = [], [], []
        for run in range(2):
            area = work / f"area{run}"
            seconds, _ = timed(WINE_RUN, TOOL, "backup", winpath(area), KEY, "Bench", str(1211025802 + run))
            ours.append(seconds)
            subprocess.run(["sync"])
            seconds, _ = timed("cp", "-r", store, work / f"copy{run}")
            theirs.append(seconds)
            shutil.rmtree(work / f"copy{run}")
            subprocess.run(["sync"])
            seconds, _ = timed("sh", "-c", f"cp -r '{store}' '{work / f'copy{run}'}' && sync")
            synced.append(seconds)
            backup = next(area.glob("OE *")) / "Identities" / "Bench" / "Messages"
            subprocess.run(["diff", "-rq", store, backup], check=True)
            shutil.rmtree(area)
            shutil.rmtree(work / f"copy{run}")
        print(f"store: {total / 2**20:.0f} MiB in {files} files")
        print(f"zoebackup-tool backup: {min(ours):.2f} s   cp -r: {min(theirs):.2f} s   "
              f"ratio {min(ours) / min(theirs):.2f}")
        print(f"cp -r + sync: {min(synced):.2f} s   ratio {min(ours) / min(synced):.2f}")
    finally:
        reg("delete", "HKCU\\" + KEY, "/f")
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
