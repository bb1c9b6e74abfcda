"""The drive launcher as the main program leaves it on the PC: ZentavoLaunch.exe
with the maker's two libraries, IoctlSetup.exe and IoctlSvc.exe in a folder
of its own, and no settings file yet. objdump reads its imports; it does not
start without either library; a second one ends with 0. launcher_driver
sends it the main program's messages 1167 and 1168 and configparser reads the
settings file; hostsim_device plugs one stick with the two volumes M: and N:
(folders with a logging Zentavo.exe) in one arrival. Uninstall is checked
with Wine's reg and sc, the tray menu on screenshots."""
import configparser
import contextlib
import getpass
import pathlib
import shutil
import subprocess
import tempfile

from checks import (BIN, BUILD, PREFIX, Checks, described_tree, ini_text, kill_program, odd_pixels,
                    prefix_processes, run, screenshot, shown_windows, wait_until, windows_path, wine, wine_command,
                    wine_process)

checks = Checks("launcher_checks")
WORK = pathlib.Path(tempfile.mkdtemp(prefix="launcher-checks-"))
SETTINGS = PREFIX / "drive_c" / "users" / getpass.getuser() / "AppData" / "Roaming" / "Vrokmar" / "Zentavo" / \
    "ZentavoLaunch.ini"
RUN_KEY = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"
SERVICE = "PLFlash DeviceIoControl Service"
FILES = ("ZentavoLaunch.exe", "PL2571.dll", "PLX507.DLL", "IoctlSetup.exe", "IoctlSvc.exe")
SCREENSHOTS = BUILD / "screenshots"


def install_folder(name, leave_out=()):
    folder = WORK / name
    folder.mkdir()
    for file in FILES:
        if file not in leave_out:
            shutil.copyfile(BIN / file, folder / file)
    return folder


def driver(*args, check=True):
    result = wine("launcher_driver.exe", *args, check=False)
    assert not check or result.returncode == 0, (args, result.returncode, result.stdout, result.stderr)
    return result


def launcher_window():
    return driver("window", check=False).returncode == 0


def settings():
    parser = configparser.ConfigParser()
    if SETTINGS.exists():
        parser.read_string(ini_text(SETTINGS))
    return parser["Service"] if parser.has_section("Service") else {}


@contextlib.contextmanager
def launcher(folder, settings_text=None):
    """The launcher started from folder with the settings file given (none
    when None); the user's own settings file comes back afterwards."""
    saved = SETTINGS.read_bytes() if SETTINGS.exists() else None
    SETTINGS.unlink(missing_ok=True)
    if settings_text is not None:
        SETTINGS.parent.mkdir(parents=True, exist_ok=True)
        SETTINGS.write_text(settings_text.replace("\n", "\r\n"), encoding="ascii")
    proc = wine_process(folder / "ZentavoLaunch.exe", stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        assert wait_until(lambda: launcher_window() or proc.poll() is not None, 120, 0.5)
        assert proc.poll() is None, f"the launcher ended with {proc.returncode}"
        yield proc
    finally:
        if proc.poll() is None:
            driver("command", 32779, check=False)
            try:
                proc.wait(timeout=120)
            except subprocess.TimeoutExpired:
                kill_program(proc)
        SETTINGS.unlink(missing_ok=True)
        if saved is not None:
            SETTINGS.write_bytes(saved)


@checks.case
def both_maker_libraries_are_imported_and_needed():
    imports = run("x86_64-w64-mingw32-objdump", "-p", BIN / "ZentavoLaunch.exe").stdout
    for library, functions in (("PL2571.dll", ("PL2571EnumDevice", "PL2571CloseDevice")),
                               ("PLX507.DLL", ("X507EnumDevice", "X507CloseDevice"))):
        section = imports.split(f"DLL Name: {library}")[1].split("DLL Name:")[0]
        for function in functions:
            assert function in section, (library, function, section)
    for missing in ("PL2571.dll", "PLX507.DLL"):
        folder = install_folder(f"without-{missing}", leave_out=(missing,))
        result = wine(folder / "ZentavoLaunch.exe", check=False, timeout=120)
        assert result.returncode != 0, f"started without {missing}"
        assert not launcher_window()


@checks.case
def a_second_launcher_ends_with_0_and_the_first_stays():
    folder = install_folder("single")
    with launcher(folder) as first:
        assert wine(folder / "ZentavoLaunch.exe", check=False, timeout=120).returncode == 0
        assert first.poll() is None and launcher_window()


@checks.case
def messages_1167_and_1168_flip_autorun_and_switch_one_touch_sync_off():
    with launcher(install_folder("messages")):
        assert "AutoRun" not in settings()
        # 1167 flips, whatever wParam asks for.
        for wparam, expected in ((0, "1"), (1, "0"), (1, "1")):
            assert driver("send", 1167, wparam).stdout.strip() == "1"
            assert settings()["AutoRun"] == expected, (wparam, dict(settings()))
        # 1168 asked to switch one-touch sync on leaves it off.
        for wparam in (1, 0):
            assert driver("send", 1168, wparam).stdout.strip() == "1"
            assert settings()["OneTouchSync"] == "0"


def launched(folder):
    log = folder / "launched.txt"
    return [line.split("|") for line in log.read_text().splitlines()] if log.exists() else []


def no_program_running():
    return not prefix_processes(b"M:\\Zentavo.exe", b"N:\\Zentavo.exe", b"M:\\\\Zentavo.exe",
                                b"N:\\\\Zentavo.exe")


@checks.case
def one_arrival_of_two_volumes_starts_both_lower_letter_first_and_only_with_autorun():
    tree_text = ('device serial=LNCH0001 vid=0781 pid=5567 name="USB Mass Storage Device" present=no\n'
                 'disk vendor=Vrokmar product="Stick" serial=LNCH0001 number=9\n'
                 'volume letter=M type=2\nvolume letter=N type=2\n')
    with described_tree(tree_text, mapped=("M", "N")) as (tree, folders), \
            launcher(install_folder("arrivals")):
        for folder in folders.values():
            shutil.copyfile(BIN / "launcher-fixture" / "Zentavo.exe", folder / "Zentavo.exe")

        def plug(command):
            wine("hostsim_device.exe", command, windows_path(tree), "LNCH0001")

        # AutoRun missing from the settings file: nothing starts. The
        # broadcast is sent, so a start would already have happened.
        plug("plug")
        assert wait_until(no_program_running, 60)
        assert launched(folders["M"]) == [] and launched(folders["N"]) == []
        plug("unplug")

        assert driver("send", 1167, 0).stdout.strip() == "1"
        plug("plug")
        assert wait_until(lambda: launched(folders["M"]) and launched(folders["N"]), 120)
        assert wait_until(no_program_running, 60)
        (m,), (n,) = launched(folders["M"]), launched(folders["N"])
        assert m[:2] == ["M:\\", "M:\\Zentavo.exe"] and n[:2] == ["N:\\", "N:\\Zentavo.exe"], (m, n)
        assert int(m[2]) < int(n[2]), f"N: started first: {m} {n}"


def run_value():
    return wine_command("reg", "query", RUN_KEY, "/v", "ZentavoLaunch", check=False)


def service_state():
    query = wine_command("sc", "query", SERVICE, check=False)
    return None if query.returncode != 0 else ("RUNNING" if "RUNNING" in query.stdout else query.stdout)


@checks.case
def uninstall_removes_the_run_value_and_the_service_and_ends_the_launcher():
    folder = install_folder("uninstall")
    wine_command("reg", "add", RUN_KEY, "/v", "ZentavoLaunch", "/d", windows_path(folder / "ZentavoLaunch.exe"),
                 "/f")
    try:
        with launcher(folder, "[Service]\nAutoRun=1\nPLIoctlInstalled=1\n") as proc:
            assert wine(folder / "IoctlSetup.exe", "-i", check=False).returncode == 0
            assert service_state() == "RUNNING"
            driver("command", 32778)
            proc.wait(timeout=300)
            assert run_value().returncode != 0, run_value().stdout
            assert service_state() is None
            values = settings()
            assert (values["AutoRun"], values["OneTouchSync"], values["PLIoctlInstalled"]) == ("0", "0", "0"), \
                dict(values)
    finally:
        wine_command("reg", "delete", RUN_KEY, "/v", "ZentavoLaunch", "/f", check=False)
        if service_state() is not None:
            wine(folder / "IoctlSetup.exe", "-u", check=False)


@checks.case
def uninstall_without_run_value_still_ends_the_launcher():
    with launcher(install_folder("uninstall-again"), "[Service]\nAutoRun=1\n") as proc:
        assert run_value().returncode != 0
        driver("command", 32778)
        proc.wait(timeout=300)
        assert settings()["AutoRun"] == "0"


@checks.case
def a_failed_service_removal_keeps_the_installed_mark_and_still_ends_the_launcher():
    folder = install_folder("uninstall-no-installer", leave_out=("IoctlSetup.exe",))
    with launcher(folder, "[Service]\nAutoRun=1\nPLIoctlInstalled=1\n") as proc:
        driver("command", 32778)
        # The shell may first say in a box of its own that the file is missing.
        boxes = [driver("box").stdout.strip()]
        if boxes[0] != "Error|Failed to install IoctlSvc.":
            boxes.append(driver("box").stdout.strip())
        assert boxes[-1] == "Error|Failed to install IoctlSvc.", boxes
        proc.wait(timeout=300)
        assert settings()["PLIoctlInstalled"] == "1"
        assert settings()["AutoRun"] == "0"


def tray_icon_area():
    """The lower half of Wine's system tray window (its icons), or None while
    Wine shows no tray window."""
    shown = shown_windows("Wine System Tray")
    if not shown:
        return None
    x, y, width, height = shown[0]
    return (x + 2, y + height // 2 + 2, x + width - 2, y + height - 2)


@checks.case
def the_icon_sits_in_the_tray_until_exit():
    SCREENSHOTS.mkdir(parents=True, exist_ok=True)
    png = SCREENSHOTS / "launcher-tray.png"
    with launcher(install_folder("tray")) as proc:
        assert wait_until(lambda: tray_icon_area() is not None and
                          odd_pixels(screenshot(png), tray_icon_area()) > 20, 60, 0.5), "no icon in the tray"
        driver("command", 32779)
        proc.wait(timeout=120)
        after = SCREENSHOTS / "launcher-tray-after-exit.png"
        assert wait_until(lambda: tray_icon_area() is None or odd_pixels(screenshot(after), tray_icon_area()) == 0,
                          60, 0.5), "the icon stayed in the tray"


def menu_windows():
    found = run("xdotool", "search", "--onlyvisible", "--classname", "^zentavolaunch.exe$", check=False).stdout
    return found.split()


@checks.case
def tray_menu_opens_on_presses_and_the_context_key_not_on_releases():
    SCREENSHOTS.mkdir(parents=True, exist_ok=True)
    with launcher(install_folder("menu")):
        # Away from the top left, where a window of an earlier test on this
        # display can still stand.
        cursor = (1000, 800)
        run("xdotool", "mousemove", *cursor)
        # The menu hangs above the cursor, its left edge at it.
        area = (cursor[0] + 2, cursor[1] - 60, cursor[0] + 60, cursor[1] - 2)
        assert odd_pixels(screenshot(SCREENSHOTS / "launcher-no-menu.png"), area) == 0
        opening = {"WM_LBUTTONDOWN": 0x201, "WM_LBUTTONDBLCLK": 0x203, "WM_RBUTTONDOWN": 0x204,
                   "WM_RBUTTONDBLCLK": 0x206, "WM_CONTEXTMENU": 0x7B}
        for name, mouse in opening.items():
            driver("post", 1166, 0, mouse)
            assert wait_until(lambda: menu_windows(), 60, 0.2), f"no menu on {name}"
            shot = screenshot(SCREENSHOTS / f"launcher-menu-{name}.png")
            assert odd_pixels(shot, area) > 50, f"the menu of {name} is not drawn above the cursor"
            run("xdotool", "mousemove", 900, 700, "click", "1")
            assert wait_until(lambda: not menu_windows(), 60, 0.2), f"the menu of {name} stayed"
            run("xdotool", "mousemove", *cursor)
        for name, mouse in (("WM_LBUTTONUP", 0x202), ("WM_RBUTTONUP", 0x205)):
            # Sent: a menu would keep the launcher from answering.
            assert driver("send", 1166, 0, mouse).stdout.strip() == "1", name
            assert not menu_windows(), f"a menu opened on {name}"


checks.run()
