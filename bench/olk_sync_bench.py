#!/usr/bin/env python3
"""Benchmark of the Outlook sync (zolkmanager-tool.exe under Wine) on the
MAPI stand-in: a computer profile whose store holds `items` items (mails,
half of them with an attachment and a recipient, contacts, appointments and
journal items in the shares 40/25/25/10) is paired with a device profile on
E: and synchronised both ways: the first sync copies every item to the
device, the runs after it find nothing changed.

    ZENTAVO_BUILD=build-x bench/olk_sync_bench.sh [items] [runs] [--profile]

(the script sets up the Wine prefix and a warm wineserver, then runs this
file). The first sync runs `runs` times (default 3), each on a device
profile made anew, and after each the no-change sync runs three times; each
figure is printed as it comes, then the medians. Prints wall-clock seconds (Wine start-up included), items
per second, the load average beside each figure, and the start of the tool
alone (`list` of the profiles: Wine, MAPI logon and the state files), the
part of every run that does not grow with the items. With --profile one
more no-change run goes under `perf record`, and the bench prints where its
time went: the CPU seconds of the tool's process and of the prefix's
wineserver, and the tool's samples by module (our program, the MAPI
stand-in, Wine's own libraries, the kernel).
"""
import os
import pathlib
import shutil
import subprocess
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parents[1]
BUILD = pathlib.Path(os.environ.get("ZENTAVO_BUILD") or ROOT / "build")
BIN = BUILD / "bin"
WINE_RUN = ROOT / "scripts" / "wine-run.sh"
PROFILE = "Zentavo Sync Bench"
DEVICE_PROFILE = "Backup of (PC-A)Outlook"
FOLDERS = "Inbox,Contacts,Calendar,Journal"


def wine(program, *args, timeout=1800):
    """(seconds, output) of a program of build/bin under the prefix."""
    start = time.monotonic()
    result = subprocess.run([str(WINE_RUN), str(BIN / program), *map(str, args)], capture_output=True, text=True,
                            timeout=timeout, env=dict(os.environ, ZENTAVO_BUILD=str(BUILD)))
    seconds = time.monotonic() - start
    if result.returncode != 0:
        sys.exit(f"{program} {' '.join(map(str, args))} exited {result.returncode}:\n{result.stdout}{result.stderr}")
    return seconds, result.stdout


def description(name, items):
    lines = [f'profile name="{PROFILE}"', f"store display=\"Bench Folders\" path=E:\\{name}\\computer.pst"]
    for n in range(items):
        kind = n % 20
        if kind < 8:
            subject = f"Mail {n}"
            lines.append(f'mail folder=Inbox subject="{subject}" body="Figures of week {n}, see the notes" '
                         f"read={'yes' if n % 3 else 'no'}")
            if kind % 2 == 0:
                lines.append(f'to folder=Inbox item="{subject}" name="Ann Archer" email=ann@example.org')
                lines.append(f'attach folder=Inbox item="{subject}" name=notes{n}.txt data="{"x" * 2000}"')
        elif kind < 13:
            lines.append(f'contact folder=Contacts name="Contact {n}" email=c{n}@example.org')
        elif kind < 18:
            day = 1 + n % 28
            lines.append(f"appointment folder=Calendar subject=\"Meeting {n}\" start=2026-03-{day:02}T09:30 "
                         f"end=2026-03-{day:02}T10:00")
        else:
            lines.append(f'journal folder=Journal subject="Call {n}" type="Phone call" start=2026-02-01T08:00')
    return "\n".join(lines) + "\n"


def wineserver_pid():
    """The wineserver of the project's prefix: its working folder is named
    after the prefix folder's device and inode."""
    prefix = pathlib.Path(os.environ.get("WINEPREFIX") or BUILD / "wineprefix")
    info = prefix.stat()
    wanted = f"server-{info.st_dev:x}-{info.st_ino:x}"
    for proc in pathlib.Path("/proc").iterdir():
        try:
            if proc.name.isdigit() and (proc / "comm").read_text().startswith("wineserver") and \
                    os.readlink(proc / "cwd").endswith(wanted):
                return int(proc.name)
        except OSError:
            continue
    return None


def cpu_seconds(pid):
    fields = pathlib.Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def profile(sync):
    """One no-change run under perf: CPU seconds by process and the tool's
    samples by module."""
    data = pathlib.Path(os.environ.get("TMPDIR", "/tmp")) / f"olk-bench-{os.getpid()}.perf"
    server = wineserver_pid()
    server_before = cpu_seconds(server) if server else float("nan")
    before = os.times()
    start = time.monotonic()
    subprocess.run(["perf", "record", "-q", "-F", "999", "-o", str(data), "--", str(WINE_RUN),
                    str(BIN / "zolkmanager-tool.exe"), *map(str, sync)], capture_output=True, check=True,
                   env=dict(os.environ, ZENTAVO_BUILD=str(BUILD)))
    wall = time.monotonic() - start
    after = os.times()
    tool_cpu = (after.children_user - before.children_user) + (after.children_system - before.children_system)
    server_cpu = (cpu_seconds(server) - server_before) if server else float("nan")
    report = subprocess.run(["perf", "report", "-i", str(data), "--stdio", "--sort", "dso", "-q"],
                            capture_output=True, text=True).stdout
    data.unlink(missing_ok=True)
    print(f"profile of one no-change run: {wall:.2f} s wall, tool process {tool_cpu:.2f} s CPU, "
          f"wineserver {server_cpu:.2f} s CPU; the tool's samples by module ([JIT]: the Windows code, ours and "
          f"the stand-in's, which Wine loads where perf cannot name it):")
    for line in [l for l in report.splitlines() if l.strip()][:12]:
        print("   ", line.strip())


def counts(output):
    """The folders' counts summed: added, deleted, updated, unchanged on the
    computer, then the same on the device."""
    total = [0] * 8
    for line in output.splitlines():
        if line.startswith("end "):
            total = [a + int(b) for a, b in zip(total, line.split()[1:])]
    return total


def median(values):
    return sorted(values)[len(values) // 2]


def main():
    args = [a for a in sys.argv[1:] if a != "--profile"]
    items = int(args[0]) if len(args) > 0 else 1000
    runs = int(args[1]) if len(args) > 1 else 3
    name = f"olk-bench-{os.getpid()}"
    root = BUILD / "demo-device" / name
    shutil.rmtree(root, ignore_errors=True)
    root.mkdir(parents=True)
    (root / "computer.txt").write_text(description(name, items), encoding="utf-8")
    previous = wine("hostsim_outlook_register.exe", BUILD / "outlook" / "11" / "OUTLOOK.EXE")[1].strip()
    device = f"E:\\{name}\\Outlook\\"
    first, unchanged, starts = [], [], []
    try:
        wine("olkfixture.exe", "build", f"E:\\{name}\\computer.txt")
        # Rule 1: synchronise both ways.
        sync = ("sync", device, device + "PC-A", PROFILE, DEVICE_PROFILE, FOLDERS, 1)
        for run in range(runs):
            shutil.rmtree(root / "Outlook", ignore_errors=True)
            wine("zolkmanager-tool.exe", "pair", device, device + "PC-A", PROFILE, DEVICE_PROFILE, "")
            load = os.getloadavg()[0]
            seconds, output = wine("zolkmanager-tool.exe", *sync)
            assert "sync 0" in output.splitlines(), output
            # The items the store holds as the sync listed them.
            stored = counts(output)[4]
            assert stored > 0, output
            first.append((seconds, load))
            print(f"run {run + 1}: first sync {seconds:.2f} s of {stored} items, load {load:.1f}", flush=True)
            for _ in range(3):
                load = os.getloadavg()[0]
                seconds, output = wine("zolkmanager-tool.exe", *sync)
                assert "sync 0" in output.splitlines(), output
                assert counts(output) == [0, 0, 0, stored, 0, 0, 0, stored], output
                unchanged.append((seconds, load))
                print(f"run {run + 1}: no change {seconds:.2f} s, load {load:.1f}", flush=True)
            load = os.getloadavg()[0]
            starts.append((wine("zolkmanager-tool.exe", "list", device, device + "PC-A", "")[0], load))
        print(f"store: {items} items (mails with attachments, contacts, appointments, journal); medians of {runs} runs")
        for label, values in (("first sync", first), ("no change", unchanged), ("start alone", starts)):
            seconds, load = median(values)
            rate = f"  {items / seconds:6.0f} items/s" if label != "start alone" else ""
            print(f"{label:12} {seconds:7.2f} s{rate}  load {load:.1f}  (all: "
                  f"{', '.join(f'{s:.2f}' for s, _ in values)})")
        print("no-change counts:", " ".join(map(str, counts(output))))
        if "--profile" in sys.argv:
            profile(sync)
    finally:
        if previous:
            subprocess.run([str(WINE_RUN), str(BIN / "hostsim_outlook_register.exe"), previous], capture_output=True)
        else:
            subprocess.run([str(WINE_RUN), str(BIN / "hostsim_outlook_register.exe"), "/u"], capture_output=True)
        subprocess.run([str(WINE_RUN), str(BIN / "hostsim_mapi_tool.exe"), "delete", PROFILE], capture_output=True)
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
