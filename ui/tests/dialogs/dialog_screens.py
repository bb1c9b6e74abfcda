"""Screenshots of the control kit's dialogs, taken from the X screen while
ui_dialog_tests holds them up: a message box with picture, banner, check box
and three buttons, and the progress dialog with Cancel and both bars. The
pictures go to build/screenshots/; the checks read the X server's own image
of the screen and compare it with what the dialogs should show."""
import pathlib
import subprocess
import tempfile
import time

from checks import BUILD, Checks, progress_bar_wrong, read_bmp, screenshot, wait_for_file, windows_path, wine_process

checks = Checks("ui_dialog_screens")
SHOTS = BUILD / "screenshots"
SKIN = BUILD / "resources" / "skin" / "images"


def shoot(name):
    return screenshot(SHOTS / f"{name}.png").pixel


def rects(path):
    result = {}
    for line in path.read_text().split("\n"):
        if line.strip():
            key, *values = line.split()
            result[key] = list(map(int, values))
    return result


def wait_for(path, proc):
    wait_for_file(path, proc)
    time.sleep(0.3)


@checks.case
def message_box_and_progress_dialog_on_screen():
    work = pathlib.Path(tempfile.mkdtemp(prefix="zentavo-screens-"))
    proc = wine_process("ui_dialog_tests.exe", "--gtest_filter=Screens.*",
                        env={"ZENTAVO_SCREEN_DIR": windows_path(work)}, stdout=subprocess.PIPE,
                        stderr=subprocess.STDOUT, text=True)
    try:
        wait_for(work / "box.txt", proc)
        screen = shoot("message_box")
        box = rects(work / "box.txt")
        left, top, right, bottom = box["window"]
        assert right - left >= 425, box
        colours = {screen(x, y) for x in range(left, right, 3) for y in range(top, bottom, 3)}
        assert len(colours) > 20, f"the box looks empty: {len(colours)} colours in {box}"
        # The warning picture (330) sits 20 pixels into the client area, as drawn in the skin.
        width, height, picture = read_bmp(SKIN / "330.bmp")
        cx, cy = box["client"][0] + 20, None
        for y in range(box["client"][1], box["client"][3] - height):
            if all(screen(cx + x, y + h // 2) == picture(x, h // 2) for x in range(width) for h in [height]):
                cy = y
                break
        assert cy is not None, "the warning picture is not at its place"
        (work / "box.go").write_text("")

        wait_for(work / "progress.txt", proc)
        screen = shoot("progress_dialog")
        shown = rects(work / "progress.txt")
        wl, wt, wr, wb = shown["window"]
        assert (wr - wl, wb - wt) == (357, 152), shown
        assert shown["sub"][1] < shown["main"][1], "the second bar sits above the main bar"
        # Each bar: the part left of the position from the filled image (241),
        # taken from its right end, the rest from the empty image (246).
        for name, filled in (("main", 0.6), ("sub", 0.3)):
            wrong = progress_bar_wrong(screen, shown[name], filled)
            assert not wrong, (name, wrong)
        (work / "progress.go").write_text("")
        out, _ = proc.communicate(timeout=120)
        assert proc.returncode == 0, out
    finally:
        if proc.poll() is None:
            proc.kill()


checks.run()
