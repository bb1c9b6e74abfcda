"""The General Settings page's hot key from the X keyboard: app_tests
(GeneralPageTest.DISABLED_HotKeyFromTheKeyboard) shows the main window on
its Settings page and reports; xdotool presses Ctrl+F11 while the launcher's
settings file, written here, says OneTouchSync=1, then after it says 0 and
the page was activated again."""
import pathlib
import shutil
import subprocess
import tempfile

from checks import BIN, BUILD, Checks, run, screenshot_until, wait_until, wine_process, windows_path

checks = Checks("general_settings_checks")
WORK = pathlib.Path(tempfile.mkdtemp(prefix="zentavo-general-settings-"))
APPDATA = WORK / "appdata"
REPORT = WORK / "report.txt"
COMMAND = WORK / "command.txt"


def write_one_touch_sync(value):
    APPDATA.mkdir(exist_ok=True)
    (APPDATA / "ZentavoLaunch.ini").write_text(f"[Service]\r\nOneTouchSync={value}\r\n", encoding="ascii",
                                               newline="")


def report():
    try:
        lines = REPORT.read_text(encoding="ascii").splitlines()
    except OSError:
        return {}
    return {line.split(" ", 1)[0]: line.split(" ", 1)[1] for line in lines if " " in line}


def numbers(text):
    return [int(v) for v in text.split()]


def wrong_on_screen(screen, lines):
    """What the screen does not show of the report's probe lines: a tab's
    rectangle (tabN left top right bottom r g b) must hold its text colour
    and face pixels unlike the screen's black; a box point (nameN/valueN x y
    r g b) shows its box colour, a rounded corner (...cornerN) does not."""
    wrong = []
    for key, value in sorted(lines.items()):
        if key.startswith("tab"):
            left, top, right, bottom, *rgb = numbers(value)
            seen = {screen.pixel(x, y) for y in range(top, bottom) for x in range(left, right)}
            if tuple(rgb) not in seen:
                wrong.append(f"{key}: no text in {tuple(rgb)}")
            if len(seen) < 3:
                wrong.append(f"{key}: no face drawn ({seen})")
        elif key.startswith(("name", "value")):
            x, y, *rgb = numbers(value)
            colour = screen.pixel(x, y)
            if "corner" in key and colour == tuple(rgb):
                wrong.append(f"{key} at {x},{y} is filled: {colour}")
            elif "corner" not in key and colour != tuple(rgb):
                wrong.append(f"{key} at {x},{y}: {colour} instead of {tuple(rgb)}")
    return wrong


def probed_screenshot(name, lines):
    """Screenshots the screen as build/screenshots/NAME until the probes
    hold (other tests' windows may cover ours for a moment)."""
    assert lines, "no probes reported"
    (BUILD / "screenshots").mkdir(parents=True, exist_ok=True)
    screen, wrong = screenshot_until(BUILD / "screenshots" / name, lambda screen: wrong_on_screen(screen, lines), 60)
    assert not wrong, wrong


def press_ctrl_f11(window):
    x, y, width, height = (int(v) for v in window.split())
    # Keys go to the window under the pointer (no window manager): the main
    # window's caption, where no control lies.
    run("xdotool", "mousemove", x + width // 2, y + 8)
    run("xdotool", "key", "ctrl+F11")


@checks.case
def ctrl_f11_runs_sync_all_only_while_one_touch_sync_is_on():
    write_one_touch_sync(1)
    settings = {"GENERAL_PAGE_APPDATA": windows_path(APPDATA), "GENERAL_PAGE_REPORT": windows_path(REPORT),
                "GENERAL_PAGE_COMMAND": windows_path(COMMAND)}
    proc = wine_process(BIN / "app_tests.exe", "--gtest_also_run_disabled_tests",
                        "--gtest_filter=GeneralPageTest.DISABLED_HotKeyFromTheKeyboard", env=settings,
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        assert wait_until(lambda: report().get("registered") == "1" or proc.poll() is not None, 180, 0.5), report()
        assert report().get("registered") == "1", report()
        tabs = {k: v for k, v in report().items() if k.startswith("tab")}
        assert len(tabs) == 3, report()
        probed_screenshot("general-settings.png", tabs)
        press_ctrl_f11(report()["window"])
        assert wait_until(lambda: report().get("runs") == "1", 60, 0.5), report()

        write_one_touch_sync(0)
        COMMAND.write_text("reactivate", encoding="ascii")
        assert wait_until(lambda: report().get("reactivated") == "1", 60, 0.5), report()
        assert report().get("registered") == "0", report()
        press_ctrl_f11(report()["window"])
        # A run would come within moments, as the first did; none may come.
        assert not wait_until(lambda: report().get("runs") != "1", 10, 0.5), report()
        # The Device Information page, for the eye and the help.
        COMMAND.write_text("device", encoding="ascii")
        assert wait_until(lambda: report().get("device") == "1", 60, 0.5), report()
        boxes = {k: v for k, v in report().items() if k.startswith(("tab", "name", "value"))}
        assert any(k.startswith("name") for k in boxes) and any(k.startswith("value") for k in boxes), boxes
        probed_screenshot("device-information.png", boxes)
        COMMAND.write_text("end", encoding="ascii")
        proc.wait(timeout=120)
        assert proc.returncode == 0
    finally:
        if proc.poll() is None:
            proc.kill()


try:
    checks.run()
finally:
    shutil.rmtree(WORK, ignore_errors=True)
