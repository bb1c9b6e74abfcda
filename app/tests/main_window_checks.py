"""The start-up's device checks over described device trees (hostsim) and
Zentavo.exe's main window on a stick: screenshot probes, the RunOnce value
while it runs, and the end when the stick is pulled."""
import configparser
import contextlib
import hashlib
import os
import pathlib
import re
import shutil
import subprocess
import tempfile
import time

from window_probes import main_window_probes, near
import checks as checkslib
from checks import (BIN, BUILD, PREFIX, ROOT, Checks, described_tree, ini_text, prefix_processes, screenshot,
                    settings_rows, shown_windows, stick, wait_until, wine, wine_command, wine_process, windows_path)

checks = Checks("main_window_checks")
# These checks are about other steps of the start: no launcher options dialog.
checkslib.skip_launcher_options()
SHOTS = BUILD / "screenshots"
RUNONCE_KEY = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce"


def md5(path):
    return hashlib.md5(pathlib.Path(path).read_bytes()).hexdigest()


def gtest(case):
    wine("app_tests.exe", "--gtest_also_run_disabled_tests", f"--gtest_filter=DeviceChecks.DISABLED_{case}")


@checks.case
def no_device_shows_42_three_times_and_ends():
    with described_tree(stick("ZGONE01", "R", present="no")):
        gtest("NoDevice")


@checks.case
def two_sticks_run_the_chooser_and_cancel_ends():
    with described_tree(stick("ZTWO01", "R") + stick("ZTWO02", "S"), mapped="RS"):
        gtest("TwoSticksChooserCancelled")


@checks.case
def device_copy_older_is_replaced_and_newer_kept():
    own = BIN / "app_tests.exe"
    newer = BIN / "VersionTenFixture.dll"
    older = BIN / "VersionOldFixture.dll"
    for planted, expected in ((older, md5(own)), (newer, md5(newer)), (None, md5(own))):
        with described_tree(stick("ZCOPY01", "R"), mapped="R") as (_, folders):
            target = folders["R"] / "app_tests.exe"
            if planted:
                shutil.copy(planted, target)
            gtest("OneStickOnR")
            assert md5(target) == expected, (planted, md5(target), expected)


@checks.case
def data_drive_refusing_writes_shows_367_after_three_tries():
    # W: is a present stick whose drive has no folder behind it: every
    # test write fails and no free space can be read.
    with described_tree(stick("ZWRITE01", "W")):
        gtest("DataDriveRefusesWrites")


def wait_for_main_window(program, shot):
    """Up to 40 s for the main window's probes to hold on a screenshot."""
    wrong = ["no screenshot"]
    for _ in range(40):
        time.sleep(1)
        if program.poll() is not None:
            break
        try:
            wrong = main_window_probes(screenshot(shot))
        except AssertionError as grey:
            # A screen of greys only (nothing drawn yet) is saved grey.
            wrong = [f"screenshot: {grey}"]
        if not wrong:
            break
    assert not wrong, wrong


@checks.case
def capacity_total_is_the_folders_file_system_total():
    with described_tree(stick("ZSIZE01", "R"), mapped="R") as (_, folders):
        os.environ["ZENTAVO_TEST_DRIVE"] = "R"
        try:
            out = wine("app_tests.exe", "--gtest_also_run_disabled_tests", "--gtest_filter=DiskSize.DISABLED_PrintTotal").stdout
        finally:
            del os.environ["ZENTAVO_TEST_DRIVE"]
        total = int(out.split("total=")[1].split()[0])
        fs = os.statvfs(folders["R"])
        assert total == fs.f_blocks * fs.f_frsize, (total, fs.f_blocks * fs.f_frsize)


def host_folder():
    users = [p for p in (PREFIX / "drive_c" / "users").iterdir() if p.name != "Public"]
    return users[0] / "Temp" / "Zentavo"




@contextlib.contextmanager
def language_library():
    """The English language library in the host folder, where the program
    started as the host copy loads it from (its payload is deployed only by
    the relaunch), so that screenshots show the labels' texts."""
    target = host_folder() / "LangENG.dll"
    target.parent.mkdir(parents=True, exist_ok=True)
    shutil.copy(BIN / "LangENG.dll", target)
    try:
        yield
    finally:
        target.unlink(missing_ok=True)


@contextlib.contextmanager
def agreement_accepted():
    settings = [p for p in (PREFIX / "drive_c" / "users").iterdir() if p.name != "Public"][0] / \
        "AppData" / "Roaming" / "Vrokmar" / "Zentavo" / "Zentavo.ini"
    before = settings.read_bytes() if settings.exists() else None
    settings.parent.mkdir(parents=True, exist_ok=True)
    settings.write_bytes(b"\xff\xfe" + "[Eula]\r\nacceptedInVersions=3.0.3.0\r\n".encode("utf-16-le"))
    try:
        yield
    finally:
        if before is None:
            settings.unlink(missing_ok=True)
        else:
            settings.write_bytes(before)


def runonce_value():
    out = wine_command("reg", "query", RUNONCE_KEY, check=False).stdout
    return next((l for l in out.splitlines() if "Zentavo cleanup" in l), None)


@contextlib.contextmanager
def zentavo_on_stick(serial, device_settings=None):
    """Zentavo.exe started as the host copy is ("-lR") with a stick on R:;
    yields (process, tree, stick folder) and stops a process left behind."""
    with agreement_accepted(), language_library(), described_tree(stick(serial, "R"), mapped="R") as (tree, folders):
        if device_settings:
            (folders["R"] / "ZentavoSettings" / "computerIndependent.ini").write_bytes(
                b"\xff\xfe" + device_settings.replace("\n", "\r\n").encode("utf-16-le"))
        # Windows has the RunOnce key; a fresh Wine prefix may lack it. A
        # value left by a run that was stopped (the demo) is no one's here.
        wine_command("reg", "add", RUNONCE_KEY, "/f")
        wine_command("reg", "delete", RUNONCE_KEY, "/v", "Zentavo cleanup", "/f", check=False)
        program = wine_process("Zentavo.exe", "-lR", stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            yield program, tree, folders["R"]
        finally:
            if program.poll() is None:
                program.kill()
            # A copy this check started and that a failure left running
            # would hold the instance mutex for the next check.
            for pid in zentavo_processes():
                os.kill(pid, 9)


def zentavo_processes():
    """Ids of the Zentavo.exe processes of this prefix."""
    return [pid for pid, _ in prefix_processes(b"Zentavo.exe", b"-lR")]


@checks.case
def pulling_the_stick_during_the_password_prompt_ends_the_program():
    # Encryption on (row 12) with a stored password (row 6) on the stick.
    settings = "[Settings]\ndeviceUID=1\nencryptionPassword=0123456789abcdef0123456789abcdef\n"
    with zentavo_on_stick("ZPROMPT01", settings) as (program, tree, device):
        time.sleep(8)
        assert program.poll() is None, "the program ended before the prompt"
        assert runonce_value() is None, "the main window runs: no prompt"
        wine("hostsim_device.exe", "unplug", windows_path(tree), "ZPROMPT01")
        assert wait_until(lambda: program.poll() is not None, 60), "still running after the stick went"
        assert runonce_value() is None


@checks.case
def main_window_on_a_stick_then_pulled():
    with agreement_accepted(), language_library():
        with described_tree(stick("ZMAIN01", "R"), mapped="R") as (tree, folders):
            # Started as the host copy is: "-lR", no relaunch.
            # Windows has the RunOnce key; a fresh Wine prefix may lack it.
            wine_command("reg", "add", RUNONCE_KEY, "/f")
            program = wine_process("Zentavo.exe", "-lR", stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                wait_for_main_window(program, SHOTS / "main-window.png")
                # The program copied itself onto the stick and the RunOnce
                # safety net names the quoted clean-up program.
                assert md5(folders["R"] / "Zentavo.exe") == md5(BIN / "Zentavo.exe")
                runonce = wine_command("reg", "query", RUNONCE_KEY, check=False).stdout
                line = next(l for l in runonce.splitlines() if "Zentavo cleanup" in l)
                assert '"' in line and line.rstrip().endswith('Haltwick.exe"'), line
                # Pulling the stick ends the program with the host clean-up.
                wine("hostsim_device.exe", "unplug", windows_path(tree), "ZMAIN01")
                assert wait_until(lambda: program.poll() is not None, 60), "still running after the stick went"
            finally:
                if program.poll() is None:
                    program.kill()
            runonce = wine_command("reg", "query", RUNONCE_KEY, check=False).stdout
            assert "Zentavo cleanup" not in runonce, runonce
            assert not (host_folder() / "Temp").exists()


@checks.case
def host_copy_pulled_keeps_kept_copies_and_leaves_runonce_for_itself():
    """The program run as the host copy (Temp\\Zentavo\\Zentavo.exe, with
    Deskbolt.dll beside it): pulling the stick deletes all of the host
    folder but the running program, whose removal the RunOnce value (a
    quoted path) keeps for the next logon; a compression toggle's kept copy
    and the security backup in the user's application data are still
    there."""
    appdata = [p for p in (PREFIX / "drive_c" / "users").iterdir() if p.name != "Public"][0] / \
        "AppData" / "Roaming" / "Vrokmar" / "Zentavo"
    kept = appdata / "Kept copies" / "Work" / "a.txt"
    backup = appdata / "BACKUP" / "letter.txt"
    with agreement_accepted(), language_library():
        with described_tree(stick("ZHOST01", "R"), mapped="R") as (tree, folders):
            for path in (kept, backup):
                path.parent.mkdir(parents=True, exist_ok=True)
                path.write_bytes(b"the only copy")
            for name in ("Zentavo.exe", "Deskbolt.dll"):
                shutil.copy(BIN / name, host_folder() / name)
            wine_command("reg", "add", RUNONCE_KEY, "/f")
            program = wine_process(host_folder() / "Zentavo.exe", "-lR", stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
            try:
                wait_for_main_window(program, SHOTS / "main-window-host-copy.png")
                wine("hostsim_device.exe", "unplug", windows_path(tree), "ZHOST01")
                assert wait_until(lambda: program.poll() is not None, 60), "still running after the stick went"
            finally:
                if program.poll() is None:
                    program.kill()
                for pid in zentavo_processes():
                    os.kill(pid, 9)
            try:
                left = sorted(p.name for p in host_folder().iterdir()) if host_folder().exists() else []
                assert left == ["Zentavo.exe"], left
                line = runonce_value()
                assert line and line.rstrip().endswith(f'rd /s /q "{host_folder_windows()}"'), line
                for path in (kept, backup):
                    assert path.read_bytes() == b"the only copy", path
            finally:
                shutil.rmtree(host_folder(), ignore_errors=True)
                shutil.rmtree(appdata / "Kept copies", ignore_errors=True)
                shutil.rmtree(appdata / "BACKUP", ignore_errors=True)
                wine_command("reg", "delete", RUNONCE_KEY, "/v", "Zentavo cleanup", "/f", check=False)


def host_folder_windows():
    user = [p for p in (PREFIX / "drive_c" / "users").iterdir() if p.name != "Public"][0].name
    return f"C:\\users\\{user}\\Temp\\Zentavo"


def security_container_probes(screen):
    """The Security Settings page of a device without a known controller:
    its one tab, "Encryption Settings", centred in the row at the top of the
    page area (x 162, y 38 of the centred main window), with its texts."""
    left = (screen.width - 681) // 2 + 162
    top = (screen.height - 778) // 2 + 38
    tab = screen.pixel(left + 256, top + 34)
    empty_left = screen.pixel(left + 60, top + 34)
    empty_right = screen.pixel(left + 452, top + 34)
    wrong = []
    if not near(empty_left, empty_right, 8):
        wrong.append(f"the row's two ends differ: {empty_left} {empty_right}")
    if near(tab, empty_left, 12):
        wrong.append(f"no tab in the middle of the row: {tab} against {empty_left}")
    # Texts from the language library: dark pixels of the tab's caption,
    # the page's status "Not password protected" and its "AES 128".
    for name, (x0, y0, x1, y1), least in (("tab caption", (200, 32, 300, 47), 60),
                                          ("status", (330, 98, 460, 116), 60),
                                          ("cipher", (412, 318, 465, 332), 30)):
        dark = sum(1 for x in range(left + x0, left + x1) for y in range(top + y0, top + y1)
                   if sum(screen.pixel(x, y)) < 300)
        if dark < least:
            wrong.append(f"no text in the {name}: {dark} dark pixels")
    return wrong


@checks.case
def security_settings_button_shows_encryption_settings_alone():
    with zentavo_on_stick("ZSECU01") as (program, tree, device):
        shot = SHOTS / "security-settings.png"
        wait_for_main_window(program, shot)
        before = screenshot(shot)
        assert security_container_probes(before), "the tab row shows before the button is pressed"
        # WM_COMMAND of the "Security Settings" button (1097).
        wine("AppMessagePoster.exe", "Zentavo", "273", "1097", "0")
        for _ in range(20):
            time.sleep(1)
            wrong = security_container_probes(screenshot(shot))
            if not wrong:
                break
        assert not wrong, wrong
        # Pulling the stick ends the program with its clean-up (no RunOnce
        # value left for the next check).
        wine("hostsim_device.exe", "unplug", windows_path(tree), "ZSECU01")
        assert wait_until(lambda: program.poll() is not None, 60), "still running after the stick went"
        assert runonce_value() is None


def page_button_labels(screen):
    """The label parts of the nine page buttons (right of their icons, in
    the column left of the page area) of the centred main window, as bytes,
    and how many of them hold text (dark pixels, or the grey of a disabled
    button's)."""
    left = (screen.width - 681) // 2 + 6
    top = (screen.height - 778) // 2 + 38 + 50
    labels, written = [], 0
    for button in range(9):
        y0 = top + button * 64
        rows = [screen.row(y, left + 56, left + 150) for y in range(y0 + 4, y0 + 60)]
        labels.append(b"".join(rows))
        dark = sum(1 for row in rows for i in range(0, len(row), 3) if sum(row[i:i + 3]) < 550)
        written += dark >= 20
    return labels, written


def language_row(device):
    """Settings row 4 (the language), from the host settings or the stick's."""
    section, key = settings_rows()[4]
    host = [p for p in (PREFIX / "drive_c" / "users").iterdir() if p.name != "Public"][0] / \
        "AppData" / "Roaming" / "Vrokmar" / "Zentavo" / "Zentavo.ini"
    for path in (host, device / "ZentavoSettings" / "computerIndependent.ini"):
        parser = configparser.ConfigParser(interpolation=None, strict=False)
        parser.optionxform = str
        try:
            parser.read_string(ini_text(path))
        except (OSError, configparser.Error):
            continue
        if parser.has_option(section, key):
            return parser.get(section, key)
    return None


@checks.case
def choosing_deutsch_or_francais_relabels_the_main_window_and_its_boxes():
    host_folder().mkdir(parents=True, exist_ok=True)
    libraries = [host_folder() / f"Lang{code}.dll" for code in ("DEU", "FRA")]
    for library in libraries:
        shutil.copy(BIN / library.name, library)
    with contextlib.ExitStack() as cleanup:
        cleanup.callback(lambda: [library.unlink(missing_ok=True) for library in libraries])
        program, tree, device = cleanup.enter_context(zentavo_on_stick("ZLANG01"))
        wait_for_main_window(program, SHOTS / "main-window-eng.png")
        english, _ = page_button_labels(screenshot(SHOTS / "main-window-eng.png"))
        shown = {}
        for name, code, row, shot in (("Deutsch", "DEU", "1", "main-window-deu.png"),
                                      ("Français", "FRA", "2", "main-window-fra.png"),
                                      ("Deutsch", "DEU", "1", "main-window-deu-again.png")):
            # The user's pick in the language combo (1002).
            wine("AppMessagePoster.exe", "Zentavo", "select", "1002", name)
            before = shown.get("FRA" if code == "DEU" else "DEU", english)

            def relabelled():
                labels, written = page_button_labels(screenshot(SHOTS / shot))
                # Outlook, Windows Mail and Desk-Bolt keep their names.
                changed = sum(a != b for a, b in zip(labels, before))
                return written == 9 and changed >= 5, labels
            assert wait_until(lambda: relabelled()[0], 40, pause=1), \
                f"{name}: the page buttons were not relabelled with text"
            labels = relabelled()[1]
            if code in shown:
                # The same language draws the same labels again.
                assert labels == shown[code], f"{name} again: other labels than the first time"
            shown[code] = labels
            assert language_row(device) == row, (name, language_row(device))
        # The program's message boxes follow: Exit with the stick present
        # says "Zentavo logout!" (277) in German now.
        wine("AppMessagePoster.exe", "Zentavo", "273", "1279", "0")
        assert wait_until(lambda: shown_windows("Zentavo abgemeldet!"), 60, pause=1), "no German logout box"
        x, y, width, height = shown_windows("Zentavo abgemeldet!")[0]
        box = screenshot(SHOTS / "messagebox-screen-deu.png")
        box.save_cut(SHOTS / "messagebox-deu.png", x, y, x + width, y + height)
        dark = sum(1 for yy in range(y + 40, y + height - 40) for xx in range(x + 10, x + width - 10)
                   if sum(box.pixel(xx, yy)) < 300)
        assert dark > 200, f"the box shows no text: {dark} dark pixels"
        assert not shown_windows("Zentavo logout!")
        wine("AppMessagePoster.exe", "Zentavo abgemeldet!", "273", "53250", "0")
        assert wait_until(lambda: program.poll() is not None, 60), "Exit did not end the program"


def device_row(device, row):
    """A row of the stick's computer-independent settings file, or None."""
    path = device / "ZentavoSettings" / "computerIndependent.ini"
    parser = configparser.ConfigParser(interpolation=None, strict=False)
    parser.optionxform = str
    try:
        parser.read_string(ini_text(path))
    except (OSError, configparser.Error):
        return None
    section, key = settings_rows()[row]
    return parser.get(section, key, fallback=None)


@checks.case
def missed_schedule_is_announced_and_sync_all_starts_by_itself():
    # Periodic Sync All every minute since 2026, no area ticked, and a next
    # time stored by an earlier run that has passed.
    rows = settings_rows()
    values = {19: "1", 20: "1", 21: "0", 22: "0", 23: "0", 24: "0", 25: "1767225600", 26: "1", 27: "1700000000"}
    sections = {}
    for row, value in values.items():
        section, key = rows[row]
        sections.setdefault(section, []).append(f"{key}={value}")
    settings = "".join(f"[{name}]\n" + "\n".join(lines) + "\n" for name, lines in sections.items())
    # The texts of the boxes: the host copy reads the language library from
    # its working folder.
    host_folder().mkdir(parents=True, exist_ok=True)
    shutil.copy(BIN / "LangENG.dll", host_folder() / "LangENG.dll")
    with zentavo_on_stick("ZSCHED01", settings) as (program, tree, device):
        # The warning comes while the main window is being built.
        warned = wait_until(lambda: shown_windows("Attention!"), 150)
        screenshot(SHOTS / "sync-all-missed.png")
        assert warned, "no missed-schedule warning"
        wine("AppMessagePoster.exe", "Attention!", "273", "53250", "0")
        wait_for_main_window(program, SHOTS / "sync-all-main.png")
        assert device_row(device, 26) == "1", "the warning turned itself off"
        # The page stored the next run, at most a minute away.
        assert wait_until(lambda: device_row(device, 27) not in (None, "1700000000"), 30)
        first = int(device_row(device, 27))
        assert time.time() - 5 < first <= time.time() + 65, (first, time.time())
        # Once it has passed, Sync All starts (timer 100, every 10 s): with
        # no area ticked it says so in a box (no caption) and asks the page
        # for the next time only when that box is closed.
        time.sleep(max(0, first - time.time()) + 11)
        assert device_row(device, 27) == str(first), "the next time moved while Sync All's box should be up"
        screenshot(SHOTS / "sync-all-due.png")

        def box_closed_and_next_time_stored():
            wine("AppMessagePoster.exe", "", "273", "53250", "0", check=False)
            return int(device_row(device, 27) or 0) >= first + 60
        # Generous: Sync All runs on a 10 s timer and each poke starts a Wine
        # process, both slow on a loaded machine.
        assert wait_until(box_closed_and_next_time_stored, 180, pause=2), device_row(device, 27)
        # Sync All showed the "Sync All" Settings page.
        time.sleep(1)
        screenshot(SHOTS / "sync-all-settings.png")
        wine("hostsim_device.exe", "unplug", windows_path(tree), "ZSCHED01")
        assert wait_until(lambda: program.poll() is not None, 60), "still running after the stick went"


# The main window's labels: control id -> string number (None: the Outlook
# button's fixed text). The mail button says Windows Mail from Vista on,
# which Wine reports.
MAIN_LABELS = {1028: 647, 1125: None, 1121: 688, 1122: 405, 1127: 726, 1097: 9, 1158: 500, 1123: 16, 1160: 65,
               1282: 703, 1279: 2}
# The Settings page's three tabs.
SETTINGS_TABS = {1393: 501, 1396: 512, 1398: 108}
# Where a button's text starts: past its icon (offset 4, the icon, the gap),
# 0 for a centred text. The page buttons: 4 + 32 + 3.
TEXT_AT = {1282: 4 + 16 + 5, 1279: 0, 1393: 0, 1396: 0, 1398: 0}
NEW_LANGUAGES = (("Italiano", "ITA"), ("Español", "ESP"), ("Português", "PTG"), ("Nederlands", "NED"),
                 ("Polski", "POL"), ("Română", "ROM"), ("Dansk", "DAN"), ("Česky", "CZ"))


def library_texts(code):
    """String number -> text of resources/lang/Lang<code>.rc as the program
    shows it ("" and && written once, \n kept as written)."""
    text = (ROOT / "resources" / "lang" / f"Lang{code}.rc").read_text(encoding="utf-8")
    return {int(n): t.replace('""', '"').replace("&&", "&")
            for n, t in re.findall(r'^\s*(\d+),\s+"((?:[^"]|"")*)"\s*$', text, re.M)}


def shown_labels(code, numbers):
    texts = library_texts(code)
    return {control: texts[n] if n else "Microsoft\\nOutlook" for control, n in numbers.items()}


def label_widths(labels):
    """LabelWidths over the main window: control id -> (enabled, screen
    rectangle, GetTextExtentPoint32W of each line, columns each line covers
    drawn alone, the text)."""
    with tempfile.TemporaryDirectory() as tmp:
        request, answer = pathlib.Path(tmp) / "labels.txt", pathlib.Path(tmp) / "widths.txt"
        request.write_text("".join(f"{control}\t{text}\n" for control, text in labels.items()), encoding="utf-8")
        wine("LabelWidths.exe", "Zentavo", windows_path(request), windows_path(answer))
        rows = {}
        for line in answer.read_text(encoding="utf-8").splitlines():
            control, enabled, rect, extents, inks = line.split("\t")
            rows[int(control)] = (enabled == "1", tuple(map(int, rect.split())), list(map(int, extents.split())),
                                  list(map(int, inks.split())), labels[int(control)])
        return rows


def label_faults(screen, rows):
    """What is wrong with the labels on the screen: a line wider than its
    button's room (the button would break it), or drawn text that is not
    each line of the label once, whole, inside the button (wrapped, cut at
    the edge, another text)."""
    wrong = []
    for control, (enabled, (left, top, right, bottom), extents, inks, text) in rows.items():
        start = TEXT_AT.get(control, 4 + 32 + 3)
        room = right - left - (start or 4)
        about = f"{control} {text!r} (lines {extents} px wide, room {room})"
        if max(extents) > room:
            wrong.append(f"{about}: does not fit")
        if not enabled:
            continue
        x0 = left + start - 3 if start else left + 3
        ink = [(x, y) for y in range(top + 4, bottom - 4) for x in range(x0, right - 4)
               if max(screen.pixel(x, y)) < 170]
        if not ink:
            wrong.append(f"{about}: no text drawn")
            continue
        xs, ys = [x for x, _ in ink], [y for _, y in ink]
        drawn = max(xs) - min(xs) + 1
        if abs(drawn - max(inks)) > 1:
            wrong.append(f"{about}: drawn {drawn} px wide, the label alone {max(inks)}")
        if max(xs) >= right - 5:
            wrong.append(f"{about}: reaches the right edge")
        if max(ys) - min(ys) + 1 > 16 * len(extents):
            wrong.append(f"{about}: drawn on more lines than its own")
    return wrong


def labels_until_right(labels, shot, limit=40):
    """Screenshots until the labels are drawn as they should; the faults of
    the last try."""
    wrong = ["nothing checked"]

    def right():
        nonlocal wrong
        rows = label_widths(labels)
        wrong = label_faults(screenshot(shot), rows)
        return not wrong
    wait_until(right, limit, pause=1)
    return wrong


@checks.case
def each_new_language_relabels_the_main_window_and_its_texts_fit():
    host_folder().mkdir(parents=True, exist_ok=True)
    libraries = [host_folder() / f"Lang{code}.dll" for _, code in NEW_LANGUAGES]
    for library in libraries:
        shutil.copy(BIN / library.name, library)
    with contextlib.ExitStack() as cleanup:
        cleanup.callback(lambda: [library.unlink(missing_ok=True) for library in libraries])
        program, tree, device = cleanup.enter_context(zentavo_on_stick("ZLANG08"))
        wait_for_main_window(program, SHOTS / "main-window-languages.png")
        for name, code in NEW_LANGUAGES:
            # The user's pick in the language combo (1002).
            wine("AppMessagePoster.exe", "Zentavo", "select", "1002", name)
            shot = SHOTS / f"main-window-{code.lower()}.png"
            wrong = labels_until_right(shown_labels(code, MAIN_LABELS), shot)
            assert not wrong, f"{name}:\n" + "\n".join(wrong)
        # The probe sees a text that is not the one drawn: Czech is shown,
        # the English labels do not match it.
        assert label_faults(screenshot(shot), label_widths(shown_labels("ENG", MAIN_LABELS)))
        # A page follows: the Settings page's tabs in Czech, each whole.
        wine("AppMessagePoster.exe", "Zentavo", "273", "1158", "0")
        wrong = labels_until_right(shown_labels("CZ", SETTINGS_TABS), SHOTS / "settings-page-cz.png")
        assert not wrong, "\n".join(wrong)
        # And the program's message boxes: Exit with the stick present says
        # "Zentavo logout!" (277) in Czech.
        title = library_texts("CZ")[277]
        wine("AppMessagePoster.exe", "Zentavo", "273", "1279", "0")
        assert wait_until(lambda: shown_windows(title), 60, pause=1), f"no Czech logout box {title!r}"
        x, y, width, height = shown_windows(title)[0]
        box = screenshot(SHOTS / "messagebox-screen-cz.png")
        box.save_cut(SHOTS / "messagebox-cz.png", x, y, x + width, y + height)
        dark = sum(1 for yy in range(y + 40, y + height - 40) for xx in range(x + 10, x + width - 10)
                   if sum(box.pixel(xx, yy)) < 300)
        assert dark > 200, f"the box shows no text: {dark} dark pixels"
        assert not shown_windows("Zentavo logout!")
        wine("AppMessagePoster.exe", title, "273", "53250", "0")
        assert wait_until(lambda: program.poll() is not None, 60), "Exit did not end the program"


checks.run()
