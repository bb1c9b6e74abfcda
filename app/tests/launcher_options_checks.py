"""The launcher installation and the launcher options dialog as the program
runs them (app_tests, LauncherRun.DISABLED_Step, one step per run, with the
message boxes answered and reported): md5sum compares the installed files,
Wine's reg reads the Run value, configparser the launcher's settings file,
launcher_driver finds and ends the launcher window, xdotool clicks the
dialog and a screenshot shows it. Every launcher started is ended."""
import configparser
import getpass
import hashlib
import os
import pathlib
import shutil
import subprocess
import tempfile

from checks import (BIN, BUILD, Checks, ini_text, launcher_settings_file, prefix_processes, run, screenshot,
                    shown_windows, wait_until, wine, wine_command, wine_process, windows_path)

checks = Checks("launcher_options_checks")
WORK = pathlib.Path(tempfile.mkdtemp(prefix="zentavo-launcher-options-"))
FILES = ("ZentavoLaunch.exe", "PL2571.dll", "PLX507.DLL", "IoctlSetup.exe", "IoctlSvc.exe")
SETTINGS = launcher_settings_file()
INSTALLED = SETTINGS.parent
RUN_KEY = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"
SHOTS = BUILD / "screenshots"
# The installed launcher as the program names it.
LAUNCHER = f"C:\\users\\{getpass.getuser()}\\AppData\\Roaming\\Vrokmar\\Zentavo\\ZentavoLaunch.exe"
HOST_TIME = 1875000001  # 2029-06-01 09:20:01 UTC
BOXES = {"522": "Autorun is activated.", "523": "Autorun is deactivated.",
         "526": "One Touch Sync is activated.", "527": "One Touch Sync is deactivated."}


def host_folder(name, leave_out=()):
    folder = WORK / name
    folder.mkdir(exist_ok=True)
    for file in FILES:
        if file not in leave_out:
            shutil.copy2(BIN / file, folder / file)
            # An odd second: the installed copy carries it cut to the even
            # second below, which must not count as older.
            os.utime(folder / file, (HOST_TIME, HOST_TIME))
    return folder


HOST = host_folder("host")


def md5(path):
    return hashlib.md5(pathlib.Path(path).read_bytes()).hexdigest()


def settings_for(step, host, report):
    return {"LAUNCHER_STEP": step, "LAUNCHER_HOST": windows_path(host), "LAUNCHER_REPORT": windows_path(report)}


def step(name, host=HOST):
    """Runs one step; its report lines (boxes, then "result N")."""
    report = WORK / "report.txt"
    report.unlink(missing_ok=True)
    os.environ.update(settings_for(name, host, report))
    try:
        wine("app_tests.exe", "--gtest_also_run_disabled_tests", "--gtest_filter=LauncherRun.DISABLED_Step")
    finally:
        for key in ("LAUNCHER_STEP", "LAUNCHER_HOST", "LAUNCHER_REPORT"):
            os.environ.pop(key, None)
    return report.read_text(encoding="utf-8").splitlines()


def launcher_running():
    return wine("launcher_driver.exe", "window", check=False).returncode == 0


def launcher_pids():
    return sorted(pid for pid, line in prefix_processes(b"ZentavoLaunch.exe") if "launcher_driver" not in line)


def end_launcher():
    if launcher_running():
        wine("launcher_driver.exe", "command", "32779", check=False)
    assert wait_until(lambda: not launcher_pids(), 120, 0.5), launcher_pids()


def service():
    parser = configparser.ConfigParser()
    parser.optionxform = str
    if SETTINGS.exists():
        parser.read_string(ini_text(SETTINGS))
    return parser["Service"] if parser.has_section("Service") else {}


def write_settings(**values):
    SETTINGS.parent.mkdir(parents=True, exist_ok=True)
    text = "[Service]\r\n" + "".join(f"{key}={value}\r\n" for key, value in values.items())
    SETTINGS.write_text(text, encoding="ascii", newline="")


def run_value(name):
    result = wine_command("reg", "query", RUN_KEY, "/v", name, check=False)
    return result.stdout if result.returncode == 0 else None


def fresh_host_state():
    end_launcher()
    shutil.rmtree(INSTALLED, ignore_errors=True)
    for name in ("ZentavoLaunch", "VelmLaunch"):
        wine_command("reg", "delete", RUN_KEY, "/v", name, "/f", check=False)


@checks.case
def missing_companion_copies_the_others_and_reports_529():
    fresh_host_state()
    host = host_folder("no-service", leave_out=("IoctlSvc.exe",))
    lines = step("install", host)
    target = LAUNCHER
    assert lines[-1] == "result 0", lines
    assert any(line.startswith("box Failed to install the service") and target.lower() in line.lower()
               for line in lines), lines
    assert sorted(p.name for p in INSTALLED.iterdir() if p.name in FILES) == \
        sorted(f for f in FILES if f != "IoctlSvc.exe")
    assert not launcher_pids() and run_value("ZentavoLaunch") is None


@checks.case
def install_copies_the_five_files_sets_a_quoted_run_value_and_starts_the_launcher():
    fresh_host_state()
    assert step("install") == ["result 1"]
    for file in FILES:
        assert md5(INSTALLED / file) == md5(HOST / file), file
    value = run_value("ZentavoLaunch")
    assert value and f'"{LAUNCHER}"'.lower() in value.lower(), value
    assert wait_until(launcher_running, 120, 0.5)


@checks.case
def update_replaces_only_an_older_installed_launcher():
    if not launcher_pids():
        step("install")
    assert wait_until(launcher_running, 120, 0.5)
    before = launcher_pids()
    installed_time = (INSTALLED / "ZentavoLaunch.exe").stat().st_mtime
    wine_command("reg", "add", RUN_KEY, "/v", "VelmLaunch", "/t", "REG_SZ", "/d", "old", "/f")

    assert step("update") == ["result 0"]
    assert set(before) <= set(launcher_pids()), (before, launcher_pids())
    assert (INSTALLED / "ZentavoLaunch.exe").stat().st_mtime == installed_time == HOST_TIME - 1
    assert run_value("VelmLaunch") is not None

    run("touch", "-d", "2030-01-01 12:00", HOST / "ZentavoLaunch.exe")
    assert step("update") == ["result 0"]
    assert (INSTALLED / "ZentavoLaunch.exe").stat().st_mtime == (HOST / "ZentavoLaunch.exe").stat().st_mtime
    assert run_value("VelmLaunch") is None
    assert wait_until(launcher_running, 120, 0.5)
    after = launcher_pids()
    assert after and not set(after) & set(before), (before, after)
    host_folder("host")


@checks.case
def autorun_ends_in_the_wanted_state_and_says_so():
    # The launcher only flips its option: the file's state decides whether
    # anything is sent, and the answer is the state read back.
    for held, wanted in ((0, 0), (0, 1), (1, 0), (1, 1)):
        end_launcher()
        write_settings(VerboseStart=0, AutoRun=held)
        lines = step(f"autorun {wanted}")
        assert service().get("AutoRun") == str(wanted), (held, wanted, dict(service()))
        assert lines == ["box " + BOXES["522" if wanted else "523"], "result 1"], (held, wanted, lines)
        assert bool(launcher_pids()) == (held != wanted), (held, wanted, "launcher started only to switch")
    end_launcher()


@checks.case
def a_switch_the_launcher_does_not_make_is_reported_as_failed():
    end_launcher()
    write_settings(AutoRun=1, OneTouchSync=0)
    step("install")
    assert wait_until(launcher_running, 120, 0.5)
    # The launcher holds AutoRun on; a file written behind its back says off.
    write_settings(AutoRun=0, OneTouchSync=0)
    assert step("autorun 1") == ["result 0"]
    assert service().get("AutoRun") == "0"
    # The launcher can only switch One Touch Sync off.
    assert step("onetouch 1") == ["result 0"]
    assert service().get("OneTouchSync") == "0"
    write_settings(AutoRun=0, OneTouchSync=1)
    assert step("onetouch 0") == ["box " + BOXES["527"], "result 1"]
    assert service().get("OneTouchSync") == "0"
    end_launcher()


def dialog_window():
    return next((w for w in shown_windows("Zentavo") if w[2:] == (512, 303)), None)


def click(window, x, y):
    run("xdotool", "mousemove", window[0] + x, window[1] + y, "click", "1")


@checks.case
def dialog_shows_without_verbose_start_and_the_box_keeps_it_away():
    fresh_host_state()
    write_settings(AutoRun=0)
    report = WORK / "dialog.txt"
    report.unlink(missing_ok=True)
    os.environ.update(settings_for("dialog", HOST, report))
    try:
        proc = wine_process(BIN / "app_tests.exe", "--gtest_also_run_disabled_tests",
                            "--gtest_filter=LauncherRun.DISABLED_Step",
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    finally:
        for key in ("LAUNCHER_STEP", "LAUNCHER_HOST", "LAUNCHER_REPORT"):
            os.environ.pop(key, None)
    try:
        assert wait_until(lambda: dialog_window() or proc.poll() is not None, 120, 0.5)
        window = dialog_window()
        assert window, f"no 512 x 303 dialog; {shown_windows('Zentavo')}"
        SHOTS.mkdir(parents=True, exist_ok=True)
        wait_until(lambda: False, 2, 0.5)  # let it draw
        screen = screenshot(SHOTS / "launcher-options.png")
        # Where the One Touch Sync group would begin: the dialog's plain background.
        row = screen.row(window[1] + 196, window[0] + 40, window[0] + 470)
        band = {row[i:i + 3] for i in range(0, len(row), 3)}
        assert len(band) == 1, f"something is drawn where the One Touch Sync group was: {band}"
        # Autorun: installs and starts the launcher, which switches it on.
        click(window, 362 + 54, 112 + 12)
        assert wait_until(lambda: service().get("AutoRun") == "1", 180, 0.5), dict(service())
        # "Do not show this dialog again.": written at once.
        click(window, 38 + 12, 221 + 10)
        assert wait_until(lambda: service().get("VerboseStart") == "0", 60, 0.5), dict(service())
        assert proc.poll() is None
        click(window, 201 + 54, 259 + 12)
        proc.wait(timeout=120)
    finally:
        if proc.poll() is None:
            proc.kill()
    lines = report.read_text(encoding="utf-8").splitlines()
    assert lines == ["box " + BOXES["522"], "result 1"], lines
    assert service().get("VerboseStart") == "0"
    # The next start: no dialog.
    assert step("dialog") == ["result 0"]
    end_launcher()


try:
    checks.run()
finally:
    # The prefix as it was found: a Run value left behind would start the
    # launcher at the next session of this prefix (Wine's boot runs it), and
    # the later tests there would meet a launcher they did not start.
    fresh_host_state()
    shutil.rmtree(WORK, ignore_errors=True)
