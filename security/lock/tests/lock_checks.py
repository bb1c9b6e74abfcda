"""Checks of the workstation lock under Wine with outside tools: xdotool
types and presses task-switching keys at a locked screen while Notepad sits
behind it (its text read back stays empty), Wine's reg shows the Run value
and the task-manager policy while locked and neither after the unlock or
after a kill and a normal start, the stand-in's call log holds the two
sequences, configparser reads the settings rows, and diff -r compares the
mirrored picture folders."""
import configparser
import contextlib
import hashlib
import os
import pathlib
import shutil
import subprocess
import tempfile
import time

from checks import PREFIX, BIN, BUILD, Checks, run, screenshot_until, stick, wait_until, wine, wine_process, windows_path

checks = Checks("lock_checks")
SYSTEM = PREFIX / "drive_c" / "windows" / "system32"   # Wine's own reg, taskkill, notepad
RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"
POLICY_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Policies\System"
HOSTSIM_KEY = r"HKCU\Software\Vrokmar\Zentavo\HostSim"
PICTURES = "Desk-bolt pictures"
LOCK_SEQUENCE = ["Desktop_Show 0", "Dialogs_Show 0", "Taskbar_Show 0", "AltTab1_Enable 0",
                 "AltTab2_Enable 0 0", "TaskSwitching_Enable 0"]
UNLOCK_SEQUENCE = ["Desktop_Show 1", "Dialogs_Show 1", "Taskbar_Show 1", "AltTab1_Enable 1",
                   "AltTab2_Enable 0 1", "TaskSwitching_Enable 1"]


def picture(path, colour):
    """A solid-colour BMP or JPEG made by netpbm."""
    ppm = run("ppmmake", colour, "64", "48", text=False).stdout
    tool = "pnmtojpeg" if path.suffix.lower() in (".jpg", ".jpeg") else "ppmtobmp"
    path.write_bytes(subprocess.run([tool], input=ppm, capture_output=True, check=True).stdout)


class Scene:
    """A program folder with Deskbolt.dll and pictures, a device data folder,
    a settings file and the stand-in's log named in the registry; with a
    stick, a described USB stick K: (serial ZLOCK01) is the present device,
    the one a lock remembers."""

    def __init__(self, with_library=True, with_stick=False):
        self.root = pathlib.Path(tempfile.mkdtemp(prefix="zentavo-lock-"))
        self.program = self.root / "pc"
        self.device = self.root / "device"
        (self.program / PICTURES).mkdir(parents=True)
        self.device.mkdir()
        if with_library:
            shutil.copy(BIN / "Deskbolt.dll", self.program)
        picture(self.program / PICTURES / "default.bmp", "rgb:20/60/c0")
        self.settings = self.root / "settings.ini"
        self.status = self.root / "status.txt"
        self.log = self.root / "deskbolt.log"
        wine(SYSTEM / "reg.exe", "add", HOSTSIM_KEY, "/v", "DeskboltLog", "/t", "REG_SZ", "/d", windows_path(self.log), "/f")
        for key, value in ((RUN_KEY, "Deskbolt"), (POLICY_KEY, "DisableTaskMgr")):
            wine(SYSTEM / "reg.exe", "delete", key, "/v", value, "/f", check=False)
        self.device_args = []
        if with_stick:
            tree = self.root / "devices.tree"
            tree.write_text(stick("ZLOCK01", "K"))
            wine(SYSTEM / "reg.exe", "add", HOSTSIM_KEY, "/v", "DeviceTree", "/t", "REG_SZ", "/d", windows_path(tree), "/f")
            self.device_args = ["--device", "K"]

    def write_rows(self, **rows):
        # The files name each row by the key of the row before it: row 32
        # (armed) is DeskboltDuration, 33 (hours) DeskboltVid, 34 to 36 (the
        # unlocking device) DeskboltPid, DeskboltSn and DeskboltHint.
        parser = configparser.ConfigParser()
        parser.optionxform = str
        parser["Deskbolt"] = rows
        with open(self.settings, "w") as f:
            parser.write(f)

    def rows(self):
        parser = configparser.ConfigParser()
        parser.optionxform = str
        parser.read(self.settings, encoding="utf-8-sig")
        return dict(parser["Deskbolt"]) if parser.has_section("Deskbolt") else {}

    def args(self, *extra):
        return ["run", windows_path(self.program), windows_path(self.device), windows_path(self.settings),
                windows_path(self.status), *self.device_args, *extra]

    def start(self, *extra):
        return wine_process("deskbolt_host.exe", *self.args(*extra), stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)

    def status_lines(self):
        return self.status.read_text().splitlines() if self.status.exists() else []

    def log_lines(self):
        return self.log.read_text().splitlines() if self.log.exists() else []

    def cleanup(self):
        wine(SYSTEM / "reg.exe", "delete", HOSTSIM_KEY, "/v", "DeskboltLog", "/f", check=False)
        if self.device_args:
            wine(SYSTEM / "reg.exe", "delete", HOSTSIM_KEY, "/v", "DeviceTree", "/f", check=False)
        shutil.rmtree(self.root, ignore_errors=True)


@contextlib.contextmanager
def two_screens():
    """Runs the block on an X display of two screens side by side, 800 x 600
    and 640 x 480 (1440 x 600 together): Xephyr on this check's display
    with Xinerama, since Xvfb lays its screens over each other. Wine gets a
    prefix of its own there (a wineserver serves one display): a copy of
    this check's, made once, whose Wine DLLs and programs are hard links and
    every other file its own. wine() and xdotool go there meanwhile."""
    copy = BUILD / "wineprefix-twoscreens"
    ready = copy / ".zentavo-ready"
    if not ready.exists() or ready.stat().st_mtime < (PREFIX / ".zentavo-ready").stat().st_mtime:
        staging = BUILD / "wineprefix-twoscreens.tmp"
        shutil.rmtree(copy, ignore_errors=True)
        shutil.rmtree(staging, ignore_errors=True)
        run("cp", "-a", "--link", PREFIX, staging)
        run("find", staging, "-type", "f", "!", "-path", "*/drive_c/windows/system32/*", "!", "-path",
            "*/drive_c/windows/syswow64/*", "-exec", "sh", "-c",
            'for f; do cp -p "$f" "$f.own" && mv -f "$f.own" "$f"; done', "sh", "{}", "+")
        # Wine takes its monitors from RandR when the server has it, and
        # Xephyr's RandR knows one output: Xinerama knows both screens.
        with open(staging / "user.reg", "a") as registry:
            registry.write('\n[Software\\\\Wine\\\\X11 Driver] 1700000000\n"UseXRandR"="N"\n')
        staging.rename(copy)
    read_end, write_end = os.pipe()
    auth = ["-auth", os.environ["XAUTHORITY"]] if os.environ.get("XAUTHORITY") else []
    server = subprocess.Popen(["Xephyr", "-displayfd", str(write_end), *auth, "-nolisten", "tcp", "-no-host-grab",
                               "+xinerama", "-screen", "800x600+0+0", "-screen", "640x480+800+0"],
                              pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as numbers:
        number = numbers.readline().strip()
    saved = dict(os.environ)
    try:
        assert number, "Xephyr did not start"
        if auth:
            # The server takes every cookie of its file; clients look theirs
            # up by display number.
            cookie = run("xauth", "-f", auth[1], "list").stdout.split()[2]
            run("xauth", "-q", "-f", auth[1], "add", f":{number}", ".", cookie)
        os.environ.pop("CTEST_RESOURCE_GROUP_0_DISPLAYS", None)
        os.environ.update(DISPLAY=f":{number}", WINEPREFIX=str(copy))
        yield
    finally:
        subprocess.run(["wineserver", "-k"], env=dict(os.environ), check=False)
        os.environ.clear()
        os.environ.update(saved)
        server.kill()
        server.wait()


def reg_value(key, value):
    result = wine(SYSTEM / "reg.exe", "query", key, "/v", value, check=False)
    return result.stdout if result.returncode == 0 and value in result.stdout else None


def wait(condition, seconds, what):
    end = time.time() + seconds
    while time.time() < end:
        if condition():
            return
        time.sleep(0.25)
    raise AssertionError(f"{what} did not happen within {seconds} s")


def lock_state():
    """(visible, foreground) of the lock window, or None without one."""
    result = wine("deskbolt_host.exe", "state", check=False)
    fields = result.stdout.split()
    if result.returncode != 0 or len(fields) < 3 or fields[0] != "window":
        return None
    return fields[1] == "1", fields[2] == "1"


def stop(proc):
    wine(SYSTEM / "taskkill.exe", "/f", "/im", "deskbolt_host.exe", check=False)
    try:
        proc.wait(timeout=30)
    except subprocess.TimeoutExpired:
        proc.kill()


@contextlib.contextmanager
def notepad_open(seconds):
    """Wine's Notepad on the screen for the block, ended afterwards."""
    notepad = wine_process(SYSTEM / "notepad.exe", stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait(lambda: wine("deskbolt_host.exe", "notepad", check=False).returncode == 0, seconds, "Notepad opening")
        yield
    finally:
        notepad.kill()
        wine(SYSTEM / "taskkill.exe", "/f", "/im", "notepad.exe", check=False)


@checks.case
def keys_and_close_requests_do_not_pass_the_lock():
    scene = Scene(with_stick=True)
    scene.write_rows(DeskboltVid="0.1")
    proc = None
    try:
        with notepad_open(60):
            time.sleep(1)
            proc = scene.start("--lock")
            wait(lambda: (lock_state() or (False, False)) == (True, True), 60, "the lock window in front")
            run("xdotool", "type", "--delay", "50", "typed past the lock")
            run("xdotool", "key", "alt+F4", "alt+Tab", "ctrl+Escape", "super", "ctrl+shift+Escape", "Return")
            run("xdotool", "type", "--delay", "50", "more")
            poked = wine("deskbolt_host.exe", "poke").stdout
            assert "poked 1 1" in poked, poked
            time.sleep(3)
            assert proc.poll() is None, "the locked program ended"
            assert lock_state() == (True, True), lock_state()
            text = wine("deskbolt_host.exe", "notepad").stdout
            assert "text[]" in text, text
            assert "end" not in scene.status_lines()
    finally:
        if proc:
            stop(proc)
        scene.cleanup()


@checks.case
def the_lock_covers_both_screens_and_keys_typed_as_lock_returns_go_nowhere():
    with two_screens():
        scene = Scene(with_stick=True)
        scene.write_rows(DeskboltVid="0.1")
        proc = None
        try:
            with notepad_open(120):
                # Notepad has the keyboard: what is typed now lands there.
                run("xdotool", "type", "x")
                wait(lambda: "text[x]" in wine("deskbolt_host.exe", "notepad").stdout, 30, "Notepad taking a key")
                proc = scene.start("--lock")
                # Typing starts the moment Lock() has returned, not once the
                # window shows: nothing of it may reach Notepad.
                assert wait_until(lambda: "lock 1" in scene.status_lines(), 60, pause=0.01), scene.status_lines()
                run("xdotool", "type", "--delay", "20", "typed as the lock came")
                fields = wine("deskbolt_host.exe", "state").stdout.split()
                left, top, right, bottom = map(int, fields[3:7])
                assert left <= 0 and top <= 0 and right >= 1440 and bottom >= 600, fields

                # Both screens show the lock picture (solid 20 60 c0).
                def wrong_in(screen):
                    return [f"{xy} shows {screen.pixel(*xy)}" for xy in ((400, 300), (1120, 240), (1430, 470))
                            if any(abs(a - b) > 8 for a, b in zip(screen.pixel(*xy), (0x20, 0x60, 0xC0)))]
                screen, wrong = screenshot_until(BUILD / "screenshots" / "deskbolt-two-screens.png", wrong_in, 10)
                assert screen is not None and screen.width == 1440 and not wrong, wrong
                text = wine("deskbolt_host.exe", "notepad").stdout
                assert "text[x]" in text, text
        finally:
            if proc:
                stop(proc)
            scene.cleanup()


@checks.case
def kill_while_locked_leaves_the_run_value_and_a_normal_start_clears_it():
    scene = Scene(with_stick=True)
    try:
        scene.write_rows(DeskboltDuration="1", DeskboltVid="1")
        proc = scene.start("--lock")
        try:
            wait(lambda: "lock 1" in scene.status_lines(), 60, "locking")
            run_value = reg_value(RUN_KEY, "Deskbolt")
            assert run_value and f'"{windows_path(scene.program)}\\Zentavo.exe" -p' in run_value, run_value
            policy = reg_value(POLICY_KEY, "DisableTaskMgr")
            assert policy and "0x1" in policy, policy
            assert scene.log_lines() == LOCK_SEQUENCE, scene.log_lines()
        finally:
            stop(proc)
        assert "end" not in scene.status_lines()
        assert reg_value(RUN_KEY, "Deskbolt"), "the kill took the Run value away"
        # A normal start: the library's next load puts the policy back, the
        # start removes the Run value and rows 34 to 36, row 32 stays armed.
        wine("deskbolt_host.exe", *scene.args("--exit"))
        assert reg_value(RUN_KEY, "Deskbolt") is None
        policy = reg_value(POLICY_KEY, "DisableTaskMgr")
        assert policy is None, policy
        rows = scene.rows()
        assert rows.get("DeskboltDuration") == "1", rows
        assert all(rows.get(k) == "" for k in ("DeskboltPid", "DeskboltSn", "DeskboltHint")), rows
    finally:
        scene.cleanup()


@checks.case
def a_short_lock_started_with_p_ends_the_lock_and_the_program():
    scene = Scene()
    scene.write_rows(DeskboltDuration="1", DeskboltVid="0.001", DeskboltPid="2049", DeskboltSn="21863",
                     DeskboltHint="SN1")
    proc = scene.start("-p")
    try:
        proc.wait(timeout=90)
    finally:
        if proc.poll() is None:
            stop(proc)
    assert scene.status_lines() == ["init 1", "lock 1", "end"], scene.status_lines()
    assert scene.log_lines() == LOCK_SEQUENCE + UNLOCK_SEQUENCE, scene.log_lines()
    assert reg_value(RUN_KEY, "Deskbolt") is None
    assert reg_value(POLICY_KEY, "DisableTaskMgr") is None
    rows = scene.rows()
    assert rows.get("DeskboltFontFace") == "Arial" and rows.get("DeskboltFontWidth") == "-48", rows
    scene.cleanup()


@checks.case
def p_without_the_library_starts_normally():
    scene = Scene(with_library=False)
    wine("deskbolt_host.exe", *scene.args("-p", "--exit"))
    assert scene.status_lines() == ["init 0", "end"], scene.status_lines()
    assert reg_value(RUN_KEY, "Deskbolt") is None
    assert scene.log_lines() == []
    scene.cleanup()


@checks.case
def mirroring_seeds_an_empty_device_and_copies_the_device_pictures_to_the_pc():
    scene = Scene()
    (scene.program / PICTURES / "sub").mkdir()
    picture(scene.program / PICTURES / "sub" / "deep.jpg", "green")
    wine("deskbolt_host.exe", *scene.args("--exit"))
    run("diff", "-r", scene.program / PICTURES, scene.device / PICTURES)

    shutil.rmtree(scene.device / PICTURES)
    (scene.device / PICTURES).mkdir()
    picture(scene.device / PICTURES / "Holiday.JPG", "yellow")
    picture(scene.device / PICTURES / "cat.bmp", "white")
    (scene.device / PICTURES / "notes.jpg.txt").write_text("not a picture")
    wine("deskbolt_host.exe", *scene.args("--exit"))
    expected = scene.root / "expected"
    expected.mkdir()
    for name in ("Holiday.JPG", "cat.bmp"):
        shutil.copy(scene.device / PICTURES / name, expected)
    run("diff", "-r", expected, scene.program / PICTURES)
    scene.cleanup()


@checks.case
def the_page_shows_its_rows_and_refuses_to_arm_without_a_device():
    scene = Scene()
    # A lock time outside the list, no hint; no device is present.
    scene.write_rows(DeskboltVid="3")
    program = scene.start("--page")
    try:
        assert wait_until(lambda: "page 1" in scene.status_lines(), 60), scene.status_lines()

        def wrong_in(screen):
            probes = {
                # The hint edit (101, 226 on the page, the page 33 below the host's top).
                "hint edit": ((101 + 150, 33 + 226 + 10), lambda c: sum(c) > 700),
                # The Start button's face differs from the page around it.
                "start button": ((101 + 5, 33 + 257 + 12),
                                 lambda c: c != screen.pixel(101 + 5, 33 + 257 + 40)),
                # Skinned buttons: the face bitmap, not the red of a skin
                # without bitmaps.
                "start face": ((101 + 70, 33 + 257 + 3), lambda c: c[0] < 200 or c[1] > 100),
                "shut down face": ((347 + 70, 33 + 208 + 3), lambda c: c[0] < 200 or c[1] > 100),
                # The banner shows bitmap 562 (the screen of its computer).
                "banner": ((6 + 60, 33 + 44 + 40), lambda c: c[2] > c[0] + 40),
                # The hidden Font button leaves the page's background.
                "no font button": ((347 + 70, 33 + 244 + 12),
                                   lambda c: c == screen.pixel(347 + 70, 33 + 320)),
            }
            return [f"{name} at {xy} is {screen.pixel(*xy)}" for name, (xy, test) in probes.items()
                    if not test(screen.pixel(*xy))]

        _, wrong = screenshot_until(BUILD / "screenshots" / "deskbolt-page.png", wrong_in, 20)
        assert not wrong, wrong
        # Start without a remembered serial number arms nothing.
        run("xdotool", "mousemove", "170", str(33 + 257 + 12), "click", "1")
        time.sleep(2)
        rows = scene.rows()
        assert rows.get("DeskboltVid") == "3", rows
        assert rows.get("DeskboltDuration", "0") == "0", rows
        out = wine(SYSTEM / "reg.exe", "query", RUN_KEY, check=False).stdout
        assert "Deskbolt" not in out, out
    finally:
        program.kill()
        program.wait()
        scene.cleanup()


def colour_of(name):
    return {"red": (255, 0, 0), "green": (0, 255, 0), "blue": (0, 0, 255), "yellow": (255, 255, 0),
            "rgb:20/60/c0": (0x20, 0x60, 0xC0), "rgb:e0/30/30": (0xE0, 0x30, 0x30)}[name]


@checks.case
def added_pictures_reach_both_folders_and_the_preview_shows_the_last_selection():
    scene = Scene()
    (scene.device / PICTURES).mkdir()
    sources = scene.root / "sources"
    sources.mkdir()
    colours = {"red.jpg": "red", "green.bmp": "green", "blue.jpeg": "blue", "yellow.bmp": "yellow",
               "default.bmp": "rgb:20/60/c0"}
    for name, colour in colours.items():
        if name != "default.bmp":
            picture(sources / name, colour)
    choice = scene.root / "choice.txt"
    program = wine_process("deskbolt_host.exe", *scene.args("--pictures", windows_path(choice)),
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        assert wait_until(lambda: any(line.startswith("config ") for line in scene.status_lines()), 60), \
            scene.status_lines()
        left, top = (int(v) for v in next(line for line in scene.status_lines()
                                          if line.startswith("config ")).split()[1:3])
        for name in ("red.jpg", "green.bmp", "blue.jpeg", "yellow.bmp", "red.jpg"):
            if (scene.device / PICTURES / name).exists():
                # Added again under the same name, other bytes: overwritten.
                colours[name] = "rgb:e0/30/30"
                picture(sources / name, colours[name])
            choice.write_text(windows_path(sources / name))
            wanted = hashlib.md5((sources / name).read_bytes()).hexdigest()
            target = scene.device / PICTURES / name
            run("xdotool", "mousemove", str(left + 210 + 54), str(top + 302 + 12), "click", "1")
            assert wait_until(lambda: target.exists() and hashlib.md5(target.read_bytes()).hexdigest() == wanted, 30), \
                name
        # The same bytes in the source, the PC folder and the device folder.
        for name in ("red.jpg", "green.bmp", "blue.jpeg", "yellow.bmp"):
            sums = run("md5sum", sources / name, scene.program / PICTURES / name,
                       scene.device / PICTURES / name).stdout.splitlines()
            sums = [line.split()[0] for line in sums]
            assert len(set(sums)) == 1, (name, sums)

        # Twenty quick selections with the keyboard in the list.
        run("xdotool", "mousemove", str(left + 12 + 60), str(top + 301 + 30), "click", "1")
        keys = ["Down", "Down", "Up", "Down", "Down", "Down", "Up", "Up", "Down", "Down"] * 2
        run("xdotool", "key", "--delay", "15", *keys)
        time.sleep(3)
        chosen = [line.split(" ", 1)[1] for line in scene.status_lines() if line.startswith("selected ")]
        assert chosen and chosen[-1] in colours, chosen
        expected = colour_of(colours[chosen[-1]])

        def wrong_in(screen):
            # Centre of the preview (12, 42, 315 x 237), a JPEG's colour give or take.
            got = screen.pixel(left + 12 + 157, top + 42 + 118)
            return [] if all(abs(a - b) <= 24 for a, b in zip(got, expected)) else [f"preview {got} not {expected}"]

        _, wrong = screenshot_until(BUILD / "screenshots" / "deskbolt-pictures.png", wrong_in, 20)
        assert not wrong, (chosen[-1], wrong)
        assert program.poll() is None, "the dialog ended"
        run("xdotool", "mousemove", str(left + 210 + 54), str(top + 444 + 12), "click", "1")
        assert wait_until(lambda: "closed" in scene.status_lines(), 30), scene.status_lines()
    finally:
        if program.poll() is None:
            program.kill()
        program.wait()
        scene.cleanup()


checks.run()
