"""The three sub-pages of the Portable Windows Mail page and its error
report dialog on screen, on the scene of wmpages_tests' screens test (the
prefix's Windows Mail data, one backup, then a store setting that names
nothing). The pictures stay in build/screenshots/wmpages_<page>.png."""
from checks import Checks, odd_pixels
from subpage_shots import check_sub_pages

checks = Checks("wmpages_checks")


def report_wrong(name, screen, window, probe=None):
    """The report dialog is painted (not black) and its text shows in the
    upper half, the edit box, across its width."""
    x0, y0, x1, y1 = window
    black = sum(1 for y in range(y0, y1) for x in range(x0, x1) if screen.pixel(x, y) == (0, 0, 0))
    total = (x1 - x0) * (y1 - y0)
    wrong = [f"{name}: {black} of {total} pixels are black"] if black * 4 > total else []
    text = (x0 + 16, y0 + 30, x1 - 30, y0 + (y1 - y0) // 2)
    if odd_pixels(screen, text) < 30:
        wrong.append(f"{name}: no text in the report")
    return wrong


@checks.case
def three_sub_pages_and_the_report_are_drawn():
    check_sub_pages("wmpages", "wmpages_tests.exe", "WinMailPagesTest.ScreensOfTheThreeSubPagesAndTheReport",
                    "ZENTAVO_WMPAGES_SHOT", ("create", "view", "manage", "report"), {"report": report_wrong})


checks.run()
