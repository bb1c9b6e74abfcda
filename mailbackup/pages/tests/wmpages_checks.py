"""The three sub-pages of the Portable Windows Mail page on screen, on the
scene of wmpages_tests' screens test (the prefix's Windows Mail data, one
backup). The pictures stay in build/screenshots/wmpages_<page>.png."""
from checks import Checks
from subpage_shots import check_sub_pages

checks = Checks("wmpages_checks")


@checks.case
def three_sub_pages_are_drawn():
    check_sub_pages("wmpages", "wmpages_tests.exe", "WinMailPagesTest.ScreensOfTheThreeSubPages",
                    "ZENTAVO_WMPAGES_SHOT", ("create", "view", "manage"))


checks.run()
