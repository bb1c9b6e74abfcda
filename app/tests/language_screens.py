"""Zentavo.exe in Japanese and in Thai on a stick, as a user who chose the
language earlier has it: the missed Sync All warning and the main window.
The screenshots go to build/screenshots/; pixel probes check that the box's
message and every page button's label hold text, and Python's configparser
that the program kept the language it showed."""
import configparser
import os
import re
import shutil
import subprocess
import time

from window_probes import main_window_probes
from checks import (skip_launcher_options, BIN, BUILD, PREFIX, ROOT, Checks, described_tree, ini_text, prefix_processes, run, screenshot,
                    settings_rows, shown_windows, stick, wait_until, wine, wine_process, windows_path)

checks = Checks("language_screen_checks")
# These screens are the main window and its boxes, not the launcher options.
skip_launcher_options()
SHOTS = BUILD / "screenshots"


def user_folder():
    return [p for p in (PREFIX / "drive_c" / "users").iterdir() if p.name != "Public"][0]


def host_folder():
    return user_folder() / "Temp" / "Zentavo"


def settings_file():
    return user_folder() / "AppData" / "Roaming" / "Vrokmar" / "Zentavo" / "Zentavo.ini"


def source_text(code, number):
    """The text of a string number as Lang<code>.rc writes it."""
    source = (ROOT / "resources" / "lang" / f"Lang{code}.rc").read_text(encoding="utf-8")
    return re.search(rf'^\s*{number},\s+"(.*)"\s*$', source, re.M).group(1).replace('""', '"')


def dark_pixels(screen, left, top, right, bottom):
    """Pixels of text, enabled or greyed, in a rectangle of a light face."""
    return sum(1 for x in range(left, right) for y in range(top, bottom) if max(screen.pixel(x, y)) < 190)


def message_boxes():
    """(x, y, width, height) of the shown windows of Zentavo.exe the size of
    a message box (the main window is 681 x 778)."""
    found = []
    for window in run("xdotool", "search", "--onlyvisible", "--classname", "zentavo.exe", check=False).stdout.split():
        geometry = run("xdotool", "getwindowgeometry", "--shell", window, check=False).stdout
        values = dict(line.split("=", 1) for line in geometry.split() if "=" in line)
        if values:
            box = tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))
            if 200 <= box[2] < 681 and 80 <= box[3] <= 400:
                found.append(box)
    return found


def close(box):
    """Clicks the OK button of a message box: centred, 26 pixels above its
    bottom edge."""
    x, y, width, height = box
    run("xdotool", "mousemove", x + width // 2, y + height - 26, "click", "1")


def page_button_labels(screen):
    """The labels of the page buttons of the centred main window (681 x 778):
    right of each button's icon, one button every 64 pixels. Desk-Bolt's
    (the fifth) is greyed here, and a name in every language."""
    left, top = (screen.width - 681) // 2, (screen.height - 778) // 2
    wrong = []
    for button in (0, 1, 2, 3, 5, 6, 7, 8):
        y = top + 88 + button * 64
        dark = dark_pixels(screen, left + 44, y + 6, left + 140, y + 58)
        if dark < 12:
            wrong.append(f"page button {button} shows {dark} text pixels")
    return wrong


def missed_schedule_settings():
    """Periodic Sync All every minute whose next time has passed: the main
    window warns about it while it is being built."""
    rows = settings_rows()
    values = {19: "1", 20: "1", 21: "0", 22: "0", 23: "0", 24: "0", 25: "1767225600", 26: "1", 27: "1700000000"}
    sections = {}
    for row, value in values.items():
        section, key = rows[row]
        sections.setdefault(section, []).append(f"{key}={value}")
    return "".join(f"[{name}]\r\n" + "\r\n".join(lines) + "\r\n" for name, lines in sections.items())


def stored_language():
    parser = configparser.ConfigParser(interpolation=None, strict=False)
    parser.optionxform = str
    parser.read_string(ini_text(settings_file()))
    section, key = settings_rows()[4]
    return parser.get(section, key, fallback=None)


def zentavo_processes():
    return [pid for pid, _ in prefix_processes(b"Zentavo.exe", b"-lR")]


def shows_language(code, index, serial):
    settings = settings_file()
    before = settings.read_bytes() if settings.exists() else None
    section, key = settings_rows()[4]
    settings.parent.mkdir(parents=True, exist_ok=True)
    settings.write_bytes(b"\xff\xfe" + f"[Eula]\r\nacceptedInVersions=3.0.3.0\r\n[{section}]\r\n{key}={index}\r\n"
                         .encode("utf-16-le"))
    host_folder().mkdir(parents=True, exist_ok=True)
    for library in ("LangENG.dll", f"Lang{code}.dll"):
        shutil.copy(BIN / library, host_folder() / library)
    title = source_text(code, 18)
    try:
        with described_tree(stick(serial, "R"), mapped="R") as (tree, folders):
            (folders["R"] / "ZentavoSettings").mkdir(exist_ok=True)
            (folders["R"] / "ZentavoSettings" / "computerIndependent.ini").write_bytes(
                b"\xff\xfe" + missed_schedule_settings().encode("utf-16-le"))
            program = wine_process("Zentavo.exe", "-lR", stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                assert wait_until(lambda: shown_windows(title), 150), f"no warning titled {title}"
                # The box: its message beside the picture, its check box text.
                box, wrong = None, ["no screenshot"]
                for _ in range(20):
                    time.sleep(0.5)
                    screen = screenshot(SHOTS / f"language-{code.lower()}-message-box.png")
                    x, y, width, height = shown_windows(title)[0]
                    message = dark_pixels(screen, x + 60, y + 30, x + width - 20, y + 70)
                    check_box = dark_pixels(screen, x + 36, y + 80, x + width - 20, y + 100)
                    wrong = [f"{what} shows {dark} text pixels"
                             for what, dark in (("message", message), ("check box label", check_box)) if dark < 40]
                    box = (x, y, width, height)
                    if not wrong:
                        break
                assert not wrong, wrong
                # OK closes it; then Sync All, due since long, starts by
                # itself and says in a box (no caption) that nothing is
                # ticked, the next one a minute after that box is closed.
                close(box)
                assert wait_until(lambda: not shown_windows(title), 30), "the warning stays"
                assert wait_until(message_boxes, 60), "Sync All said nothing"
                time.sleep(0.5)
                screen = screenshot(SHOTS / f"language-{code.lower()}-sync-all-box.png")
                x, y, width, height = message_boxes()[0]
                dark = dark_pixels(screen, x + 60, y + 30, x + width - 20, y + 70)
                assert dark >= 40, f"Sync All's box shows {dark} text pixels"
                close(message_boxes()[0])
                assert wait_until(lambda: not message_boxes(), 30), "Sync All's box stays"

                shot = SHOTS / f"language-{code.lower()}-main-window.png"
                wrong = ["no screenshot"]
                for _ in range(40):
                    time.sleep(1)
                    if program.poll() is not None:
                        break
                    screen = screenshot(shot)
                    wrong = main_window_probes(screen) + page_button_labels(screen)
                    if not wrong:
                        break
                assert not wrong, wrong
                # The first showing applied the combo's language and kept it.
                assert stored_language() == str(index), stored_language()
                wine("hostsim_device.exe", "unplug", windows_path(tree), serial)
                assert wait_until(lambda: program.poll() is not None, 60), "still running after the stick went"
            finally:
                if program.poll() is None:
                    program.kill()
                for pid in zentavo_processes():
                    os.kill(pid, 9)
    finally:
        shutil.rmtree(host_folder(), ignore_errors=True)
        if before is None:
            settings.unlink(missing_ok=True)
        else:
            settings.write_bytes(before)


@checks.case
def japanese_main_window_and_message_box():
    shows_language("JAP", 12, "ZJAP01")


@checks.case
def thai_main_window_and_message_box():
    shows_language("THA", 16, "ZTHA01")


checks.run()
