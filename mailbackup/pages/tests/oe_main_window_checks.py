"""The main window on Windows XP: Wine is told to report Windows XP to
oe_main_window_tests alone (its AppDefaults key in the prefix, removed
afterwards), whose test then finds the Virudavo Rododir Express page
behind the mail button."""
from checks import Checks, wine, wine_command

checks = Checks("oe_main_window_checks")
KEY = "HKCU\\Software\\Wine\\AppDefaults\\oe_main_window_tests.exe"


@checks.case
def mail_button_shows_the_outlook_express_page_on_xp():
    wine_command("reg", "add", KEY, "/v", "Version", "/d", "winxp", "/f")
    try:
        result = wine("oe_main_window_tests.exe", check=False)
    finally:
        wine_command("reg", "delete", KEY, "/f", check=False)
    output = result.stdout + result.stderr
    assert result.returncode == 0 and "[  PASSED  ] 1 test" in output, output


checks.run()
