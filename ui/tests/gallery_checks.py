"""The skin gallery under Wine: a screenshot of it (Xvfb, xwd and netpbm)
shows every control drawn, probed at pixels away from text."""
import os
import pathlib
import subprocess
import tempfile
import time

from checks import BIN, BUILD, ROOT, Checks, run

checks = Checks("ui_gallery_checks")


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


def read_ppm(data):
    """(width, height, rgb bytes) of a binary PPM."""
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b"#":
            pos = data.index(b"\n", pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    assert fields[0] == b"P6", fields[0]
    return int(fields[1]), int(fields[2]), data[pos + 1:]


@checks.case
def screenshot_shows_every_control():
    out = BUILD / "screenshots" / "gallery.png"
    out.parent.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        ready, done, screen = tmp / "ready.txt", tmp / "done", tmp / "screen.png"
        env = dict(os.environ, ZENTAVO_BUILD=str(BUILD))
        proc = subprocess.Popen([str(ROOT / "scripts" / "wine-run.sh"), str(BIN / "ui_gallery.exe"),
                                 windows_path(ready), windows_path(done)],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        try:
            for _ in range(600):
                if ready.exists() and proc.poll() is None:
                    break
                assert proc.poll() is None, f"ui_gallery.exe ended early ({proc.returncode})"
                time.sleep(0.1)
            lines = ready.read_text().splitlines()
            # Windows of tests running beside this one may cover the gallery
            # for a moment: a few tries, a second apart.
            for attempt in range(5):
                time.sleep(0.3 if attempt == 0 else 1.0)
                shot = run("bash", ROOT / "scripts" / "screenshot.sh", screen, check=False)
                if shot.returncode != 0:
                    wrong = [f"no screenshot: {shot.stderr.strip()}"]
                    continue
                wrong, ppm = probe(screen, lines)
                if not wrong:
                    break
        finally:
            done.touch()
            proc.wait(timeout=120)
        left, top, right, bottom = map(int, lines[0].split())
        cut = subprocess.run(["pnmcut", str(left), str(top), str(right - left), str(bottom - top)],
                             input=ppm, capture_output=True, check=True).stdout
        out.write_bytes(subprocess.run(["pnmtopng"], input=cut, capture_output=True, check=True).stdout)
    assert len(lines) > 10 and not wrong, "\n".join(wrong)


def probe(screen, lines):
    """The probes of the ready file that the screenshot does not show."""
    ppm = subprocess.run(["pngtopnm", str(screen)], capture_output=True, check=True).stdout
    width, _, rgb = read_ppm(ppm)

    def pixel(x, y):
        i = (y * width + x) * 3
        return tuple(rgb[i:i + 3])

    left, top, right, bottom = map(int, lines[0].split())
    wrong = []
    if pixel(left + 5, bottom - 3) != (220, 222, 228):
        wrong.append("gallery background")
    for line in lines[1:]:
        x, y, r, g, b, what = line.split(" ", 5)
        seen = pixel(int(x), int(y))
        if seen != (int(r), int(g), int(b)):
            wrong.append(f"{what} at {x},{y}: {seen} instead of {(int(r), int(g), int(b))}")
    return wrong, ppm


checks.run()
