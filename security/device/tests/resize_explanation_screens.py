"""The resize explanation of a 1024 MB device split 502/502 on the X
screen: both edits show 502.00, the explanation text is drawn, and the
picture is kept in build/screenshots/resize_explanation.png; in German too
(resize_explanation_deu.png), where the sizes in the text keep their dot."""
import pathlib
import subprocess
import sys
import tempfile

from checks import BUILD, ROOT, Checks, screenshot_until, wait_for_file, windows_path, wine_process

sys.path.insert(0, str(ROOT / "resources" / "lang"))
from check_lang import rc_strings, unescape  # noqa: E402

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


def show_explanation(shot, language=None):
    """Runs the explanation (in the language index given, through the
    language service), checks both edits and the drawn text, keeps the
    window's picture as shot; returns the explanation's text."""
    work = pathlib.Path(tempfile.mkdtemp(prefix="zentavo-explanation-"))
    env = {"ZENTAVO_EXPLANATION_DIR": windows_path(work)}
    if language is not None:
        env["ZENTAVO_EXPLANATION_LANGUAGE"] = str(language)
    proc = wine_process("security_tests.exe", "--gtest_filter=ExplanationScreen.EvenSplitOfA1024MBDevice",
                        env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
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
        screen.save_cut(SHOTS / shot, *window)
        explanation = (work / "explanation-text.txt").read_text(encoding="utf-8")
        (work / "done").touch()
        proc.wait(timeout=60)
        assert proc.returncode == 0, proc.stdout.read()
        return explanation
    finally:
        (work / "done").touch()
        if proc.poll() is None:
            proc.kill()


@checks.case
def explanation_shows_an_even_split():
    assert "(502.00 MB)" in show_explanation("resize_explanation.png")


@checks.case
def german_explanation_keeps_the_dot_of_its_sizes():
    # German writes 502,00; the program's number format stays the one of
    # the files it writes, whatever the language.
    german = unescape(rc_strings((ROOT / "resources" / "lang" / "LangDEU.rc").read_text(encoding="utf-8"))[615])
    text = show_explanation("resize_explanation_deu.png", language=1)
    assert text == german % (502.0, 502.0), text
    assert "(502.00 MB)" in text and "502,00" not in text, text


checks.run()
