"""Shared by the mail and Outlook pages' screen checks: runs a test
program's screens test, which shows each sub-page in turn and hands over
through files, and checks that each sub-page's frame shows more than one
colour where its list or tree stands (or where the handshake's "probe"
line says). The pictures stay in build/screenshots/<prefix>_<page>.png."""
import pathlib
import subprocess
import tempfile

from checks import BUILD, odd_pixels, screenshot_until, wait_for_file, windows_path, wine_process

SHOTS = BUILD / "screenshots"


def list_area_wrong(name, screen, window, probe=None):
    """The list or tree of every sub-page: below the tab row (frame at 51),
    32..253 across and 41..293 down in the sub-page; a handshake may name
    its own rectangle ("probe", on screen)."""
    x, y = window[0], window[1]
    area = tuple(probe or (x + 40, y + 51 + 60, x + 250, y + 51 + 200))
    return [] if odd_pixels(screen, area) >= 30 else [f"{name}: nothing drawn at {area}"]


def check_sub_pages(prefix, program, test_filter, shot_variable, pages, checks=None):
    """checks: page name -> wrong_in(name, screen, window, probe) for
    windows that are no sub-page; the others get list_area_wrong."""
    checks = checks or {}
    work = pathlib.Path(tempfile.mkdtemp(prefix=f"zentavo-{prefix}-"))
    ready = work / "shot"
    proc = wine_process(program, f"--gtest_filter={test_filter}", env={shot_variable: windows_path(ready)},
                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    SHOTS.mkdir(parents=True, exist_ok=True)
    try:
        for name in pages:
            handshake = pathlib.Path(f"{ready}.{name}")
            text = wait_for_file(handshake, proc, complete=lambda t: t.endswith("end\n"))
            lines = {line.split(" ", 1)[0]: list(map(int, line.split()[1:])) for line in text.splitlines()[:-1]}
            # A window's frame may stand a pixel off the screen.
            window = [max(0, v) for v in lines["window"]]
            check = checks.get(name, list_area_wrong)

            def wrong_in(screen, check=check, name=name, window=window, probe=lines.get("probe")):
                return check(name, screen, window, probe)
            screen, wrong = screenshot_until(SHOTS / f"{prefix}_{name}-screen.png", wrong_in, 10)
            pathlib.Path(f"{handshake}.done").write_text("done")
            assert screen is not None and not wrong, wrong
            screen.save_cut(SHOTS / f"{prefix}_{name}.png", *window)
    finally:
        for name in pages:
            pathlib.Path(f"{ready}.{name}.done").write_text("done")
        output, _ = proc.communicate(timeout=180)
    assert proc.returncode == 0 and "[  PASSED  ] 1 test" in output, output
