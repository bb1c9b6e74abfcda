"""The frame gallery under Wine: a screenshot of it (Xvfb, scripts/screenshot.sh and netpbm)
shows the framed dialog and its controls, probed at pixels away from text.
The cut-out is kept as $ZENTAVO_BUILD/screenshots/gallery-frame.png."""
from checks import BUILD, Checks, screenshot_gallery

checks = Checks("ui_frame_gallery_checks")


def probe(screen, lines):
    """The probes of the ready file that the screenshot does not show; a
    point probed more than once (the caption's active and inactive looks)
    passes when it shows any of its colours."""
    points = {}
    for line in lines[1:]:
        x, y, r, g, b, what = line.split(" ", 5)
        points.setdefault((int(x), int(y)), []).append(((int(r), int(g), int(b)), what))
    wrong = []
    for (x, y), wanted in points.items():
        seen = screen.pixel(x, y)
        if all(seen != color for color, _ in wanted):
            colors = " or ".join(str(color) for color, _ in wanted)
            wrong.append(f"{wanted[0][1]} at {x},{y}: {seen} instead of {colors}")
    return wrong


@checks.case
def screenshot_shows_the_framed_dialog():
    lines, wrong = screenshot_gallery("ui_frame_gallery.exe", BUILD / "screenshots" / "gallery-frame.png", probe,
                                      tries=10)
    assert len(lines) > 10, f"too few probes in the ready file: {lines}"
    assert not wrong, "\n".join(wrong)


checks.run()
