"""The start-up's device checks over described device trees (hostsim) and
Zentavo.exe's main window on a stick: screenshot probes, the RunOnce value
while it runs, and the end when the stick is pulled."""
import configparser
import contextlib
import hashlib
import os
import pathlib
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
        assert wait_until(box_closed_and_next_time_stored, 60, pause=2), device_row(device, 27)
        # Sync All showed the "Sync All" Settings page.
        time.sleep(1)
        screenshot(SHOTS / "sync-all-settings.png")
        wine("hostsim_device.exe", "unplug", windows_path(tree), "ZSCHED01")
        assert wait_until(lambda: program.poll() is not None, 60), "still running after the stick went"


checks.run()
