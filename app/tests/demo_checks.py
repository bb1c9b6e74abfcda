"""The suite on the demo drive E: as a user meets it, from a clean host:
the agreement on the first start, the relaunch from the host working folder,
the main window, a second start, the Exit button and a pulled stick."""
import configparser
import hashlib
import os
import pathlib
import re
import shutil
import subprocess
import time

from window_probes import main_window_probes, near
from checks import BIN, BUILD, PREFIX, ROOT, Checks, find_bitmap, ini_text, launcher_settings_file, prefix_processes, run, screenshot, \
    shown_windows, wait_until, wine, wine_command, windows_path

checks = Checks("demo_checks")
SHOTS = BUILD / "screenshots"
SKIN = BUILD / "resources" / "skin" / "images"
DEVICE = pathlib.Path(os.environ.get("ZENTAVO_DEVICE") or BUILD / "demo-device")
TREE = BUILD / "demo-device.tree"
RUNONCE_KEY = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce"
HOSTSIM_KEY = "HKCU\\Software\\Vrokmar\\Zentavo\\HostSim"
SERIAL = "ZDEMO0001"
session = {}
# Folders of the stick's data that the main window makes when it builds its pages.
DATA_FOLDERS = ("Personal Data/My Documents", "Personal Data/My Folders", "Personal Data/Outlook",
                "ZentavoSettings/My Documents", "ZentavoSettings/My Folders", "ZentavoSettings/Safe browsing")


def md5(path):
    return hashlib.md5(pathlib.Path(path).read_bytes()).hexdigest()


def user_folder():
    return [p for p in (PREFIX / "drive_c" / "users").iterdir() if p.name != "Public"][0]


def host_folder():
    return user_folder() / "Temp" / "Zentavo"


def settings_file():
    return user_folder() / "AppData" / "Roaming" / "Vrokmar" / "Zentavo" / "Zentavo.ini"


def runonce_set():
    return "Zentavo cleanup" in wine_command("reg", "query", RUNONCE_KEY, check=False).stdout


def only_the_program_is_left_for_the_next_logon():
    """After the clean-up of the host copy: of the host folder only the
    program that was running is left (Deskbolt.dll was unloaded and went),
    and the RunOnce value removes the folder, by its quoted path, at the
    next logon."""
    left = sorted(p.name for p in host_folder().iterdir()) if host_folder().exists() else []
    assert "Deskbolt.dll" not in left and not (host_folder() / "Temp").exists(), left
    if not left:
        return not runonce_set()
    assert left == ["Zentavo.exe"], left
    line = next((l for l in wine_command("reg", "query", RUNONCE_KEY, check=False).stdout.splitlines()
                 if "Zentavo cleanup" in l), "")
    return line.rstrip().endswith(f'rd /s /q "C:\\users\\{user_folder().name}\\Temp\\Zentavo"')


def zentavo_processes():
    """(pid, command line) of the Zentavo.exe processes of this prefix."""
    return prefix_processes(b"Zentavo.exe", b"-lE")


def stop_leftovers():
    for pid, _ in zentavo_processes():
        try:
            os.kill(pid, 9)
        except ProcessLookupError:
            pass


def start_from_e():
    """wine E:\\Zentavo.exe as the demo script starts it."""
    return subprocess.Popen([str(ROOT / "scripts" / "wine-run.sh"), "E:\\Zentavo.exe"], cwd=DEVICE,
                            env=dict(os.environ, ZENTAVO_BUILD=str(BUILD)),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def window_of(name):
    """(x, y, width, height) of the shown X window called name, or None."""
    return next((w for w in shown_windows(name) if w[2] > 100), None)


def main_window_shown(shot):
    try:
        return not main_window_probes(screenshot(shot))
    except AssertionError:  # a screen of greys only: nothing drawn yet
        return False


def launcher_options():
    return next((w for w in shown_windows("Zentavo") if w[2:] == (512, 303)), None)


def launcher_settings():
    config = configparser.ConfigParser()
    if launcher_settings_file().exists():
        config.read_string(ini_text(launcher_settings_file()))
    return config["Service"] if config.has_section("Service") else {}


def remove_empty_folders(folder):
    for sub in sorted(folder.rglob("*"), key=lambda p: len(p.parts), reverse=True):
        if sub.is_dir() and not any(sub.iterdir()):
            sub.rmdir()


def clean_host_state():
    stop_leftovers()
    for folder in ("Personal Data", "ZentavoSettings"):
        if (DEVICE / folder).is_dir():
            remove_empty_folders(DEVICE / folder)
    shutil.rmtree(host_folder(), ignore_errors=True)
    settings_file().unlink(missing_ok=True)
    launcher_settings_file().unlink(missing_ok=True)
    wine_command("reg", "add", RUNONCE_KEY, "/f")
    wine_command("reg", "delete", RUNONCE_KEY, "/v", "Zentavo cleanup", "/f", check=False)


@checks.case
def first_start_shows_the_agreement_then_the_main_window():
    clean_host_state()
    # What scripts/run-demo.sh does: the suite onto E:, the demo stick
    # described to the device tree and named in the registry.
    (DEVICE / "ZentavoSettings").mkdir(parents=True, exist_ok=True)
    shutil.copy(BIN / "Zentavo.exe", DEVICE / "Zentavo.exe")
    shutil.copy(ROOT / "scripts" / "demo-device.tree", TREE)
    wine_command("reg", "add", HOSTSIM_KEY, "/v", "DeviceTree", "/t", "REG_SZ", "/d", windows_path(TREE), "/f")
    session["device"] = start_from_e()

    # The agreement: white text pane, the Accept button below it.
    assert wait_until(lambda: window_of("Zentavo") is not None, 60, pause=0.5), "no agreement window"
    x, y, width, height = window_of("Zentavo")
    assert (width, height) == (519, 406), (width, height)
    screen = screenshot(SHOTS / "demo-agreement.png")
    text = screen.pixel(x + 11 + 400, y + 114 + 200)
    accept = screen.pixel(x + 144 + 10, y + 371 + 12)
    assert near(text, (255, 255, 255), 24), f"agreement text pane is {text}"
    assert not near(accept, (255, 255, 255), 8) and not near(accept, (0, 0, 0), 40), f"Accept is {accept}"
    run("xdotool", "mousemove", x + 144 + 54, y + 371 + 12, "click", "1")

    # The device's process relaunches the host copy with -lE and ends.
    assert wait_until(lambda: session["device"].poll() is not None, 60), "the process on E: did not end"
    # After the device checks: the launcher options; "Do not show this
    # dialog again." is written at once and keeps it away from later starts.
    assert wait_until(lambda: launcher_options() is not None, 120, pause=0.5), "no launcher options dialog"
    x, y, _, _ = launcher_options()
    run("xdotool", "mousemove", x + 38 + 12, y + 221 + 10, "click", "1")
    assert wait_until(lambda: launcher_settings().get("VerboseStart") == "0", 60, pause=0.5)
    run("xdotool", "mousemove", x + 201 + 54, y + 259 + 12, "click", "1")
    assert wait_until(lambda: main_window_shown(SHOTS / "demo.png"), 60, pause=1), \
        main_window_probes(screenshot(SHOTS / "demo.png"))
    config = configparser.ConfigParser()
    config.read_string(ini_text(settings_file()))
    assert config.get("Eula", "acceptedInVersions") == "3.0.3.0"


@checks.case
def host_copy_runs_from_the_host_working_folder():
    host = host_folder()
    assert md5(host / "Zentavo.exe") == md5(DEVICE / "Zentavo.exe")
    assert (host / "dependencies.zip").is_file() and (host / "LangENG.dll").is_file()
    process = configparser.ConfigParser()
    process.read_string(ini_text(host / "process.ini"))
    pid = process.getint("process", "pid")
    # The Windows pid of the running host copy, as Wine's wmic lists it.
    tasks = run(ROOT / "scripts" / "wine-run.sh", "wmic", "process", "get", "Name,ProcessId",
                text=False).stdout.decode("utf-16")
    listed = [int(m.group(1)) for m in re.finditer(r"^\W*Zentavo\.exe\s+(\d+)", tasks, re.M)]
    assert listed == [pid], (pid, tasks)
    assert any(line.rstrip().endswith("-lE") for _, line in zentavo_processes()), zentavo_processes()
    assert runonce_set()
    # The data folders the main window makes on the stick.
    missing = [f for f in DATA_FOLDERS if not (DEVICE / f).is_dir()]
    assert not missing, missing


@checks.case
def the_adapter_sees_the_described_stick_and_no_chooser_shows():
    # The light adapter's view of E: (what the start-up asked), from the
    # description the script wrote.
    seen = wine("zdevice-tool.exe", "list", "E").stdout
    assert f"serial={SERIAL} " in seen and " vid=0781 " in seen and seen.rstrip().endswith("letters=E"), seen
    # One stick: the start-up picked it without asking.
    assert not shown_windows("Select a Device to use"), shown_windows("Select a Device to use")


@checks.case
def second_start_ends_at_once():
    before = zentavo_processes()
    start = time.monotonic()
    second = start_from_e()
    assert wait_until(lambda: second.poll() is not None, 30), "the second start keeps running"
    assert time.monotonic() - start < 30
    assert {pid for pid, _ in zentavo_processes()} == {pid for pid, _ in before}
    assert main_window_shown(SHOTS / "demo-second.png"), "the running window is not in front"


@checks.case
def pulling_the_stick_ends_the_program_and_cleans_up():
    wine("hostsim_device.exe", "unplug", windows_path(TREE), SERIAL)
    try:
        assert wait_until(lambda: not zentavo_processes(), 30), zentavo_processes()
        assert wait_until(lambda: not (host_folder() / "process.ini").exists(), 10)
        assert not (host_folder() / "dependencies.zip").exists()
        assert only_the_program_is_left_for_the_next_logon()
    finally:
        wine("hostsim_device.exe", "plug", windows_path(TREE), SERIAL)


@checks.case
def plugged_back_it_starts_without_the_agreement():
    device = start_from_e()
    try:
        shot = SHOTS / "demo-again.png"
        assert wait_until(lambda: main_window_shown(shot), 60, pause=1), main_window_probes(screenshot(shot))
    finally:
        if device.poll() is None:
            device.kill()


HTML_EXTENSION_KEY = "HKLM\\Software\\Classes\\.htm"
HTML_OPEN_KEY = "HKLM\\Software\\Classes\\htmlfile\\shell\\open\\command"


def default_value(key):
    """The key's default text value as reg prints it, or None."""
    out = wine_command("reg", "query", key, "/ve", check=False).stdout
    return next((l.split("REG_SZ", 1)[1].strip() for l in out.splitlines() if "REG_SZ" in l), None)


def set_default_value(key, value):
    if value is None:
        wine_command("reg", "delete", key, "/f", check=False)
    else:
        wine_command("reg", "add", key, "/ve", "/t", "REG_SZ", "/d", value, "/f")


@checks.case
def help_button_opens_the_unpacked_english_page_in_the_registered_browser():
    # The registered browser is a stand-in that logs its arguments.
    browser = BUILD / "help-browser" / "browser.exe"
    browser.parent.mkdir(exist_ok=True)
    shutil.copy(BIN / "vault_argument_recorder.exe", browser)
    log = pathlib.Path(str(browser) + ".log")
    log.unlink(missing_ok=True)
    # .htm files open with the program that htmlfile names (the project's
    # prefix has no .htm association of its own).
    saved = {key: default_value(key) for key in (HTML_EXTENSION_KEY, HTML_OPEN_KEY)}
    set_default_value(HTML_EXTENSION_KEY, "htmlfile")
    set_default_value(HTML_OPEN_KEY, f'"{windows_path(browser)}" "%1"')
    try:
        window = window_of("Zentavo")
        assert window and window[2:] == (681, 778), window
        # "?", the second control on the bottom strip: 6 + 160 + 6, 39 wide.
        run("xdotool", "mousemove", window[0] + 172 + 19, window[1] + 778 - 18, "click", "1")
        assert wait_until(lambda: log.exists() and "arg " in log.read_text(encoding="utf-8-sig"), 60, pause=0.5), \
            "the browser was not started"
        args = [l[4:] for l in log.read_text(encoding="utf-8-sig").splitlines() if l.startswith("arg ")]
        page = f"C:\\users\\{user_folder().name}\\Temp\\Zentavo\\ZentavoENG.htm"
        assert [a.lower() for a in args] == [page.lower()], args
        # The page and its pictures are the ones the build carries, unpacked
        # beside the program.
        source = ROOT / "resources" / "app"
        assert md5(host_folder() / "ZentavoENG.htm") == md5(source / "ZentavoENG.htm")
        pictures = sorted(p.name for p in (source / "Images").glob("*.png"))
        assert pictures and sorted(p.name for p in (host_folder() / "Images").glob("*.png")) == pictures
        assert all(md5(host_folder() / "Images" / p) == md5(source / "Images" / p) for p in pictures)
    finally:
        wine_command("taskkill", "/f", "/im", "browser.exe", check=False)
        for key, value in saved.items():
            set_default_value(key, value)


@checks.case
def exit_shows_the_logout_message_and_ends_cleanly():
    window = window_of("Zentavo")
    assert window and window[2:] == (681, 778), window
    left, top = window[:2]
    # Exit, the fourth control on the bottom strip (36 high): 6 + 160 + 6 + 39 + 6 + 108 + 6.
    run("xdotool", "mousemove", left + 331 + 54, top + 778 - 18, "click", "1")
    assert wait_until(lambda: window_of("Zentavo logout!") is not None, 30, pause=0.5), "no message 217"
    # The box over the main window shows its banner as the skin draws it
    # (333, or 516 from Vista on).
    box = window_of("Zentavo logout!")
    rect = (box[0], box[1], box[0] + box[2], box[1] + box[3])

    def banner_shown():
        screen = screenshot(SHOTS / "demo-exit.png")
        return any(find_bitmap(screen, SKIN / f"{banner}.bmp", rect) for banner in (333, 516))
    assert wait_until(banner_shown, 10, pause=0.5), f"no logout banner inside the box at {rect}"
    run("xdotool", "key", "Return")
    assert wait_until(lambda: not zentavo_processes(), 30), zentavo_processes()
    assert wait_until(lambda: not (host_folder() / "process.ini").exists(), 10)
    assert only_the_program_is_left_for_the_next_logon()


@checks.case
def leave_a_clean_host():
    try:
        wine("hostsim_device.exe", "unplug", windows_path(TREE), SERIAL)
        wait_until(lambda: not zentavo_processes(), 30)
        wine("hostsim_device.exe", "plug", windows_path(TREE), SERIAL)
    finally:
        stop_leftovers()
        # What the next logon would remove.
        wine_command("reg", "delete", RUNONCE_KEY, "/v", "Zentavo cleanup", "/f", check=False)
        shutil.rmtree(host_folder(), ignore_errors=True)
        wine_command("reg", "delete", HOSTSIM_KEY, "/v", "DeviceTree", "/f", check=False)
        settings_file().unlink(missing_ok=True)


checks.run()
