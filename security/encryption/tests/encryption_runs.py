"""What the encryption folder's check scripts share: one test of
encryption_tests.exe run and finished, the legacy digest by iconv and
md5sum, and a page or prompt that a test holds on screen for a
screenshot."""
import pathlib
import subprocess
import tempfile

from checks import BUILD, run, screenshot, wait_for_file, windows_path, wine_process

SHOTS = BUILD / "screenshots"


def run_tests(test_filter, env, **kw):
    return wine_process("encryption_tests.exe", f"--gtest_filter={test_filter}", env=env,
                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kw)


def finish(proc):
    output, _ = proc.communicate(timeout=300)
    assert proc.returncode == 0, output
    assert "[  PASSED  ] 1 test" in output, output
    return output


def legacy_digest(password):
    """MD5 of the UTF-16LE code units, by iconv and md5sum."""
    out = run("bash", "-c", 'printf "%s" "$1" | iconv -f UTF-8 -t UTF-16LE | md5sum', "-", password).stdout
    return out.split()[0]


def held_on_screen(test_filter, ready, shot, size):
    """Runs the test that shows its window, writes "<ready>.txt" (the
    window's left top right bottom) and waits for "<ready>.go"; keeps the
    screen and the window's cut as build/screenshots/<shot>.png and returns
    the screen and the rectangle, whose size must be the given one. The
    window must not look empty."""
    SHOTS.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        proc = run_tests(test_filter, {"ZENTAVO_SCREEN_DIR": windows_path(tmp)})
        try:
            # The file may be seen before its numbers are written.
            rect = tuple(map(int, wait_for_file(tmp / f"{ready}.txt", proc,
                                                complete=lambda text: len(text.split()) == 4).split()))
            screen = screenshot(SHOTS / f"{shot}_screen.png")
            screen.save_cut(SHOTS / f"{shot}.png", *rect)
        finally:
            (tmp / f"{ready}.go").touch()
        finish(proc)
    left, top, right, bottom = rect
    assert (right - left, bottom - top) == size, rect
    colours = {screen.pixel(x, y) for x in range(left, right, 2) for y in range(top, bottom, 2)}
    assert len(colours) > 20, f"the window looks empty: {len(colours)} colours"
    return screen, rect
