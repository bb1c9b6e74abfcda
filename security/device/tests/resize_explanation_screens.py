"""The resize explanation of a 1024 MB device split 502/502 on the X
screen: both edits show 502.00, the explanation text is drawn, and the
picture is kept in build/screenshots/resize_explanation.png."""
import pathlib
import subprocess
import tempfile

from checks import BUILD, Checks, screenshot_until, wait_for_file, windows_path, wine_process

checks = Checks("resize_explanation_screens")
SHOTS = BUILD / "screenshots"


def text_pixels(screen, rect):
    left, top, right, bottom = rect
    colours = {}
    for y in range(top + 1, bottom - 1):
        for x in range(left + 1, right - 1):
            c = screen.pixel(x, y)
            colours[c] = colours.get(c, 0) + 1
    return sum(colours.values()) - max(colours.values()) if colours else 0


@checks.case
def explanation_shows_an_even_split():
    work = pathlib.Path(tempfile.mkdtemp(prefix="zentavo-explanation-"))
    proc = wine_process("security_tests.exe", "--gtest_filter=ExplanationScreen.*",
                        env={"ZENTAVO_EXPLANATION_DIR": windows_path(work)}, stdout=subprocess.PIPE,
                        stderr=subprocess.STDOUT, text=True)
    try:
        text = wait_for_file(work / "explanation.txt", proc, complete=lambda t: t.endswith("end\n"))
        lines = {l.split()[0]: l.split()[1:] for l in text.splitlines()[:-1]}
        assert lines["public"] == ["502.00"], lines["public"]
        assert lines["private"] == ["502.00"], lines["private"]
        window = list(map(int, lines["window"]))
        body = list(map(int, lines["text"]))

        def wrong_in(screen):
            return [] if text_pixels(screen, body) > 200 else ["the explanation shows no text"]
        SHOTS.mkdir(parents=True, exist_ok=True)
        screen, wrong = screenshot_until(work / "screen.png", wrong_in, 10)
        assert screen is not None and not wrong, wrong
        screen.save_cut(SHOTS / "resize_explanation.png", *window)
        (work / "done").touch()
        proc.wait(timeout=60)
        assert proc.returncode == 0, proc.stdout.read()
    finally:
        (work / "done").touch()
        if proc.poll() is None:
            proc.kill()


checks.run()
