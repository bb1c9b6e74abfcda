"""Time to Zentavo.exe's main window on the screen, started as `wine
E:\\Zentavo.exe` from the demo drive and as the host copy starts (-lE from
the host working folder), beside Wine's notepad.exe to its window in the same
prefix; the agreement counts as accepted. Median of N runs each (default 5).
Run through bench/startup.sh, which gives it a display and a warm wineserver."""
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "scripts"))
from checks import skip_launcher_options, BIN, BUILD, PREFIX, ROOT, prefix_processes, shown_windows, wait_until, wine, wine_command, windows_path  # noqa: E402

DEVICE = pathlib.Path(os.environ.get("ZENTAVO_DEVICE") or BUILD / "demo-device")
TREE = BUILD / "demo-device.tree"
SERIAL = "ZDEMO0001"
RUNS = int(sys.argv[1]) if len(sys.argv) > 1 else 5
USER = [p for p in (PREFIX / "drive_c" / "users").iterdir() if p.name != "Public"][0]
HOST = USER / "Temp" / "Zentavo"
SETTINGS = USER / "AppData" / "Roaming" / "Vrokmar" / "Zentavo" / "Zentavo.ini"


def shown(name, width=None):
    """Whether a shown X window called name (of that width) exists."""
    return any(width is None or w == width for _, _, w, _ in shown_windows(name))


def processes(word):
    return prefix_processes(word)


def start(*command, cwd=None):
    return subprocess.Popen(["wine", *command], cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def timed(command, cwd, window, width):
    began = time.monotonic()
    program = start(*command, cwd=cwd)
    if not wait_until(lambda: shown(window, width), 60, pause=0.02):
        raise SystemExit(f"{window} did not appear for {command}")
    return time.monotonic() - began, program


def end_zentavo():
    """The stick pulled and put back: the program ends and cleans up."""
    wine("hostsim_device.exe", "unplug", windows_path(TREE), SERIAL)
    wait_until(lambda: not processes(b"Zentavo.exe") and not processes(b"-lE"), 30)
    wine("hostsim_device.exe", "plug", windows_path(TREE), SERIAL)


def main():
    skip_launcher_options()  # timed to the main window, not the launcher options
    shutil.copy(BIN / "Zentavo.exe", DEVICE / "Zentavo.exe")
    shutil.copy(ROOT / "scripts" / "demo-device.tree", TREE)
    wine_command("reg", "add", "HKCU\\Software\\Vrokmar\\Zentavo\\HostSim", "/v", "DeviceTree", "/t", "REG_SZ",
                 "/d", windows_path(TREE), "/f")
    SETTINGS.parent.mkdir(parents=True, exist_ok=True)
    SETTINGS.write_bytes(b"\xff\xfe" + "[Eula]\r\nacceptedInVersions=3.0.3.0\r\n".encode("utf-16-le"))
    snapshot = BUILD / "bench-host-copy"
    from_device, from_host, notepad = [], [], []
    for _ in range(RUNS):
        seconds, _ = timed(["E:\\Zentavo.exe"], DEVICE, "Zentavo", 681)
        from_device.append(seconds)
        if not snapshot.exists():
            shutil.copytree(HOST, snapshot, ignore=shutil.ignore_patterns("process.ini"))
        end_zentavo()
    host_exe = "C:\\users\\" + USER.name + "\\Temp\\Zentavo\\Zentavo.exe"
    for _ in range(RUNS):
        shutil.rmtree(HOST, ignore_errors=True)
        shutil.copytree(snapshot, HOST)
        seconds, _ = timed([host_exe, "-lE"], HOST, "Zentavo", 681)
        from_host.append(seconds)
        end_zentavo()
    shutil.rmtree(snapshot, ignore_errors=True)
    for _ in range(RUNS):
        seconds, _ = timed(["notepad.exe"], None, "Untitled - Notepad", None)
        notepad.append(seconds)
        for pid, _ in processes(b"notepad.exe"):
            os.kill(pid, 9)
        wait_until(lambda: not processes(b"notepad.exe"), 10)
    SETTINGS.unlink(missing_ok=True)

    def line(name, values):
        median = statistics.median(values)
        print(f"{name:34} median {median:6.2f} s  (runs: {' '.join(f'{v:.2f}' for v in values)})")
        return median

    device = line("wine E:\\Zentavo.exe -> main window", from_device)
    host = line("host copy -lE -> main window", from_host)
    note = line("wine notepad.exe -> its window", notepad)
    print(f"ratio to notepad: from E: {device / note:.1f}x, host copy {host / note:.1f}x")


main()
