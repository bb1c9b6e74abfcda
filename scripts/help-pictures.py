#!/usr/bin/env python3
"""Takes the help's pictures of the real windows: starts Zentavo.exe from the
demo drive E: as a new user would (agreement and launcher options
first), clicks through the main window's pages, their tabs and a few
dialogs, opens the tray icon's menu, synchronizes My Documents once and pulls the drive with Desk-Bolt
armed, and saves each window cut out to resources/app/Images/NAME.png
(indexed colour wherever the window has no more than 256 colours). Then,
each in a start of its own: the device chooser (a second stick beside E:),
live update against a local source that never answers, the launcher's tray
menu, the password store's save question (through sigilbox.dll's export,
Internet Explorer being absent), the form filler's toolbar button (its
gallery) and the mail restore page on the scene of oepages_tests. The demo drive's data folders are put back afterwards. Run
it by hand when windows change, then commit the pictures:

    bash scripts/help-pictures.sh          # build, demo drive, Xvfb, this
    bash scripts/help-pictures.sh main-window about   # only these pictures

A picture of a window this build does not show is reported and skipped;
the help's checks (resources/app/tests/help_checks.py) then name the page's
references that have no picture.
"""
import configparser
import contextlib
import os
import pathlib
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from checks import (BIN, BUILD, PREFIX, ROOT, Screen, ini_text, launcher_settings_file,  # noqa: E402
                    prefix_processes, run, screenshot, screenshot_gallery, settings_rows, skip_launcher_options, wait_for_file, windows_path, wine,
                    wine_command, wine_process, wrong_probes)

IMAGES = ROOT / "resources" / "app" / "Images"
DEVICE = pathlib.Path(os.environ.get("ZENTAVO_DEVICE") or BUILD / "demo-device")
RUNONCE_KEY = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce"
SCREEN = BUILD / "screenshots" / "help-pictures.png"
MAIN_SIZE = (681, 778)
AGREEMENT_SIZE = (519, 406)
LAUNCHER_OPTIONS_SIZE = (512, 303)
PAGE_AREA = 1000
EXIT_BUTTON = 1279

# The main window's page buttons by control id, with the pictures of each
# page: (tab button, picture, dialog) where a tab button is its text, its
# control id or a tuple of either (the first one shown counts), None for the
# page as it opens; a dialog is (button, window title, picture).
PAGES = [
    (1028, [("Favorites Sync", "internet-favorites", None), ("Sigilbox", "internet-sigilbox", None),
            ("Zu Varuz Izudiraz", "internet-notrace", None)]),
    (1125, [(1380, "outlook-create", ("Define filters...", "Filters", "outlook-filters")), (1366, "outlook-run", None)]),
    (1121, [((1512, 1148), "mail-create", None), ((1514, 1078), "mail-run", None),
            ((1513, 1080), "mail-manage", None)]),
    (1122, [("My Documents", "files-mydocuments", None),
            ("Folder Synchronization", "files-folders", (1039, "Folder Management", "files-pair"))]),
    (1127, [(None, "deskbolt", ("Add Picture", "Desk-Bolt Configuration", "deskbolt-pictures"))]),
    (1097, [(None, "security-encryption", None)]),
    (1158, [("General Settings", "settings-general", None), ("Device Information", "settings-device-info", None),
            ("Sync All Settings", "settings-syncall", None)]),
    (1123, [(None, "lostfound", None)]),
    (1160, [(None, "about", None)]),
]
SECURITY_PAGE, FILES_PAGE = 1097, 1122
PROTECT, UNPROTECT, OLD_PASSWORD, NEW_PASSWORD, CONFIRMATION, HINT, APPLY = 1070, 1072, 1079, 1082, 1081, 1083, 1
DEMO_PASSWORD = "help-pictures"
# The pictures that need data encryption on: a second run that turns it on,
# restarts for the password prompt, and turns it off again.
ENCRYPTED = ("login-encryption", "files-encrypted")

# The splash window draws this bitmap of the skin.
SPLASH_BITMAP = BUILD / "resources" / "skin" / "images" / "172.bmp"
# The main window's tray-icon message (WM_USER + 2) for icon 1, and what the
# shell passes on a right click.
TRAY_MESSAGE, TRAY_ICON, WM_RBUTTONDOWN = 0x402, 1, 0x204
# The launcher as the program installs it, its tray-icon message
# (WM_USER + 142) and its Exit command.
LAUNCHER_FILES = ("ZentavoLaunch.exe", "PL2571.dll", "PLX507.DLL", "IoctlSetup.exe", "IoctlSvc.exe")
LAUNCHER_TRAY_MESSAGE, LAUNCHER_EXIT = 0x400 + 142, 32779
# The progress dialog of a file synchronization is this wide.
SYNC_PROGRESS_WIDTH = 408
# My Documents' tree on its tab: the first row's check box, from the page's
# top left corner.
DOCUMENTS_BOX = (107, 91)
ABOUT_PAGE, UPDATE_BUTTON, DESKBOLT_PAGE = 1160, 1041, 1127
DEMO_SERIAL = "ZDEMO0001"
HOSTSIM_KEY = "HKCU\\Software\\Vrokmar\\Zentavo\\HostSim"
SOURCE_KEY = "HKCU\\Software\\Vrokmar\\Zentavo"
# A second stick beside the demo drive makes the program ask which to use.
SECOND_STICK = ('device serial=ZDEMO0002 vid=090C pid=1000 name="USB Mass Storage Device" '
                'location="Port_#0002.Hub_#0004" present=yes\n'
                'disk   class=disk vendor=Vrokmar product="Travel Stick" serial=ZDEMO0002 number=2\n'
                'volume letter=K type=2\n')
# Windows of the test programs' screen scenes, where the running program
# cannot hold them still: (program, test, variable of the handshake, the
# scene's windows in order, the one to keep, picture).
SCENES = [
    ("oepages_tests.exe", "OePagesTest.ScreensOfTheFourSubPages", "ZENTAVO_OEPAGES_SHOT",
     ("create", "view", "manage", "restore"), "restore", "mail-restore"),
]
# The scene's window is taller than the page in it: the bands of one colour
# under the page (the window's background, then the free space of the
# scene's host) are left out.
SCENE_BANDS = 2

# Captions of the program's message boxes: a page may greet with one (a
# warning that a setting is unsafe); the pictures show the page behind it.
MESSAGE_CAPTIONS = ("Warning", "Information", "Info", "Error", "Attention!", "Note")

wanted = set(sys.argv[1:])
taken, skipped = [], []


def want(name):
    return not wanted or name in wanted


def text_of(label):
    return " ".join(label.replace("&&", "&").split())


def shown_windows(title):
    """[(title, window rect, [(id, rect, text)])] of the shown windows called
    title ("*": every shown window with a title)."""
    out = wine("WindowList.exe", title, check=False).stdout
    found = []
    for line in out.splitlines():
        words = line.split(" ")
        if words[0] == "window":
            found.append((" ".join(words[5:]), tuple(map(int, words[1:5])), []))
        elif words[0] == "control" and found:
            found[-1][2].append((int(words[1]), tuple(map(int, words[2:6])), text_of(" ".join(words[6:]))))
    return found


def window_controls(title, size=None):
    """(window rect, [(id, rect, text)]) of the shown window called title
    (of that size, when given), or None."""
    for _, rect, controls in shown_windows(title):
        if size is None or (rect[2] - rect[0], rect[3] - rect[1]) == size:
            return rect, controls
    return None


def wait_for(title, size=None, seconds=60):
    end = time.time() + seconds
    while time.time() < end:
        found = window_controls(title, size)
        if found:
            return found
        time.sleep(0.5)
    return None


def click(rect, answer_messages=True):
    run("xdotool", "mousemove", (rect[0] + rect[2]) // 2, (rect[1] + rect[3]) // 2, "click", "1")
    # The pointer would be in the picture.
    run("xdotool", "mousemove", 0, 0)
    if answer_messages:
        time.sleep(1)
        answer_message_boxes()


def answer_message_boxes():
    """Presses OK (or Yes, or Return) in every message box on the screen;
    whether there was one."""
    answered = False
    for _ in range(5):
        boxes = [w for w in shown_windows("*") if w[0] in MESSAGE_CAPTIONS]
        if not boxes:
            break
        for caption, _, controls in boxes:
            buttons = [rect for _, rect, label in controls if label in ("OK", "Yes", "Close")]
            print(f"    (answered \"{caption}\": {' | '.join(label for _, _, label in controls if label)})",
                  flush=True)
            if buttons:
                click(buttons[0], answer_messages=False)
            else:
                run("xdotool", "key", "Return")
            answered = True
        time.sleep(1)
    return answered


def cut(screen, rect):
    return b"".join(screen.row(y, rect[0], rect[2]) for y in range(rect[1], rect[3]))


def settled(rect, before=None, seconds=30):
    """The screen once the rectangle shows the same pixels on two shots a
    second apart (and, with before, other pixels than before)."""
    last, end = None, time.time() + seconds
    while True:
        time.sleep(1)
        if answer_message_boxes():
            last = None
            continue
        screen = screenshot(SCREEN)
        now = cut(screen, rect)
        if now == last and now != before:
            return screen
        if time.time() > end:
            return screen
        last = now


def trimmed(screen, rect):
    """The rectangle without the rows of plain background under the page."""
    left, top, right, bottom = rect
    plain = screen.row(bottom - 1, left, right)
    if len(set(plain[i:i + 3] for i in range(0, len(plain), 3))) != 1:
        return rect
    while bottom - top > 40 and screen.row(bottom - 2, left, right) == plain:
        bottom -= 1
    return left, top, right, min(rect[3], bottom + 11)


def save(name, screen, rect):
    IMAGES.mkdir(parents=True, exist_ok=True)
    screen.save_cut(IMAGES / f"{name}.png", *rect)
    taken.append(name)
    print(f"    {name}.png  {rect[2] - rect[0]} x {rect[3] - rect[1]}", flush=True)


def find(controls, text, inside):
    """The rectangle of the control inside the rectangle with that text (or
    that id, when text is a number; the first of a tuple that is there)."""
    for one in (text if isinstance(text, tuple) else (text,)):
        for control_id, rect, label in controls:
            if (label == one or control_id == one) and \
                    inside[0] <= rect[0] and rect[2] <= inside[2] and inside[1] <= rect[1] and rect[3] <= inside[3]:
                return rect
    return None


def main_window():
    return window_controls("Zentavo", MAIN_SIZE)


def take_dialog(controls, area, dialog):
    button, title, name = dialog
    rect = find(controls, button, area)
    if rect is None:
        skipped.append(f"{name} (no button {button!r})")
        return
    click(rect, answer_messages=False)
    found = wait_for(title, seconds=30)
    if not found:
        skipped.append(f"{name} (no window \"{title}\")")
        return
    window = found[0]
    save(name, settled(window), window)
    run("xdotool", "key", "Escape")
    if not wait_for_gone(title):
        wine_command("taskkill", "/f", "/fi", f"WINDOWTITLE eq {title}", check=False)


def wait_for_gone(title, size=None, seconds=20):
    end = time.time() + seconds
    while time.time() < end:
        if not window_controls(title, size):
            return True
        time.sleep(0.5)
    return False


def show_launcher_options():
    """The launcher options as at a new user's first start: no "Do not show
    this dialog again." yet, Autorun off."""
    path = launcher_settings_file()
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text("[Service]\r\nAutoRun=0\r\n", encoding="ascii", newline="")


def take_launcher_options():
    """The launcher options dialog between the agreement and the main
    window; OK leaves the options as they were."""
    found = wait_for("Zentavo", LAUNCHER_OPTIONS_SIZE, 120)
    if not found:
        skipped.append("launcher-options (no dialog)")
        return
    window, controls = found
    save("launcher-options", settled(window), window)
    click(next(rect for control_id, rect, _ in controls if control_id == 1), answer_messages=False)
    if wait_for_gone("Zentavo", LAUNCHER_OPTIONS_SIZE, 60):
        skip_launcher_options()  # the later starts go straight to the main window


def take_pages():
    for button, pictures in PAGES:
        if not any(want(name) or (dialog and want(dialog[2])) for _, name, dialog in pictures):
            continue
        window, controls = main_window()
        area = next(rect for control_id, rect, _ in controls if control_id == PAGE_AREA)
        before = cut(screenshot(SCREEN), area)
        click(next(rect for control_id, rect, _ in controls if control_id == button))
        settled(area, before)
        for tab, name, dialog in pictures:
            _, controls = main_window()
            if tab:
                rect = find(controls, tab, area)
                if rect is None:
                    labels = [label for _, r, label in controls if label and area[0] <= r[0] < area[2] and
                              area[1] <= r[1] < area[3]]
                    skipped.append(f"{name} (no tab \"{tab}\"; the page shows {labels})")
                    continue
                before = cut(screenshot(SCREEN), area)
                click(rect)
                screen = settled(area, before if cut(screenshot(SCREEN), area) == before else None)
            else:
                screen = settled(area)
            if want(name):
                save(name, screen, trimmed(screen, area))
            if dialog and want(dialog[2]):
                take_dialog(main_window()[1], area, dialog)


def fresh_host():
    """What a new user of this computer has: no settings, no working folder."""
    users = [p for p in (PREFIX / "drive_c" / "users").iterdir() if p.name != "Public"]
    shutil.rmtree(users[0] / "Temp" / "Zentavo", ignore_errors=True)
    (users[0] / "AppData" / "Roaming" / "Vrokmar" / "Zentavo" / "Zentavo.ini").unlink(missing_ok=True)
    wine_command("reg", "add", RUNONCE_KEY, "/f")
    wine_command("reg", "delete", RUNONCE_KEY, "/v", "Zentavo cleanup", "/f", check=False)


def start_from_device():
    return subprocess.Popen([str(ROOT / "scripts" / "wine-run.sh"), "E:\\Zentavo.exe"], cwd=DEVICE,
                            env=dict(os.environ, ZENTAVO_BUILD=str(BUILD)),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def zentavo_running():
    return prefix_processes(b"Zentavo.exe", b"-lE")


def end_program(program):
    """Exit, OK to what it asks, and the end of every Zentavo process."""
    if main_window():
        _, controls = main_window()
        click(next(rect for control_id, rect, _ in controls if control_id == EXIT_BUTTON), answer_messages=False)
        end = time.time() + 60
        while time.time() < end and zentavo_running():
            answer_message_boxes()
            for name in ("Zentavo logout!",):
                if window_controls(name):
                    run("xdotool", "key", "Return")
            time.sleep(1)
    for pid, _ in zentavo_running():
        os.kill(pid, 9)
    if program.poll() is None:
        program.kill()


def page_area():
    _, controls = main_window()
    return next(rect for control_id, rect, _ in controls if control_id == PAGE_AREA), controls


def open_page(button):
    area, controls = page_area()
    before = cut(screenshot(SCREEN), area)
    click(next(rect for control_id, rect, _ in controls if control_id == button))
    settled(area, before)
    return page_area()


def type_into(controls, control_id, area, text):
    click(find(controls, control_id, area), answer_messages=False)
    run("xdotool", "key", "ctrl+a", "BackSpace")
    run("xdotool", "type", "--delay", "60", text)


def encryption_digest():
    """The stored digest of the data-encryption password (settings row 6 of
    the device's settings file), empty when encryption is off."""
    section, key = settings_rows()[6]
    path = DEVICE / "ZentavoSettings" / "computerIndependent.ini"
    config = configparser.ConfigParser(interpolation=None)
    try:
        config.read_string(ini_text(path))
    except (OSError, configparser.Error):
        return ""
    return config.get(section, key, fallback="").strip()


def wait_for_encryption(on, seconds=600):
    """Answers the program's messages until the settings say encryption is
    on (or off) and no message is left."""
    end = time.time() + seconds
    while time.time() < end:
        answer_message_boxes()
        if bool(encryption_digest()) == on:
            time.sleep(3)
            if not answer_message_boxes():
                return True
        time.sleep(1)
    return False


def set_encryption(on):
    area, controls = open_page(SECURITY_PAGE)
    if on:
        type_into(controls, NEW_PASSWORD, area, DEMO_PASSWORD)
        type_into(controls, CONFIRMATION, area, DEMO_PASSWORD)
        type_into(controls, HINT, area, "the pictures' password")
    else:
        click(find(controls, UNPROTECT, area), answer_messages=False)
        type_into(controls, OLD_PASSWORD, area, DEMO_PASSWORD)
    click(find(controls, APPLY, area))
    assert wait_for_encryption(on), f"data encryption did not turn {'on' if on else 'off'}"


def encrypted_pictures():
    """Data encryption on, the password prompt of the next start and the
    Manage Encrypted Data tab, then encryption off again. The device's data
    folders are put back as they were whatever happens."""
    saved = BUILD / "help-pictures-device"
    shutil.rmtree(saved, ignore_errors=True)
    for folder in ("Personal Data", "ZentavoSettings"):
        if (DEVICE / folder).is_dir():
            shutil.copytree(DEVICE / folder, saved / folder, symlinks=True)
    program = start_from_device()
    try:
        assert wait_for("Zentavo", MAIN_SIZE, 120), "the main window did not show"
        set_encryption(True)
        end_program(program)
        program = start_from_device()
        prompt = wait_for("Zentavo - Login", seconds=120)
        assert prompt, "no password prompt at the start"
        window, controls = prompt
        if want("login-encryption"):
            save("login-encryption", settled(window), window)
        click(find(controls, 1058, window), answer_messages=False)
        run("xdotool", "type", "--delay", "60", DEMO_PASSWORD)
        run("xdotool", "key", "Return")
        assert wait_for("Zentavo", MAIN_SIZE, 120), "the main window did not show after the password"
        area, controls = open_page(FILES_PAGE)
        rect = find(controls, "Manage Encrypted Data", area)
        if rect and want("files-encrypted"):
            before = cut(screenshot(SCREEN), area)
            click(rect)
            screen = settled(area, before)
            save("files-encrypted", screen, trimmed(screen, area))
        set_encryption(False)
    finally:
        end_program(program)
        for folder in ("Personal Data", "ZentavoSettings"):
            shutil.rmtree(DEVICE / folder, ignore_errors=True)
            if (saved / folder).is_dir():
                shutil.copytree(saved / folder, DEVICE / folder, symlinks=True)
        shutil.rmtree(saved, ignore_errors=True)


@contextlib.contextmanager
def device_kept():
    """The device's data folders put back as they were however the steps
    inside end: pictures that synchronize must leave the demo drive as the
    next run expects it."""
    saved = BUILD / "help-pictures-kept"
    shutil.rmtree(saved, ignore_errors=True)
    for folder in ("Personal Data", "ZentavoSettings"):
        if (DEVICE / folder).is_dir():
            shutil.copytree(DEVICE / folder, saved / folder, symlinks=True)
    try:
        yield
    finally:
        for folder in ("Personal Data", "ZentavoSettings"):
            shutil.rmtree(DEVICE / folder, ignore_errors=True)
            if (saved / folder).is_dir():
                shutil.copytree(saved / folder, DEVICE / folder, symlinks=True)
        shutil.rmtree(saved, ignore_errors=True)


def take_splash():
    """The splash: the window draws the skin's bitmap 172 and nothing else.
    Wine's AnimateWindow leaves the fading-in window unpainted while the
    start-up runs on, so the picture is made from the bitmap of the build,
    as Windows draws it."""
    pnm = run("bmptopnm", SPLASH_BITMAP, text=False).stdout
    IMAGES.mkdir(parents=True, exist_ok=True)
    (IMAGES / "splash.png").write_bytes(subprocess.run(["pnmtopng"], input=pnm, capture_output=True,
                                                       check=True).stdout)
    taken.append("splash")
    print("    splash.png (the skin's bitmap 172)", flush=True)


def program_x_windows():
    found = run("xdotool", "search", "--onlyvisible", "--classname", "^zentavo.exe$", check=False).stdout.split()
    return set(found)


def x_geometry(window):
    values = dict(line.split("=", 1) for line in
                  run("xdotool", "getwindowgeometry", "--shell", window, check=False).stdout.split() if "=" in line)
    x, y, w, h = (int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
    return x, y, x + w, y + h


def take_tray_menu():
    """The menu of the program's tray icon, as a right click on the icon
    opens it (the shell's message posted to the main window)."""
    run("xdotool", "mousemove", 900, 760)
    before = program_x_windows()
    wine("AppMessagePoster.exe", "Zentavo", TRAY_MESSAGE, TRAY_ICON, WM_RBUTTONDOWN)
    menus = []
    end = time.time() + 30
    while time.time() < end and not menus:
        menus = sorted(program_x_windows() - before)
        time.sleep(0.3)
    if not menus:
        skipped.append("tray-menu (no menu opened)")
        return
    rect = x_geometry(menus[0])
    save("tray-menu", settled(rect), rect)
    run("xdotool", "key", "Escape")
    end = time.time() + 20
    while time.time() < end and program_x_windows() - before:
        run("xdotool", "mousemove", 1270, 1010, "click", "1")
        time.sleep(0.5)
    run("xdotool", "mousemove", 0, 0)


def progress_windows():
    return [(title, rect) for title, rect, _ in shown_windows("*") if rect[2] - rect[0] == SYNC_PROGRESS_WIDTH]


def take_sync_progress():
    """My Documents' Documents folder synchronized to the device: the
    progress dialog once the run has finished."""
    area, controls = open_page(FILES_PAGE)
    tab = find(controls, "My Documents", area)
    if tab:
        click(tab)
        settled(area)
    click((area[0] + DOCUMENTS_BOX[0], area[1] + DOCUMENTS_BOX[1]) * 2, answer_messages=False)
    _, controls = page_area()
    button = find(controls, "Synchronize", area)
    if button is None:
        skipped.append("sync-progress (no Synchronize button)")
        return
    click(button, answer_messages=False)
    end, found = time.time() + 120, []
    while time.time() < end and not found:
        answer_message_boxes()
        found = progress_windows()
        time.sleep(0.5)
    if not found:
        skipped.append("sync-progress (no progress dialog)")
        return
    rect = found[0][1]
    # Finished: the dialog no longer changes.
    screen = settled(rect, seconds=120)
    save("sync-progress", screen, rect)
    for _ in range(4):
        run("xdotool", "mousemove", rect[0] + 40, rect[1] + 42, "click", "1")
        run("xdotool", "key", "Escape")
        time.sleep(1)
        if not progress_windows():
            break
    run("xdotool", "mousemove", 0, 0)


class SilentSource:
    """An update source that takes the request and never answers: the
    update dialog stays at its first step while it waits."""

    def __init__(self):
        self.server = socket.socket()
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(8)
        self.port = self.server.getsockname()[1]
        self.held = []
        threading.Thread(target=self._take, daemon=True).start()

    def _take(self):
        while True:
            try:
                self.held.append(self.server.accept()[0])
            except OSError:
                return

    def close(self):
        self.server.close()
        for connection in self.held:
            connection.close()


def take_live_update():
    """The About page's update button against a source that never answers:
    the dialog looking for updates."""
    source = SilentSource()
    wine_command("reg", "add", SOURCE_KEY, "/v", "LiveUpdateSource", "/t", "REG_SZ", "/d",
                 f"http://127.0.0.1:{source.port}/QvX-Zentavo-FD3/", "/f")
    program = start_from_device()
    try:
        assert wait_for("Zentavo", MAIN_SIZE, 120), "the main window did not show"
        area, controls = open_page(ABOUT_PAGE)
        button = find(controls, UPDATE_BUTTON, area)
        if button is None:
            skipped.append("live-update (no update button)")
            return
        click(button, answer_messages=False)
        found = wait_for("Updating", seconds=60)
        if not found:
            skipped.append("live-update (no window \"Updating\")")
            return
        window = found[0]
        save("live-update", settled(window), window)
    finally:
        source.close()
        wine_command("reg", "delete", SOURCE_KEY, "/v", "LiveUpdateSource", "/f", check=False)
        # The failed look-up's message, then the end.
        end = time.time() + 30
        while time.time() < end and wait_for("Updating", seconds=1):
            run("xdotool", "key", "Return")
            time.sleep(1)
        end_program(program)


def take_device_chooser():
    """The demo drive and a second stick: the program asks which to use."""
    second = BUILD / "help-pictures-stick"
    shutil.rmtree(second, ignore_errors=True)
    (second / "ZentavoSettings").mkdir(parents=True)
    link = PREFIX / "dosdevices" / "k:"
    link.unlink(missing_ok=True)
    link.symlink_to(second)
    tree = BUILD / "help-pictures.tree"
    tree.write_text((ROOT / "scripts" / "demo-device.tree").read_text() + SECOND_STICK)
    wine_command("reg", "add", HOSTSIM_KEY, "/v", "DeviceTree", "/t", "REG_SZ", "/d", windows_path(tree), "/f")
    # Started from a drive the program picks that drive; the copy in the
    # host working folder, started without one, asks.
    users = [p for p in (PREFIX / "drive_c" / "users").iterdir() if p.name != "Public"]
    host = users[0] / "Temp" / "Zentavo"
    host.mkdir(parents=True, exist_ok=True)
    for name in ("Zentavo.exe", "LangENG.dll"):
        shutil.copy(BIN / name, host / name)
    program = subprocess.Popen([str(ROOT / "scripts" / "wine-run.sh"),
                                f"C:\\users\\{users[0].name}\\Temp\\Zentavo\\Zentavo.exe"], cwd=host,
                               env=dict(os.environ, ZENTAVO_BUILD=str(BUILD)),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        found = wait_for("Select a Device to use", seconds=120)
        if not found:
            skipped.append("device-chooser (no chooser)")
            return
        window = found[0]
        save("device-chooser", settled(window), window)
    finally:
        run("xdotool", "key", "Escape")
        end_program(program)
        wine_command("reg", "add", HOSTSIM_KEY, "/v", "DeviceTree", "/t", "REG_SZ", "/d",
                     windows_path(BUILD / "demo-device.tree"), "/f")
        link.unlink(missing_ok=True)
        shutil.rmtree(second, ignore_errors=True)
        shutil.rmtree(host, ignore_errors=True)
        tree.unlink(missing_ok=True)


def without_bands(screen, rect, bands):
    """The rectangle without the given number of bands at its bottom, each
    a run of rows equal to the band's lowest row."""
    left, top, right, bottom = rect
    for _ in range(bands):
        lowest = screen.row(bottom - 1, left, right)
        while bottom - top > 40 and screen.row(bottom - 1, left, right) == lowest:
            bottom -= 1
    return left, top, right, bottom


def take_scene(program, test, variable, windows, kept, name):
    """A test program's screen scene: it shows its windows one after the
    other and waits for each to be looked at (the handshake files of
    mailbackup/pages/tests/subpage_shots.py); the kept one is saved."""
    with tempfile.TemporaryDirectory() as work:
        ready = pathlib.Path(work) / "shot"
        proc = wine_process(program, f"--gtest_filter={test}", env={variable: windows_path(ready)},
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            for one in windows:
                handshake = pathlib.Path(f"{ready}.{one}")
                text = wait_for_file(handshake, proc, seconds=180, complete=lambda t: t.endswith("end\n"))
                if one == kept:
                    lines = {line.split(" ", 1)[0]: line.split()[1:] for line in text.splitlines()[:-1]}
                    rect = tuple(max(0, int(v)) for v in lines["window"])
                    screen = settled(rect)
                    save(name, screen, without_bands(screen, rect, SCENE_BANDS))
                pathlib.Path(f"{handshake}.done").write_text("done")
        finally:
            for one in windows:
                pathlib.Path(f"{ready}.{one}.done").write_text("done")
            try:
                proc.wait(timeout=180)
            except subprocess.TimeoutExpired:
                proc.kill()


def save_reduced(name, screen, rect, factor):
    """A whole-screen window, reduced by factor (the lock screen); its frame
    may stand a few pixels off the screen."""
    left, top = max(0, rect[0]), max(0, rect[1])
    right, bottom = min(screen.width, rect[2]), min(screen.height, rect[3])
    cut = subprocess.run(["pnmcut", str(left), str(top), str(right - left), str(bottom - top)],
                         input=screen.ppm, capture_output=True, check=True).stdout
    small = subprocess.run(["pamscale", "-reduce", str(factor)], input=cut, capture_output=True, check=True).stdout
    IMAGES.mkdir(parents=True, exist_ok=True)
    (IMAGES / f"{name}.png").write_bytes(subprocess.run(["pnmtopng"], input=small, capture_output=True,
                                                        check=True).stdout)
    taken.append(name)
    print(f"    {name}.png  {(right - left) // factor} x {(bottom - top) // factor}", flush=True)


def plug(action):
    wine("hostsim_device.exe", action, windows_path(BUILD / "demo-device.tree"), DEMO_SERIAL)


def take_deskbolt_lock():
    """Desk-Bolt armed, the demo drive pulled: the lock screen, reduced to
    half its size; the drive back unlocks, and Desk-Bolt is stopped again."""
    area, controls = open_page(DESKBOLT_PAGE)
    button = find(controls, "Start Desk-Bolt", area)
    if button is None:
        skipped.append("deskbolt-lock (no Start Desk-Bolt button)")
        return
    click(button)
    plug("unplug")
    try:
        found = wait_for("Desk-Bolt", seconds=60)
        if not found:
            skipped.append("deskbolt-lock (no lock screen)")
            return
        window = found[0]
        # The slide show moves on and the clock counts down: the first
        # shot once the window is drawn.
        time.sleep(3)
        save_reduced("deskbolt-lock", screenshot(SCREEN), window, 2)
    finally:
        plug("plug")
        wait_for_gone("Desk-Bolt", seconds=120)
    area, controls = open_page(DESKBOLT_PAGE)
    button = find(controls, "Stop Desk-Bolt", area)
    if button:
        click(button)


def take_launcher_menu():
    """The launcher, installed as the program leaves it on the computer,
    with its tray icon's menu open (the shell's right click posted)."""
    folder = BUILD / "help-pictures-launcher"
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir()
    for name in LAUNCHER_FILES:
        shutil.copyfile(BIN / name, folder / name)
    settings = next(p for p in (PREFIX / "drive_c" / "users").iterdir() if p.name != "Public") / \
        "AppData" / "Roaming" / "Vrokmar" / "Zentavo" / "ZentavoLaunch.ini"
    settings.unlink(missing_ok=True)
    proc = wine_process(folder / "ZentavoLaunch.exe", stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        # Each look waits up to a minute; a loaded machine may need more.
        end = time.time() + 240
        while wine("launcher_driver.exe", "window", check=False).returncode != 0:
            if time.time() > end or proc.poll() is not None:
                skipped.append("launcher-menu (the launcher did not start)")
                return
        run("xdotool", "mousemove", 900, 760)
        menus, end = [], time.time() + 30
        wine("launcher_driver.exe", "post", LAUNCHER_TRAY_MESSAGE, 0, WM_RBUTTONDOWN)
        while time.time() < end and not menus:
            menus = run("xdotool", "search", "--onlyvisible", "--classname", "^zentavolaunch.exe$",
                        check=False).stdout.split()
            time.sleep(0.3)
        if not menus:
            skipped.append("launcher-menu (no menu opened)")
            return
        rect = x_geometry(menus[0])
        save("launcher-menu", settled(rect), rect)
        run("xdotool", "key", "Escape")
        run("xdotool", "mousemove", 1270, 1010, "click", "1")
        run("xdotool", "mousemove", 0, 0)
    finally:
        wine("launcher_driver.exe", "command", LAUNCHER_EXIT, check=False)
        try:
            proc.wait(timeout=120)
        except subprocess.TimeoutExpired:
            proc.kill()
        settings.unlink(missing_ok=True)
        shutil.rmtree(folder, ignore_errors=True)


def take_sigilbox_save():
    """The form filler's question when a login is saved for a site that has
    one already: the password store's own dialog, opened through the
    library's export as the toolbar's Save Password opens it (Internet
    Explorer, which hosts the toolbar, is not on this machine)."""
    with tempfile.TemporaryDirectory() as work:
        folder = pathlib.Path(work)
        for name in ("sigilbox-host.exe", "sigilbox.dll", "LangENG.dll"):
            shutil.copyfile(BIN / name, folder / name)
        shutil.copyfile(BIN / "sigilbox.db", folder / "logins.db")
        (folder / "sigilbox.ini").write_text(f"[Settings]\r\nDBPath={windows_path(folder / 'logins.db')}\r\n",
                                            encoding="ascii")
        url = "http://www.example.com/login"
        wine(folder / "sigilbox-host.exe", "add", url, "Example", "text:user=anna", "password:pass=")
        os.environ.update(SIGILBOX_HOST_DIALOG="save", SIGILBOX_HOST_URL=url, SIGILBOX_HOST_PRESS="2")
        try:
            _, wrong = screenshot_gallery(folder / "sigilbox-host.exe", IMAGES / "sigilbox-save.png",
                                          wrong_probes, 10)
        finally:
            for name in ("SIGILBOX_HOST_DIALOG", "SIGILBOX_HOST_URL", "SIGILBOX_HOST_PRESS"):
                os.environ.pop(name, None)
    if wrong:
        skipped.append(f"sigilbox-save ({wrong})")
    else:
        taken.append("sigilbox-save")
        print("    sigilbox-save.png", flush=True)


def take_sigilbox_toolbar():
    """The form filler's toolbar with its Save Password button, as the
    band's gallery (sigilboxie-gallery) shows it with its menu dropped down:
    the button alone is cut out, since Wine 8 leaves that menu unpainted."""
    with tempfile.TemporaryDirectory() as work:
        shot = pathlib.Path(work) / "gallery.png"
        lines, wrong = screenshot_gallery(BIN / "sigilboxie-gallery.exe", shot, wrong_probes, 10)
        if wrong:
            skipped.append(f"sigilbox-toolbar ({wrong})")
            return
        left, top = (int(v) for v in lines[0].split()[:2])
        probe_x, probe_y = (int(v) for v in lines[1].split()[:2])
        # The probe sits 9, 5 from the button's corner; the button's right
        # edge is where its border colour comes again along its middle row.
        pnm = run("pngtopnm", shot, text=False).stdout
        screen = Screen(subprocess.run(["ppmtoppm"], input=pnm, capture_output=True, check=True).stdout)
        x, y = probe_x - 9 - left, probe_y - 5 - top
        border = screen.pixel(x, y + 10)
        right = next((r for r in range(x + 20, screen.width) if screen.pixel(r, y + 10) == border), x + 100)
        save("sigilbox-toolbar", screen, (max(0, x - 4), max(0, y - 1), min(screen.width, right + 5), y + 23))


def main():
    fresh_host()
    if want("launcher-options"):
        show_launcher_options()
    else:
        skip_launcher_options()
    shutil.copy(BIN / "Zentavo.exe", DEVICE / "Zentavo.exe")
    with device_kept():
        program = start_from_device()
        try:
            agreement = wait_for("Zentavo", AGREEMENT_SIZE)
            assert agreement, "the agreement did not show"
            window, controls = agreement
            if want("agreement"):
                save("agreement", settled(window), window)
            click(next(rect for _, rect, label in controls if label == "Accept"), answer_messages=False)
            if want("launcher-options"):
                take_launcher_options()
            assert wait_for("Zentavo", MAIN_SIZE, 120), "the main window did not show"
            window, controls = main_window()
            screen = settled(window)
            if want("main-window"):
                save("main-window", screen, window)
            take_pages()
            if want("tray-menu"):
                take_tray_menu()
            if want("sync-progress"):
                take_sync_progress()
            if want("deskbolt-lock"):
                take_deskbolt_lock()
            if want("exit-logout"):
                window, controls = main_window()
                click(next(rect for control_id, rect, _ in controls if control_id == EXIT_BUTTON),
                      answer_messages=False)
                box = wait_for("Zentavo logout!", seconds=30)
                if box:
                    save("exit-logout", settled(box[0]), box[0])
                else:
                    skipped.append("exit-logout (no message)")
                run("xdotool", "key", "Return")
        finally:
            end_program(program)
    if want("splash"):
        take_splash()
    if want("device-chooser"):
        take_device_chooser()
    if want("live-update"):
        with device_kept():
            take_live_update()
    if want("launcher-menu"):
        take_launcher_menu()
    if want("sigilbox-toolbar"):
        take_sigilbox_toolbar()
    if want("sigilbox-save"):
        take_sigilbox_save()
    for program, test, variable, windows, kept, name in SCENES:
        if want(name):
            take_scene(program, test, variable, windows, kept, name)
    if any(want(name) for name in ENCRYPTED):
        encrypted_pictures()
    print(f"==> {len(taken)} pictures in {IMAGES}")
    for line in skipped:
        print(f"==> not taken: {line}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
