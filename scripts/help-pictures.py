#!/usr/bin/env python3
"""Takes the help's pictures of the real windows: starts Zentavo.exe from the
demo drive E: as a new user would (agreement first), clicks through the
main window's pages, their tabs and a few dialogs, and saves each window
cut out to resources/app/Images/NAME.png (indexed colour wherever the
window has no more than 256 colours). Run it by hand when windows change,
then commit the pictures:

    bash scripts/help-pictures.sh          # build, demo drive, Xvfb, this
    bash scripts/help-pictures.sh main-window about   # only these pictures

A picture of a window this build does not show is reported and skipped;
the help's checks (resources/app/tests/help_checks.py) then name the page's
references that have no picture.
"""
import configparser
import os
import pathlib
import shutil
import subprocess
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from checks import (skip_launcher_options, BIN, BUILD, PREFIX, ROOT, ini_text, prefix_processes, run, screenshot,  # noqa: E402
                    settings_rows, wine, wine_command)

IMAGES = ROOT / "resources" / "app" / "Images"
DEVICE = pathlib.Path(os.environ.get("ZENTAVO_DEVICE") or BUILD / "demo-device")
RUNONCE_KEY = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce"
SCREEN = BUILD / "screenshots" / "help-pictures.png"
MAIN_SIZE = (681, 778)
AGREEMENT_SIZE = (519, 406)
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
    (1158, [("Sync All Settings", "settings-syncall", None)]),
    (1123, [(None, "lostfound", None)]),
    (1160, [(None, "about", None)]),
]
SECURITY_PAGE, FILES_PAGE = 1097, 1122
PROTECT, UNPROTECT, OLD_PASSWORD, NEW_PASSWORD, CONFIRMATION, HINT, APPLY = 1070, 1072, 1079, 1082, 1081, 1083, 1
DEMO_PASSWORD = "help-pictures"
# The pictures that need data encryption on: a second run that turns it on,
# restarts for the password prompt, and turns it off again.
ENCRYPTED = ("login-encryption", "files-encrypted")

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


def wait_for_gone(title, seconds=20):
    end = time.time() + seconds
    while time.time() < end:
        if not window_controls(title):
            return True
        time.sleep(0.5)
    return False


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


def main():
    fresh_host()
    skip_launcher_options()  # the launcher options dialog has a picture of its own to come
    shutil.copy(BIN / "Zentavo.exe", DEVICE / "Zentavo.exe")
    program = start_from_device()
    try:
        agreement = wait_for("Zentavo", AGREEMENT_SIZE)
        assert agreement, "the agreement did not show"
        window, controls = agreement
        if want("agreement"):
            save("agreement", settled(window), window)
        click(next(rect for _, rect, label in controls if label == "Accept"), answer_messages=False)
        assert wait_for("Zentavo", MAIN_SIZE, 120), "the main window did not show"
        window, controls = main_window()
        screen = settled(window)
        if want("main-window"):
            save("main-window", screen, window)
        take_pages()
        if want("exit-logout"):
            window, controls = main_window()
            click(next(rect for control_id, rect, _ in controls if control_id == EXIT_BUTTON), answer_messages=False)
            box = wait_for("Zentavo logout!", seconds=30)
            if box:
                save("exit-logout", settled(box[0]), box[0])
            else:
                skipped.append("exit-logout (no message)")
            run("xdotool", "key", "Return")
    finally:
        end_program(program)
    if any(want(name) for name in ENCRYPTED):
        encrypted_pictures()
    print(f"==> {len(taken)} pictures in {IMAGES}")
    for line in skipped:
        print(f"==> not taken: {line}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
