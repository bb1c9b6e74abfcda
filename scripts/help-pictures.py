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
import os
import pathlib
import shutil
import subprocess
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
from checks import BIN, BUILD, PREFIX, ROOT, prefix_processes, run, screenshot, wine, wine_command  # noqa: E402

IMAGES = ROOT / "resources" / "app" / "Images"
DEVICE = pathlib.Path(os.environ.get("ZENTAVO_DEVICE") or BUILD / "demo-device")
RUNONCE_KEY = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce"
SCREEN = BUILD / "screenshots" / "help-pictures.png"
MAIN_SIZE = (681, 778)
AGREEMENT_SIZE = (519, 406)
PAGE_AREA = 1000
EXIT_BUTTON = 1279

# The main window's page buttons by control id, with the pictures of each
# page: (tab button text or None for the page as it opens, picture, dialog)
# where a dialog is (button text, window title, picture).
PAGES = [
    (1028, [("Favorites Sync", "internet-favorites", None), ("Sigilbox", "internet-sigilbox", None),
            ("Zu Varuz Izudiraz", "internet-notrace", None)]),
    (1125, [("Create & Sync", "outlook-create", None), ("Run Backup", "outlook-run", None)]),
    (1121, [("Create Backup to Device", "mail-create", None)]),
    (1122, [("My Documents", "files-mydocuments", None),
            ("Folder Synchronization", "files-folders", ("Add Folder", "Folder Management", "files-pair")),
            ("Manage Encrypted Data", "files-encrypted", None)]),
    (1127, [(None, "deskbolt", ("Add Picture", "Desk-Bolt Configuration", "deskbolt-pictures"))]),
    (1097, [("Encryption Settings", "security-encryption", None)]),
    (1158, [("Sync All", "settings-syncall", None)]),
    (1123, [(None, "lostfound", None)]),
    (1160, [(None, "about", None)]),
]

wanted = set(sys.argv[1:])
taken, skipped = [], []


def want(name):
    return not wanted or name in wanted


def text_of(label):
    return " ".join(label.replace("&&", "&").split())


def window_controls(title, size=None):
    """(window rect, [(id, rect, text)]) of the shown window called title
    (of that size, when given), or None."""
    out = wine("WindowList.exe", title, check=False).stdout
    found, current = [], None
    for line in out.splitlines():
        words = line.split(" ")
        if words[0] == "window":
            current = (tuple(map(int, words[1:5])), [])
            found.append(current)
        elif words[0] == "control" and current:
            current[1].append((int(words[1]), tuple(map(int, words[2:6])), text_of(" ".join(words[6:]))))
    for rect, controls in found:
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


def click(rect):
    run("xdotool", "mousemove", (rect[0] + rect[2]) // 2, (rect[1] + rect[3]) // 2, "click", "1")
    # The pointer would be in the picture.
    run("xdotool", "mousemove", 0, 0)


def cut(screen, rect):
    return b"".join(screen.row(y, rect[0], rect[2]) for y in range(rect[1], rect[3]))


def settled(rect, before=None, seconds=30):
    """The screen once the rectangle shows the same pixels on two shots a
    second apart (and, with before, other pixels than before)."""
    last, end = None, time.time() + seconds
    while True:
        time.sleep(1)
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
    for control_id, rect, label in controls:
        if label == text and inside[0] <= rect[0] and rect[2] <= inside[2] and \
                inside[1] <= rect[1] and rect[3] <= inside[3]:
            return rect
    return None


def main_window():
    return window_controls("Zentavo", MAIN_SIZE)


def take_dialog(controls, area, dialog):
    button, title, name = dialog
    rect = find(controls, button, area)
    if rect is None:
        skipped.append(f"{name} (no button \"{button}\")")
        return
    click(rect)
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
                    skipped.append(f"{name} (no tab \"{tab}\")")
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


def main():
    fresh_host()
    shutil.copy(BIN / "Zentavo.exe", DEVICE / "Zentavo.exe")
    program = subprocess.Popen([str(ROOT / "scripts" / "wine-run.sh"), "E:\\Zentavo.exe"], cwd=DEVICE,
                               env=dict(os.environ, ZENTAVO_BUILD=str(BUILD)),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        agreement = wait_for("Zentavo", AGREEMENT_SIZE)
        assert agreement, "the agreement did not show"
        window, controls = agreement
        if want("agreement"):
            save("agreement", settled(window), window)
        click(next(rect for _, rect, label in controls if label == "Accept"))
        assert wait_for("Zentavo", MAIN_SIZE, 120), "the main window did not show"
        window, controls = main_window()
        screen = settled(window)
        if want("main-window"):
            save("main-window", screen, window)
        take_pages()
        if want("exit-logout"):
            window, controls = main_window()
            click(next(rect for control_id, rect, _ in controls if control_id == EXIT_BUTTON))
            box = wait_for("Zentavo logout!", seconds=30)
            if box:
                save("exit-logout", settled(box[0]), box[0])
            else:
                skipped.append("exit-logout (no message)")
            run("xdotool", "key", "Return")
    finally:
        end = time.time() + 30
        while time.time() < end and prefix_processes(b"Zentavo.exe", b"-lE"):
            time.sleep(0.5)
        for pid, _ in prefix_processes(b"Zentavo.exe", b"-lE"):
            os.kill(pid, 9)
        if program.poll() is None:
            program.kill()
    print(f"==> {len(taken)} pictures in {IMAGES}")
    for line in skipped:
        print(f"==> not taken: {line}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
