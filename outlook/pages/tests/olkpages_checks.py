"""The Virudavo Rododir page, its activate sub-page and the two
not-available pages on screen, on the scene of olkpages_tests' screens
test (a backup on the device, the fake Outlook registered). Each page's
handshake names the rectangle where something must be drawn. The pictures
stay in build/screenshots/olkpages_<page>.png."""
import sys

from checks import ROOT, Checks

sys.path.insert(0, str(ROOT / "mailbackup" / "pages" / "tests"))
from subpage_shots import check_sub_pages  # noqa: E402

checks = Checks("olkpages_checks")


@checks.case
def pages_are_drawn():
    check_sub_pages("olkpages", "olkpages_tests.exe",
                    "OlkPagesTest.ScreensOfThePageItsActivatePageAndTheNotAvailablePages",
                    "ZENTAVO_OLKPAGES_SHOT", ("main", "activate", "nooutlook", "nooutlookexpress"))


checks.run()
