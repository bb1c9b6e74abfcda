"""The three sub-pages of the Portable Windows Mail page on screen, on the
scene of wmpages_tests' screens test (the prefix's Windows Mail data, one
backup): each sub-page's frame shows more than one colour where its list
or tree stands. The pictures stay in build/screenshots/wmpages_<page>.png."""
import pathlib
import subprocess
import tempfile

from checks import BUILD, Checks, odd_pixels, screenshot_until, wait_for_file, windows_path, wine_process

checks = Checks("wmpages_checks")
SHOTS = BUILD / "screenshots"
PAGES = ("create", "view", "manage")


@checks.case
def three_sub_pages_are_drawn():
    work = pathlib.Path(tempfile.mkdtemp(prefix="zentavo-wmpages-"))
    ready = work / "shot"
    proc = wine_process("wmpages_tests.exe", "--gtest_filter=WinMailPagesTest.ScreensOfTheThreeSubPages",
                        env={"ZENTAVO_WMPAGES_SHOT": windows_path(ready)},
                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    SHOTS.mkdir(parents=True, exist_ok=True)
    try:
        for name in PAGES:
            handshake = pathlib.Path(f"{ready}.{name}")
            text = wait_for_file(handshake, proc, complete=lambda t: t.endswith("end\n"))
            window = list(map(int, text.splitlines()[0].split(" ", 1)[1].split()))
            x, y = window[0], window[1]
            # The list or tree of every sub-page: below the tab row (frame
            # at 51), 32..253 across and 41..293 down in the sub-page.
            area = (x + 40, y + 51 + 60, x + 250, y + 51 + 200)

            def wrong_in(screen, area=area):
                return [] if odd_pixels(screen, area) >= 30 else [f"{name}: the list area is blank"]
            screen, wrong = screenshot_until(SHOTS / f"wmpages_{name}-screen.png", wrong_in, 10)
            pathlib.Path(f"{handshake}.done").write_text("done")
            assert screen is not None and not wrong, wrong
            screen.save_cut(SHOTS / f"wmpages_{name}.png", *window)
    finally:
        for name in PAGES:
            pathlib.Path(f"{ready}.{name}.done").write_text("done")
        output, _ = proc.communicate(timeout=180)
    assert proc.returncode == 0 and "[  PASSED  ] 1 test" in output, output


checks.run()
