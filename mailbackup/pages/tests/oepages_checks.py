"""The four sub-pages of the Virudavo Rododir Express page on screen, on the
scene of oepages_tests' screens test (two identities of the prefix, three
backups). The pictures stay in build/screenshots/oepages_<page>.png."""
from checks import Checks
from subpage_shots import check_sub_pages

checks = Checks("oepages_checks")


@checks.case
def four_sub_pages_are_drawn():
    check_sub_pages("oepages", "oepages_tests.exe", "OePagesTest.ScreensOfTheFourSubPages",
                    "ZENTAVO_OEPAGES_SHOT", ("create", "view", "manage", "restore"))


checks.run()
