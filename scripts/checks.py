"""Small runner for check scripts: ctest entries written in Python that run
our Windows programs under Wine and check what they produce with tools
nobody here wrote (unzip, openssl, sqlite3, fsck.fat, Wine's reg, ...).

    from checks import Checks, wine
    checks = Checks("zip_checks")
    @checks.case
    def archive_passes_unzip_t():
        ...assert...
    checks.run()

Each case is one test case in $ZENTAVO_BUILD/test-results/<name>.xml, in
GoogleTest's XML form, so the closing count of scripts/test.sh includes it.
"""
import contextlib
import getpass
import os
import pathlib
import re
import signal
import subprocess
import sys
import tempfile
import time
import traceback
from xml.sax.saxutils import quoteattr

ROOT = pathlib.Path(__file__).resolve().parent.parent
BUILD = pathlib.Path(os.environ.get("ZENTAVO_BUILD_DIR") or os.environ.get("ZENTAVO_BUILD") or ROOT / "build")
# The Wine prefix this check runs in: a windowed check gets its display's own.
PREFIX = pathlib.Path(os.environ.get("WINEPREFIX") or BUILD / "wineprefix")
BIN = BUILD / "bin"


def wine(program, *args, timeout=300, check=True, cwd=None):
    """Runs a Windows program of build/bin (or a full path) under the
    project's prefix; returns the CompletedProcess (text output)."""
    path = pathlib.Path(program)
    if not path.is_absolute():
        path = BIN / program
    env = dict(os.environ, ZENTAVO_BUILD=str(BUILD))
    result = subprocess.run([str(ROOT / "scripts" / "wine-run.sh"), str(path), *map(str, args)],
                            capture_output=True, text=True, timeout=timeout, env=env, cwd=cwd)
    if check and result.returncode != 0:
        raise AssertionError(f"{path.name} {' '.join(map(str, args))} exited {result.returncode}:\n"
                             f"{result.stdout}{result.stderr}")
    return result


def wine_process(program, *args, env=None, **kw):
    """Starts a Windows program of build/bin under the project's prefix and
    returns the running Popen; env adds variables to this process's own."""
    env = dict(os.environ, ZENTAVO_BUILD=str(BUILD), **(env or {}))
    return subprocess.Popen([str(ROOT / "scripts" / "wine-run.sh"), str(BIN / program), *map(str, args)],
                            env=env, **kw)


def kill_program(proc):
    """SIGKILL to the program's own process (the wrapper script's wine), as
    a pulled plug would stop it; Wine's helper processes live on."""
    found = []
    for task in pathlib.Path(f"/proc/{proc.pid}/task").glob("*"):
        try:
            found += [int(c) for c in (task / "children").read_text().split()]
        except OSError:
            pass
    for pid in found:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    proc.wait(timeout=60)


def kill_rounds(killed_round, delays, whole, rng, midway_wanted, extra_tries):
    """Kill checks: killed_round(delay) runs a program, kills it after
    `delay` seconds and says where the kill came: "early", "midway" or
    "late". Runs one round per delay; then, since on a loaded machine the
    measured run (`whole` seconds) says little about the next ones, moves the
    kill moment between the latest "early" and the earliest "late" until
    midway_wanted rounds came "midway" or extra_tries more rounds ran.
    Returns every outcome."""
    outcomes = []
    low, high = 0.0, whole * 3

    def one(delay):
        nonlocal low, high
        outcome = killed_round(delay)
        outcomes.append(outcome)
        if outcome == "early":
            low = max(low, delay)
        elif outcome == "late":
            high = min(high, delay)

    for delay in delays:
        one(delay)
    extra = 0
    while outcomes.count("midway") < midway_wanted and extra < extra_tries:
        one(rng.uniform(low, high) if high > low else rng.uniform(0.1, 1.5) * whole)
        extra += 1
    return outcomes


def windows_path(path):
    """The Z: path under which a Windows program sees a Linux path."""
    return "Z:" + str(path).replace("/", "\\")


def wipe(folder):
    """Removes everything inside folder (links as links), keeping folder."""
    for entry in sorted(folder.rglob("*"), reverse=True):
        if entry.is_dir() and not entry.is_symlink():
            entry.rmdir()
        else:
            entry.unlink()


def wait_for_file(path, proc, seconds=60, complete=lambda text: True):
    """Waits until path exists and complete(its text) holds; returns the text.
    Fails when proc ends without having written it or time runs out (a
    program that writes the file and ends at once still counts)."""
    end = time.time() + seconds
    while True:
        ended = proc.poll() is not None
        if path.exists():
            text = path.read_text()
            if complete(text):
                return text
        if ended:
            raise AssertionError(f"the program ended ({proc.returncode}) before {path.name} came")
        if time.time() > end:
            raise AssertionError(f"{path.name} never came")
        time.sleep(0.1)


class Screen:
    """A screenshot of the X screen: width, height, pixel(x, y) -> (r, g, b)
    and the binary PPM it was read from."""

    def __init__(self, ppm):
        fields, pos = [], 0
        while len(fields) < 4:
            while ppm[pos:pos + 1].isspace():
                pos += 1
            if ppm[pos:pos + 1] == b"#":
                pos = ppm.index(b"\n", pos)
                continue
            end = pos
            while not ppm[end:end + 1].isspace():
                end += 1
            fields.append(ppm[pos:end])
            pos = end
        assert fields[0] == b"P6", fields[0]
        self.ppm = ppm
        self.width, self.height = int(fields[1]), int(fields[2])
        self._rgb = ppm[pos + 1:]

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self._rgb[i:i + 3])

    def row(self, y, left, right):
        """The RGB bytes of row y from x = left up to right."""
        i = (y * self.width + left) * 3
        return bytes(self._rgb[i:i + (right - left) * 3])

    def save_cut(self, out, left, top, right, bottom):
        """Saves the rectangle as a PNG."""
        cut = subprocess.run(["pnmcut", str(left), str(top), str(right - left), str(bottom - top)],
                             input=self.ppm, capture_output=True, check=True).stdout
        pathlib.Path(out).write_bytes(subprocess.run(["pnmtopng"], input=cut, capture_output=True,
                                                     check=True).stdout)


def find_bitmap(screen, bmp, rect):
    """Top-left corner (x, y) where the screen shows the BMP file's picture
    pixel for pixel inside rect (left, top, right, bottom), or None."""
    width, height, picture = read_bmp(bmp)
    rows = [bytes(c for x in range(width) for c in picture(x, y)) for y in range(height)]
    left, top = max(rect[0], 0), max(rect[1], 0)
    right, bottom = min(rect[2], screen.width), min(rect[3], screen.height)
    for y in range(top, bottom - height + 1):
        line = screen.row(y, left, right)
        at = line.find(rows[0])
        while at >= 0:
            if at % 3 == 0:
                x = left + at // 3
                if all(screen.row(y + j, x, x + width) == rows[j] for j in range(1, height)):
                    return x, y
            at = line.find(rows[0], at + 1)
    return None


def screenshot(png):
    """Saves the X screen of $DISPLAY as png with scripts/screenshot.sh and
    returns it as a Screen."""
    run("bash", ROOT / "scripts" / "screenshot.sh", png)
    # A screen of greys only comes out of the PNG as a grey map (P5);
    # ppmtoppm makes every screen a colour map.
    pnm = run("pngtopnm", png, text=False).stdout
    return Screen(subprocess.run(["ppmtoppm"], input=pnm, capture_output=True, check=True).stdout)


def screenshot_until(png, wrong_in, tries):
    """Windows of tests running beside this one may cover ours for a moment:
    takes up to tries screenshots, the first after 0.3 s and then a second
    apart, until wrong_in(screen) lists nothing wrong. Returns (the last
    screen or None, what was wrong with it)."""
    screen, wrong = None, ["no screenshot"]
    for attempt in range(tries):
        time.sleep(0.3 if attempt == 0 else 1.0)
        try:
            shot = screenshot(png)
        except AssertionError as failure:
            wrong = [f"no screenshot: {failure}"]
            continue
        screen, wrong = shot, wrong_in(shot)
        if not wrong:
            break
    return screen, wrong


def odd_pixels(screen, rect):
    """Pixels of the rectangle (left, top, right, bottom) unlike its most
    common colour: something is drawn there."""
    x0, y0, x1, y1 = rect
    colours = {}
    for y in range(y0, y1):
        for x in range(x0, x1):
            c = screen.pixel(x, y)
            colours[c] = colours.get(c, 0) + 1
    return sum(colours.values()) - max(colours.values()) if colours else 0


def screenshot_gallery(program, out, probe, tries):
    """Runs a gallery (PROGRAM READY DONE): waits for its ready file (the
    window's screen rectangle, one probe a line, then "end"), screenshots it
    until probe(screen, lines) lists nothing wrong, keeps the window's
    cut-out as out and lets the gallery end. Returns (lines without "end",
    what was wrong)."""
    out.parent.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        ready, done, png = tmp / "ready.txt", tmp / "done", tmp / "screen.png"
        proc = wine_process(program, windows_path(ready), windows_path(done),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            text = wait_for_file(ready, proc, complete=lambda text: text.endswith("end\n"))
            lines = text.splitlines()[:-1]
            screen, wrong = screenshot_until(png, lambda screen: probe(screen, lines), tries)
        finally:
            done.touch()
            proc.wait(timeout=120)
        if screen is not None:
            screen.save_cut(out, *map(int, lines[0].split()))
    return lines, wrong


def wrong_probes(screen, lines):
    """The probe lines of a gallery's ready file (x y red green blue what)
    whose pixel the screen does not show."""
    wrong = []
    for line in lines[1:]:
        x, y, r, g, b, what = line.split(" ", 5)
        seen = screen.pixel(int(x), int(y))
        if seen != (int(r), int(g), int(b)):
            wrong.append(f"{what} at {x},{y}: {seen} instead of {(int(r), int(g), int(b))}")
    return wrong


def read_bmp(path):
    """(width, height, pixel(x, y)) of a 24- or 32-bit BMP."""
    data = pathlib.Path(path).read_bytes()
    offset = int.from_bytes(data[10:14], "little")
    width = int.from_bytes(data[18:22], "little", signed=True)
    height = int.from_bytes(data[22:26], "little", signed=True)
    step = int.from_bytes(data[28:30], "little") // 8
    stride = (width * step + 3) & ~3

    def pixel(x, y):
        row = (abs(height) - 1 - y) if height > 0 else y
        i = offset + row * stride + x * step
        return (data[i + 2], data[i + 1], data[i])
    return width, abs(height), pixel


def face_shown(screen, rect, faces):
    """One of the skin images numbered in faces fills the button at rect
    (left, top, right, bottom) from its top left corner, pixel for pixel
    over the part that fits: nothing (a caption) is drawn over it."""
    images = BUILD / "resources" / "skin" / "images"
    left, top, right, bottom = rect
    for face in faces:
        width, height, picture = read_bmp(images / f"{face}.bmp")
        w, h = min(width, right - left), min(height, bottom - top)
        if all(screen.row(top + y, left, left + w) == bytes(c for x in range(w) for c in picture(x, y))
               for y in range(h)):
            return True
    return False


def progress_bar_wrong(pixel, rect, filled):
    """What is wrong with the skinned progress bar at rect (left, top, right,
    bottom on the screen) that should be filled to the fraction filled: the
    part left of its position comes from the filled image (241), taken from
    its right end, the rest from the empty image (246). pixel(x, y) reads
    the screen."""
    images = BUILD / "resources" / "skin" / "images"
    _, _, filled_image = read_bmp(images / "241.bmp")
    image_width, image_height, empty_image = read_bmp(images / "246.bmp")
    left, top, right, bottom = rect
    width = right - left
    edge = int(filled * width + 0.5)
    y = (top + bottom) // 2
    row = (y - top) * image_height // (bottom - top)
    inside, beyond = edge // 2, (edge + width) // 2
    got = pixel(left + inside, y), pixel(left + beyond, y)
    want = (filled_image((inside - edge) % image_width, row), empty_image((beyond - width) % image_width, row))
    if got[0] == got[1]:
        return [f"the bar at {rect} shows no filled part: {got}"]
    if got != want:
        return [f"the bar at {rect} is not drawn filled to {filled:.3f} from the skin's images: {got}, "
                f"expected {want}"]
    return []


def ini_text(path):
    """A settings file's text: UTF-16 when it starts with a byte-order mark
    (files the suite creates), else the ANSI code page's bytes."""
    data = pathlib.Path(path).read_bytes()
    if data[:2] in (b"\xff\xfe", b"\xfe\xff"):
        return data.decode("utf-16")
    return data.decode("latin-1")


def launcher_settings_file():
    """The drive launcher's settings file of the prefix's user."""
    return PREFIX / "drive_c" / "users" / getpass.getuser() / "AppData" / "Roaming" / "Vrokmar" / "Zentavo" / \
        "ZentavoLaunch.ini"


def skip_launcher_options():
    """VerboseStart=0, as after "Do not show this dialog again.": the program's
    start goes from the device checks to the main window without the launcher
    options dialog (for checks of other steps)."""
    path = launcher_settings_file()
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text("[Service]\r\nVerboseStart=0\r\n", encoding="ascii", newline="")


def run(*cmd, timeout=300, check=True, text=True, **kw):
    """Runs a Linux tool; returns the CompletedProcess (text output unless
    text=False)."""
    result = subprocess.run(list(map(str, cmd)), capture_output=True, text=text, timeout=timeout, **kw)
    if check and result.returncode != 0:
        raise AssertionError(f"{' '.join(map(str, cmd))} exited {result.returncode}:\n"
                             f"{result.stdout!s}{result.stderr!s}")
    return result


def with_scene(make):
    """Decorator: the check gets a fresh scene from make() as its argument,
    closed (scene.close()) however the check ends."""
    def decorate(fn):
        def case():
            scene = make()
            try:
                fn(scene)
            finally:
                scene.close()
        case.__name__ = fn.__name__
        return case
    return decorate


class Checks:
    def __init__(self, name):
        self.name = name
        self.cases = []

    def case(self, fn):
        self.cases.append(fn)
        return fn

    def run(self):
        rows, failed = [], 0
        # ZENTAVO_CHECKS=word runs only the cases whose names hold it.
        only = os.environ.get("ZENTAVO_CHECKS", "")
        cases = [fn for fn in self.cases if only in fn.__name__]
        print(f"[==========] Running {len(cases)} checks from {self.name}")
        for fn in cases:
            print(f"[ RUN      ] {self.name}.{fn.__name__}", flush=True)
            start = time.monotonic()
            try:
                fn()
                error = None
            except Exception:  # a failed check, reported and counted
                error = traceback.format_exc()
            seconds = time.monotonic() - start
            if error:
                failed += 1
                print(error)
                print(f"[  FAILED  ] {self.name}.{fn.__name__} ({seconds:.1f} s)")
            else:
                print(f"[       OK ] {self.name}.{fn.__name__} ({seconds:.1f} s)")
            rows.append((fn.__name__, seconds, error))
        out = BUILD / "test-results" / f"{self.name}.xml"
        out.parent.mkdir(parents=True, exist_ok=True)
        with open(out, "w") as f:
            f.write(f'<?xml version="1.0" encoding="UTF-8"?>\n<testsuites tests="{len(rows)}" failures="{failed}">\n')
            f.write(f'  <testsuite name={quoteattr(self.name)} tests="{len(rows)}" failures="{failed}">\n')
            for case, seconds, error in rows:
                f.write(f'    <testcase name={quoteattr(case)} time="{seconds:.3f}"')
                if error:
                    f.write(f'>\n      <failure message={quoteattr(error[-2000:])}/>\n    </testcase>\n')
                else:
                    f.write('/>\n')
            f.write('  </testsuite>\n</testsuites>\n')
        print(f"[  {'PASSED' if not failed else 'FAILED'}  ] {len(rows) - failed} of {len(rows)} checks passed")
        sys.exit(1 if failed else 0)

def wait_until(condition, seconds, pause=0.1):
    """Asks condition until it holds or seconds have passed; its last answer."""
    end = time.time() + seconds
    while time.time() < end:
        if condition():
            return True
        time.sleep(pause)
    return condition()


# --- described USB device trees (hostsim) for checks of the start-up

HOSTSIM_KEY = "HKCU\\Software\\Vrokmar\\Zentavo\\HostSim"


def wine_command(*args, check=True):
    """A program of Wine itself (reg) under the project's prefix."""
    result = subprocess.run([str(ROOT / "scripts" / "wine-run.sh"), *map(str, args)], capture_output=True,
                            text=True, timeout=120, env=dict(os.environ, ZENTAVO_BUILD=str(BUILD)))
    assert not check or result.returncode == 0, (args, result.stdout, result.stderr)
    return result


def stick(serial, letter, present="yes"):
    return (f'device serial={serial} vid=0781 pid=5567 name="USB Mass Storage Device" present={present}\n'
            f'disk vendor=Vrokmar product="Stick {serial}" serial={serial} number={ord(letter) - 60}\n'
            f'volume letter={letter} type=2\n')


@contextlib.contextmanager
def described_tree(text, mapped=()):
    """The tree file named in the registry, and drive letters mapped to
    folders of their own; everything goes again afterwards."""
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        tree = tmp / "devices.tree"
        tree.write_text(text)
        folders = {}
        # A letter the prefix already maps (E: is the demo drive) gets its
        # own link back afterwards: later tests in this prefix rely on it.
        previous = {}
        for letter in mapped:
            folder = tmp / f"drive-{letter}"
            (folder / "ZentavoSettings").mkdir(parents=True)
            link = PREFIX / "dosdevices" / f"{letter.lower()}:"
            if link.is_symlink():
                previous[letter] = os.readlink(link)
            link.unlink(missing_ok=True)
            link.symlink_to(folder)
            folders[letter] = folder
        wine_command("reg", "add", HOSTSIM_KEY, "/v", "DeviceTree", "/t", "REG_SZ", "/d", windows_path(tree), "/f")
        try:
            yield tree, folders
        finally:
            wine_command("reg", "delete", HOSTSIM_KEY, "/v", "DeviceTree", "/f", check=False)
            for letter in mapped:
                link = PREFIX / "dosdevices" / f"{letter.lower()}:"
                link.unlink(missing_ok=True)
                if letter in previous:
                    link.symlink_to(previous[letter])


def prefix_processes(*words):
    """(pid, command line) of this prefix's Linux processes whose command
    line holds one of words (bytes), or is exactly one of them."""
    found = []
    for proc in pathlib.Path("/proc").glob("[0-9]*"):
        try:
            line = (proc / "cmdline").read_bytes()
            environment = (proc / "environ").read_bytes()
        except OSError:
            continue
        # The whole entry: display 0's prefix name begins the others' names.
        if f"WINEPREFIX={PREFIX}".encode() in {entry.rstrip(b"/") for entry in environment.split(b"\0")} and \
                any(word in line or line.strip(b"\0") == word for word in words):
            found.append((int(proc.name), line.replace(b"\0", b" ").decode(errors="replace")))
    return found


def shown_windows(name):
    """(x, y, width, height) of the shown X windows of $DISPLAY called name."""
    found = []
    for window in run("xdotool", "search", "--onlyvisible", "--name", f"^{name}$", check=False).stdout.split():
        geometry = run("xdotool", "getwindowgeometry", "--shell", window, check=False).stdout
        values = dict(line.split("=", 1) for line in geometry.split() if "=" in line)
        if values:
            found.append(tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT")))
    return found


def settings_rows():
    """Settings row number -> (section, key), read from the program's own
    settings table (core/settings/SettingsTable.cpp)."""
    text = (ROOT / "core" / "settings" / "SettingsTable.cpp").read_text()
    sections = re.findall(r'L"([^"]+)"|nullptr', text.split("kSections[] =")[1].split(";")[0])
    return {int(row): (sections[int(section)], key)
            for row, section, key in re.findall(r'\{(\d+), (\d+), \w, L"([^"]+)"\}', text)}
