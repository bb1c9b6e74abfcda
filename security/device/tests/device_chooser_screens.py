"""The device chooser with two described sticks on the X screen: E: (the
harness's demo device, whose type and size Windows answers) and K: (a
second folder mapped for this check). Checks the two rows are drawn with
text and the row under them is empty, keeps the picture in
build/screenshots/device_chooser.png, then unplugs both sticks with
hostsim_device and checks the dialog ends with IDCANCEL."""
import os
import pathlib
import subprocess
import tempfile
import time

from checks import PREFIX, BUILD, Checks, run, screenshot_until, wait_for_file, windows_path, wine, wine_process

checks = Checks("security_device_screens")
SHOTS = BUILD / "screenshots"
KEY = r"HKCU\Software\Vrokmar\Zentavo\HostSim"
REG = PREFIX / "drive_c" / "windows" / "system32" / "reg.exe"   # Wine's own reg

TREE = """# two sticks for the chooser
device serial=CH0001 vid=0781 pid=5567 name="USB Mass Storage Device" present=yes
disk class=disk vendor=SanDisk product="Cruzer Blade" serial=CH0001 number=1 name="SanDisk Cruzer Blade USB Device"
volume letter=E
device serial=CH0002 vid=090C pid=1000 name="USB Mass Storage Device" present=yes
disk class=disk vendor=Generic product="Flash Disk" serial=CH0002 number=2 name="Generic Flash Disk USB Device"
volume letter=K type=2
"""


def text_pixels(screen, rect):
    """How many pixels of the rectangle differ from its most common colour."""
    left, top, right, bottom = rect
    colours = {}
    for y in range(top + 2, bottom - 2):
        for x in range(left + 4, right - 4):
            c = screen.pixel(x, y)
            colours[c] = colours.get(c, 0) + 1
    if not colours:
        return 0
    return sum(colours.values()) - max(colours.values())


@checks.case
def chooser_lists_two_sticks_and_closes_when_both_leave():
    work = pathlib.Path(tempfile.mkdtemp(prefix="zentavo-chooser-"))
    stick = work / "stick2"
    stick.mkdir()
    tree = work / "tree.txt"
    tree.write_text(TREE)
    link = PREFIX / "dosdevices" / "k:"
    link.symlink_to(stick)
    wine(REG, "add", KEY, "/v", "DeviceTree", "/t", "REG_SZ", "/d", windows_path(tree), "/f")
    proc = wine_process("security_tests.exe", "--gtest_filter=Screens.*",
                        env={"ZENTAVO_SCREEN_DIR": windows_path(work)}, stdout=subprocess.PIPE,
                        stderr=subprocess.STDOUT, text=True)
    try:
        text = wait_for_file(work / "chooser.txt", proc, complete=lambda t: t.endswith("end\n"))
        lines = [line.split() for line in text.splitlines()[:-1]]
        window = list(map(int, lines[0][1:]))
        client = list(map(int, lines[1][1:]))
        caption = list(map(int, lines[2][1:]))
        assert lines[3] == ["button", "on"], lines[3]
        assert lines[4] == ["rows", "2"], lines[4]
        # One caption, the skin's, at the top of the window: no system title
        # bar stands above it (a thin frame at most).
        assert client[1] - window[1] <= 4, f"a system caption of {client[1] - window[1]} pixels above the skin's"
        assert caption[1] - window[1] < 12 and caption[3] > caption[1], (window, caption)
        # Every name fits its column whole ("USB Device", not "USB Devic").
        names = [list(map(int, l[1:])) for l in lines if l[0] == "name"]
        assert len(names) == 2 and all(column >= width + 12 for width, column in names), names
        rows = [list(map(int, l[1:])) for l in lines if l[0] == "row"]
        empty = [list(map(int, l[1:])) for l in lines if l[0] == "empty"][0]

        def wrong_in(screen):
            wrong = [f"row {i} shows no text" for i, r in enumerate(rows) if text_pixels(screen, r) < 20]
            # The skin's caption bar with its title: the window's top rows.
            if text_pixels(screen, caption) < 30:
                wrong.append(f"the caption bar at {caption} shows no title")
            if text_pixels(screen, empty) > 0:
                wrong.append("the row under the last one is not empty")
            return wrong
        SHOTS.mkdir(parents=True, exist_ok=True)
        screen, wrong = screenshot_until(work / "screen.png", wrong_in, 10)
        assert screen is not None and not wrong, wrong
        screen.save_cut(SHOTS / "device_chooser.png", *window)

        for serial in ("CH0001", "CH0002"):
            wine("hostsim_device.exe", "unplug", windows_path(tree), serial)
        proc.wait(timeout=60)
        output = proc.stdout.read()
        result = (work / "result.txt").read_text().strip() if (work / "result.txt").exists() else "nothing"
        assert result == "2", f"the chooser ended with {result}\n{output}"
        assert proc.returncode == 0, output
        assert tree.read_text().count("present=no") == 2
    finally:
        if proc.poll() is None:
            proc.kill()
        wine(REG, "delete", KEY, "/v", "DeviceTree", "/f", check=False)
        link.unlink()


checks.run()
