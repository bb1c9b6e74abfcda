"""The tree-list gallery under Wine: a screenshot (Xvfb, xwd and netpbm)
shows alternating rows, the selection, an item's own colour mixed in, a
ticked box and expand buttons where the control computes them."""
from checks import BUILD, Checks, screenshot_gallery

checks = Checks("treelist_gallery_checks")


@checks.case
def screenshot_shows_the_page_style():
    lines, wrong = screenshot_gallery("treelist_gallery.exe", BUILD / "screenshots" / "treelist.png", probe, tries=5)
    assert len(lines) > 5 and not wrong, "\n".join(wrong)


def probe(screen, lines):
    wrong = []
    for line in lines[1:]:
        x, y, r, g, b, what = line.split(" ", 5)
        seen = screen.pixel(int(x), int(y))
        if seen != (int(r), int(g), int(b)):
            wrong.append(f"{what} at {x},{y}: {seen} instead of {(int(r), int(g), int(b))}")
    return wrong


checks.run()
