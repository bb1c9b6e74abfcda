"""The skin gallery under Wine: a screenshot of it (Xvfb, xwd and netpbm)
shows every control drawn, probed at pixels away from text."""
import pathlib
import subprocess
import tempfile

from checks import BUILD, Checks, screenshot_until, wait_for_file, windows_path, wine_process

checks = Checks("ui_gallery_checks")


@checks.case
def screenshot_shows_every_control():
    out = BUILD / "screenshots" / "gallery.png"
    out.parent.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        ready, done, png = tmp / "ready.txt", tmp / "done", tmp / "screen.png"
        proc = wine_process("ui_gallery.exe", windows_path(ready), windows_path(done),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            text = wait_for_file(ready, proc, complete=lambda text: text.endswith("end\n"))
            lines = text.splitlines()[:-1]
            screen, wrong = screenshot_until(png, lambda screen: probe(screen, lines), tries=5)
        finally:
            done.touch()
            proc.wait(timeout=120)
        if screen is not None:
            screen.save_cut(out, *map(int, lines[0].split()))
    assert len(lines) > 10 and not wrong, "\n".join(wrong)


def probe(screen, lines):
    """The probes of the ready file that the screenshot does not show."""
    left, top, right, bottom = map(int, lines[0].split())
    wrong = []
    if screen.pixel(left + 5, bottom - 3) != (220, 222, 228):
        wrong.append("gallery background")
    for line in lines[1:]:
        x, y, r, g, b, what = line.split(" ", 5)
        seen = screen.pixel(int(x), int(y))
        if seen != (int(r), int(g), int(b)):
            wrong.append(f"{what} at {x},{y}: {seen} instead of {(int(r), int(g), int(b))}")
    return wrong


checks.run()
