"""The skin gallery under Wine: a screenshot of it (Xvfb, xwd and netpbm)
shows every control drawn, probed at pixels away from text."""
from checks import BUILD, Checks, screenshot_gallery

checks = Checks("ui_gallery_checks")


@checks.case
def screenshot_shows_every_control():
    lines, wrong = screenshot_gallery("ui_gallery.exe", BUILD / "screenshots" / "gallery.png", probe, tries=5)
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
