"""The frame gallery under Wine: a screenshot of it (Xvfb, xwd and netpbm)
shows the framed dialog and its controls, probed at pixels away from text.
The cut-out is kept as $ZENTAVO_BUILD/screenshots/gallery-frame.png."""
import os
import pathlib
import subprocess
import tempfile
import time

from checks import BIN, BUILD, ROOT, Checks, run

checks = Checks("ui_frame_gallery_checks")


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


def probe(screen, lines):
    """The probes of the ready file that the screenshot does not show; a
    point probed more than once (the caption's active and inactive looks)
    passes when it shows any of its colours."""
    ppm = subprocess.run(["pngtopnm", str(screen)], capture_output=True, check=True).stdout
    width, _, rgb = read_ppm(ppm)
    points = {}
    for line in lines[1:]:
        x, y, r, g, b, what = line.split(" ", 5)
        points.setdefault((int(x), int(y)), []).append(((int(r), int(g), int(b)), what))
    wrong = []
    for (x, y), wanted in points.items():
        i = (y * width + x) * 3
        seen = tuple(rgb[i:i + 3])
        if all(seen != color for color, _ in wanted):
            colors = " or ".join(str(color) for color, _ in wanted)
            wrong.append(f"{wanted[0][1]} at {x},{y}: {seen} instead of {colors}")
    return wrong, ppm


@checks.case
def screenshot_shows_the_framed_dialog():
    out = BUILD / "screenshots" / "gallery-frame.png"
    out.parent.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        ready, done, screen = tmp / "ready.txt", tmp / "done", tmp / "screen.png"
        env = dict(os.environ, ZENTAVO_BUILD=str(BUILD))
        proc = subprocess.Popen([str(ROOT / "scripts" / "wine-run.sh"), str(BIN / "ui_frame_gallery.exe"),
                                 windows_path(ready), windows_path(done)],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        wrong, ppm = ["no screenshot"], b""
        try:
            for _ in range(600):
                if ready.exists() and ready.read_text().endswith("end\n") and proc.poll() is None:
                    break
                assert proc.poll() is None, f"ui_frame_gallery.exe ended early ({proc.returncode})"
                time.sleep(0.1)
            lines = ready.read_text().splitlines()[:-1]
            # Windows of tests running beside this one may cover the gallery
            # for a moment: a few tries, a second apart.
            for attempt in range(10):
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
        if ppm:
            cut = subprocess.run(["pnmcut", str(left), str(top), str(right - left), str(bottom - top)],
                                 input=ppm, capture_output=True, check=True).stdout
            out.write_bytes(subprocess.run(["pnmtopng"], input=cut, capture_output=True, check=True).stdout)
    assert len(lines) > 10, f"too few probes in the ready file: {lines}"
    assert not wrong, "\n".join(wrong)


checks.run()
