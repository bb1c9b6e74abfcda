"""Time to Zentavo.exe's main window on the screen, started as `wine
E:\\Zentavo.exe` from the demo drive and as the host copy starts (-lE from
the host working folder), beside Wine's notepad.exe to its window in the same
prefix; the agreement counts as accepted. Then the first page shown after a
click: the host copy starts, a page button is clicked the moment the main
window shows, and the page area is read from the screen until it shows that
page as a settled run showed it. Median of N runs each (default 5).
Run through bench/startup.sh, which gives it a display and a warm wineserver."""
import ctypes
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


class XImageHead(ctypes.Structure):
    # Xlib's XImage up to its destroy function.
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong),
                ("obdata", ctypes.c_void_p), ("create_image", ctypes.c_void_p),
                ("destroy_image", ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p))]


class Screen:
    """Reads rectangles of the X screen in this process (XGetImage of the
    root window, as scripts/screen_grab.py does): a read takes milliseconds."""

    def __init__(self):
        x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultScreen.argtypes = [ctypes.c_void_p]
        x11.XRootWindow.restype = ctypes.c_ulong
        x11.XRootWindow.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x11.XGetImage.restype = ctypes.c_void_p
        x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                  ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x11 = x11
        self.display = x11.XOpenDisplay(None)
        self.root = x11.XRootWindow(self.display, x11.XDefaultScreen(self.display))

    def grab(self, x, y, width, height):
        """The rectangle's pixels, every fourth of every fourth row (bytes)."""
        image = self.x11.XGetImage(self.display, self.root, x, y, width, height, 0xFFFFFFFF, 2)
        if not image:
            return b""
        head = XImageHead.from_address(image)
        per_line = head.bytes_per_line
        raw = ctypes.string_at(head.data, per_line * height)
        head.destroy_image(image)   # XDestroyImage is a macro calling this
        rows = [raw[row * per_line:row * per_line + width * 4] for row in range(0, height, 4)]
        return b"".join(bytes(line[i:i + 3]) for line in rows for i in range(0, len(line), 16))


# Page buttons (top to bottom, 64 pixels apart from y 88 of the window, at x
# 6 to 126) and the page area (x 162, y 38, 513 x 676) of the main window.
BUTTONS = {"Internet Options": 0, "File Synchronization": 3, "Settings": 6, "About": 8}
PAGE_AREA = (162, 38, 513, 676)


def main_window():
    found = [w for w in shown_windows("Zentavo") if w[2] == 681]
    return found[0] if found else None


def click_button(window, name):
    x, y = window[0] + 66, window[1] + 88 + 64 * BUTTONS[name] + 32
    subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], check=True)


def page_area(screen, window):
    return screen.grab(window[0] + PAGE_AREA[0], window[1] + PAGE_AREA[1], PAGE_AREA[2], PAGE_AREA[3])


def alike(a, b):
    """Share of equal sampled pixels."""
    if not a or len(a) != len(b):
        return 0.0
    same = sum(1 for i in range(0, len(a), 3) if a[i:i + 3] == b[i:i + 3])
    return same / (len(a) // 3)


def settled(screen, window):
    """The page area once two reads half a second apart agree."""
    last = page_area(screen, window)
    for _ in range(40):
        time.sleep(0.5)
        now = page_area(screen, window)
        if now == last:
            return now
        last = now
    return last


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
    # The pages as a settled run shows them, then a click the moment the
    # window shows, timed until the page area shows the clicked page.
    screen = Screen()
    references, needed = {}, {}

    def host_start():
        shutil.rmtree(HOST, ignore_errors=True)
        shutil.copytree(snapshot, HOST)
        began = time.monotonic()
        start(host_exe, "-lE", cwd=HOST)
        if not wait_until(lambda: main_window() is not None, 60, pause=0.005):
            raise SystemExit("the main window did not appear")
        return began, main_window()

    _, window = host_start()
    time.sleep(8)
    welcome = settled(screen, window)
    for name in BUTTONS:
        click_button(window, name)
        references[name] = settled(screen, window)
        # Shown: nearer to the page than half the way from the welcome
        # page (a caret, a hover or a loaded list may differ).
        like_welcome = alike(references[name], welcome)
        if like_welcome > 0.9:
            raise SystemExit(f"the {name} page looks like the welcome page")
        needed[name] = (1 + like_welcome) / 2
    end_zentavo()
    after_click = {name: [] for name in BUTTONS}
    for _ in range(RUNS):
        for name in BUTTONS:
            began, window = host_start()
            clicked = time.monotonic()
            click_button(window, name)
            best = [0.0]

            def shows():
                # The page as the settled run showed it, up to what moves
                # (a caret, a list's hover); the welcome page is far off.
                best[0] = max(best[0], alike(page_area(screen, window), references[name]))
                return best[0] >= needed[name]

            if not wait_until(shows, 30, pause=0.002):
                raise SystemExit(f"the {name} page did not show after a click (at best {best[0]:.3f} alike)")
            after_click[name].append((time.monotonic() - clicked, clicked - began))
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
    for name, values in after_click.items():
        line(f"click at once -> {name} page", [v for v, _ in values])
    worst = max(statistics.median(v for v, _ in values) for values in after_click.values())
    print(f"first page shown after a click: slowest median {worst * 1000:.0f} ms "
          f"(window shown at {statistics.median(s for values in after_click.values() for _, s in values):.2f} s)")
    print(f"load average: {' '.join(open('/proc/loadavg').read().split()[:3])}")


main()
