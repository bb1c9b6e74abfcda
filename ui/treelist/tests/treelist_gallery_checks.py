"""The tree-list gallery under Wine: a screenshot (Xvfb, scripts/screenshot.sh and netpbm)
shows alternating rows, the selection, an item's own colour mixed in, a
ticked box and expand buttons where the control computes them, and the
second list's grid after a heading was moved and a column resized by
synthetic mouse input on its header."""
from checks import BUILD, Checks, screenshot_gallery, wrong_probes

checks = Checks("treelist_gallery_checks")


@checks.case
def screenshot_shows_the_page_style():
    lines, wrong = screenshot_gallery("treelist_gallery.exe", BUILD / "screenshots" / "treelist.png", wrong_probes,
                                      tries=5)
    assert len(lines) > 5 and not wrong, "\n".join(wrong)


checks.run()
