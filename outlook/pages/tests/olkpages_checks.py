"""The Virudavo Rododir page, its activate sub-page and the two
not-available pages on screen, on the scene of olkpages_tests' screens
test (a backup on the device, the fake Outlook registered). Each page's
handshake names the rectangle where something must be drawn. The pictures
stay in build/screenshots/olkpages_<page>.png."""
import pathlib
import subprocess
import tempfile

from checks import BUILD, Checks, odd_pixels, screenshot_until, wait_for_file, windows_path, wine_process

checks = Checks("olkpages_checks")
SHOTS = BUILD / "screenshots"
PAGES = ("main", "activate", "nooutlook", "nooutlookexpress")


@checks.case
def pages_are_drawn():
    work = pathlib.Path(tempfile.mkdtemp(prefix="zentavo-olkpages-"))
    ready = work / "shot"
    proc = wine_process("olkpages_tests.exe",
                        "--gtest_filter=OlkPagesTest.ScreensOfThePageItsActivatePageAndTheNotAvailablePages",
                        env={"ZENTAVO_OLKPAGES_SHOT": windows_path(ready)},
                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    SHOTS.mkdir(parents=True, exist_ok=True)
    try:
        for name in PAGES:
            handshake = pathlib.Path(f"{ready}.{name}")
            text = wait_for_file(handshake, proc, complete=lambda t: t.endswith("end\n"))
            lines = {line.split(" ", 1)[0]: list(map(int, line.split()[1:])) for line in text.splitlines()[:-1]}
            window, probe = lines["window"], lines["probe"]

            def wrong_in(screen, probe=probe, name=name):
                return [] if odd_pixels(screen, probe) >= 30 else [f"{name}: nothing drawn at {probe}"]
            screen, wrong = screenshot_until(SHOTS / f"olkpages_{name}-screen.png", wrong_in, 10)
            pathlib.Path(f"{handshake}.done").write_text("done")
            assert screen is not None and not wrong, wrong
            screen.save_cut(SHOTS / f"olkpages_{name}.png", *window)
    finally:
        for name in PAGES:
            pathlib.Path(f"{ready}.{name}.done").write_text("done")
        output, _ = proc.communicate(timeout=180)
    assert proc.returncode == 0 and "[  PASSED  ] 1 test" in output, output


checks.run()
