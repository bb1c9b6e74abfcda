"""The Outlook create-and-sync page seen from outside: after olkcreate_tests'
first showing and sync, the device profile file names the new backup and
its store file (read here from its bytes), the device store holds the same
items as the computer's (both read with sqlite3) and Outlook.ini holds the
sync's date and time (configparser). The page with a pair, the filters
dialog and the profile-pair dialog on screen, checked by pixel probes; the
pictures stay in build/screenshots/olkcreate_<name>.png."""
import configparser
import datetime
import pathlib
import re
import sqlite3
import struct
import subprocess
import tempfile

from checks import BUILD, Checks, ini_text, odd_pixels, screenshot_until, wait_for_file, windows_path, \
    wine_process

checks = Checks("olkcreate_checks")
SHOTS = BUILD / "screenshots"
BLUE_DARK = (71, 100, 127)
MONTHS = ["Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"]


def read_string(data, at):
    size = struct.unpack_from("<i", data, at)[0]
    text = data[at + 4:at + 4 + size].decode("utf-16-le").rstrip("\0")
    return text, at + 4 + size


def device_profiles(path):
    """(name, [(display, file)]) of every profile of privpstg.ppi, as far
    as the first profile's stores (its accounts follow)."""
    data = path.read_bytes()
    assert data[:8] == b"QJPPISTG", data[:8]
    count = struct.unpack_from("<i", data, 8)[0]
    name, at = read_string(data, 12)
    stores = []
    total = struct.unpack_from("<i", data, at)[0]
    at += 4
    for _ in range(total):
        display, at = read_string(data, at)
        file, at = read_string(data, at)
        _, at = read_string(data, at)
        at += 4 + struct.unpack_from("<i", data, at)[0]
        stores.append((display, file))
    return count, name, stores


def messages(pst):
    """(folder path, subject) of every message of a stand-in store."""
    db = sqlite3.connect(f"file:{pst}?mode=ro", uri=True)
    objects = {row[0]: row[1:] for row in db.execute("SELECT id, kind, parent FROM objects")}
    props = {}
    for obj, tag, value in db.execute("SELECT object, tag, value FROM props"):
        props.setdefault(obj, {})[tag & 0xFFFFFFFF] = value
    db.close()

    def path_of(obj):
        parts = []
        while obj in props and obj != 2 and 0x3001001F in props[obj]:
            parts.append(props[obj][0x3001001F])
            obj = objects[obj][1]
        return "\\".join(reversed(parts))
    return sorted((path_of(parent), props.get(obj, {}).get(0x0037001F, props.get(obj, {}).get(0x3001001F)))
                  for obj, (kind, parent) in objects.items() if kind == "message")


@checks.case
def first_showing_makes_the_backup_and_the_sync_makes_the_stores_equal():
    work = pathlib.Path(tempfile.mkdtemp(prefix="zentavo-olkcreate-"))
    before = datetime.datetime.now()
    proc = wine_process("olkcreate_tests.exe",
                        "--gtest_filter=OlkCreatePageTest.FirstShowingCreatesTheBackupAndTheSyncMakesTheStoresEqual",
                        env={"ZENTAVO_OLKCREATE_KEEP": windows_path(work)},
                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    output, _ = proc.communicate(timeout=600)
    after = datetime.datetime.now()
    assert proc.returncode == 0 and "[  PASSED  ] 1 test" in output, output
    outlook = work / "device" / "Outlook"
    count, name, stores = device_profiles(outlook / "privpstg.ppi")
    assert count == 1 and re.fullmatch(r"Backup of \(.+\)Outlook", name), (count, name)
    assert stores and stores[0][1].lower().endswith("ppstf_0.pst"), stores
    device = [p for p in outlook.rglob("*.pst") if p.name.lower().startswith("ppstf_")]
    assert [p.name for p in device] == ["ppstf_0.pst"], device
    for pst in (work / "Outlook.pst", device[0]):
        assert subprocess.run(["sqlite3", pst, "PRAGMA integrity_check;"], capture_output=True,
                              text=True).stdout.strip() == "ok", pst
    computer = messages(work / "Outlook.pst")
    assert ("Inbox", "Figures") in computer and ("Inbox\\Projects", "Plan") in computer, computer
    assert messages(device[0]) == computer
    ini = configparser.ConfigParser()
    ini.read_string(ini_text(work / "settings" / "Outlook" / "Outlook.ini"))
    date, time = ini["Settings"]["Date"], ini["Settings"]["Time"]
    day, month, year = date.split("-")
    stamp = datetime.datetime(int(year), MONTHS.index(month) + 1, int(day), *map(int, time.split(":")))
    assert len(day) == 2 and len(year) == 4 and re.fullmatch(r"\d\d:\d\d:\d\d", time), (date, time)
    slack = datetime.timedelta(seconds=2)
    assert before.replace(microsecond=0) - slack <= stamp <= after + slack, (stamp, before, after)
    subprocess.run(["rm", "-rf", str(work)], check=False)


def count_colour(screen, rect, colour):
    x0, y0, x1, y1 = rect
    return sum(1 for y in range(y0, y1) for x in range(x0, x1) if screen.pixel(x, y) == colour)


def colours(screen, rect):
    x0, y0, x1, y1 = rect
    return len({screen.pixel(x, y) for y in range(y0, y1) for x in range(x0, x1)})


# Probes by window: what is wrong with the screen (rectangles relative to
# the window's top left corner).
def create_wrong(screen, x, y):
    wrong = []
    # The tree's rule column: the pair's, store's and folders' Synchronize
    # arrows.
    if count_colour(screen, (x + 400, y + 36, x + 486, y + 250), BLUE_DARK) < 40:
        wrong.append("no rule pictures in the tree")
    if odd_pixels(screen, (x + 30, y + 40, x + 250, y + 250)) < 200:
        wrong.append("the tree's rows are missing")
    # The plus of "Add profile pair...".
    if screen.pixel(x + 53 + 14, y + 265 + 12) != BLUE_DARK:
        wrong.append(f"the Add profile pair face: {screen.pixel(x + 67, y + 277)}")
    # The group box's top edge (the line left of the buttons) stops at the
    # Add and Define buttons, whose row stands on it: no line across a face.
    page = screen.pixel(x + 30, y + 262)
    edge = next((row for row in range(y + 262, y + 292) if screen.pixel(x + 30, row) != page), None)
    if edge is None:
        wrong.append("no group box edge left of the buttons")
    else:
        line = screen.pixel(x + 30, edge)
        crossed = [left for left in (100, 200, 300, 420) if screen.pixel(x + left, edge) == line]
        if crossed:
            wrong.append(f"the group box edge runs across the buttons at x {crossed}")
    return wrong


def filters_wrong(screen, x, y):
    wrong = []
    if odd_pixels(screen, (x + 188, y + 187, x + 410, y + 206)) < 30:
        wrong.append("no date picker")
    if odd_pixels(screen, (x + 24, y + 41, x + 44, y + 61)) < 10:
        wrong.append("no check box")
    if odd_pixels(screen, (x + 102, y + 232, x + 210, y + 256)) < 30:
        wrong.append("no OK button")
    return wrong


def pair_wrong(screen, x, y):
    wrong = []
    for name, left in (("computer", 54), ("device", 318)):
        if colours(screen, (x + left, y + 60, x + left + 141, y + 170)) < 12:
            wrong.append(f"no {name} picture")
    if odd_pixels(screen, (x + 35, y + 179, x + 215, y + 199)) < 20:
        wrong.append("no computer combo")
    return wrong


@checks.case
def page_and_dialogs_on_screen():
    work = pathlib.Path(tempfile.mkdtemp(prefix="zentavo-olkshot-"))
    ready = work / "shot"
    proc = wine_process("olkcreate_tests.exe", "--gtest_filter=OlkCreatePageTest.Screens",
                        env={"ZENTAVO_OLKCREATE_SHOT": windows_path(ready)},
                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    SHOTS.mkdir(parents=True, exist_ok=True)
    names = (("create", create_wrong), ("filters", filters_wrong), ("pair", pair_wrong))
    try:
        for name, probe in names:
            handshake = pathlib.Path(f"{ready}.{name}")
            text = wait_for_file(handshake, proc, seconds=120, complete=lambda t: t.endswith("end\n"))
            window = list(map(int, text.splitlines()[0].split(" ", 1)[1].split()))
            screen, wrong = screenshot_until(SHOTS / f"olkcreate_{name}-screen.png",
                                             lambda s, w=window, p=probe: p(s, w[0], w[1]), 10)
            pathlib.Path(f"{handshake}.done").write_text("done")
            assert screen is not None and not wrong, (name, wrong)
            screen.save_cut(SHOTS / f"olkcreate_{name}.png", *window)
    finally:
        for name, _ in names:
            pathlib.Path(f"{ready}.{name}.done").write_text("done")
        output, _ = proc.communicate(timeout=300)
    assert proc.returncode == 0 and "[  PASSED  ] 1 test" in output, output


checks.run()
