"""The skin gallery under Wine: a screenshot of it (Xvfb, scripts/screenshot.sh and netpbm)
shows every control drawn, probed at pixels away from text."""
from checks import BUILD, Checks, screenshot_gallery, wrong_probes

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
    return wrong + wrong_probes(screen, lines)


checks.run()
