"""Sync profile files written under Wine, read back by Python's configparser:
the last-sync stamp, a rule above 4 repaired, a file without this user's
section, the name and device folder from the file name, and a Path too long
for the read buffer refused."""
import configparser
import pathlib
import tempfile

from checks import Checks, ini_text, windows_path, wine

checks = Checks("sync_profile_checks")
USER = "S-1-5-21-checks"


def profile(ini, *args, user=USER):
    result = wine("zsync-profile-tool.exe", "--profile", windows_path(ini), "--user", user, *args, check=False)
    values = dict(line.split("=", 1) for line in result.stdout.splitlines() if "=" in line)
    return result, values


def parsed(ini):
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read_string(ini_text(ini))
    return parser


@checks.case
def stamp_rule_and_user_sections_read_back():
    with tempfile.TemporaryDirectory() as tmp:
        ini = pathlib.Path(tmp) / "Work05.ini"
        result, values = profile(ini, "--set-path", r"C:\Data\Work", "--set-rule", "7", "--set-filters", ".tmp.bak",
                                 "--stamp", "2008-03-03T09:05:07")
        assert result.returncode == 0, result.stdout
        stored = parsed(ini)
        assert stored["Settings"]["Time"] == "09:05:07", ini_text(ini)
        assert stored["Settings"]["Date"] == "03-Mar-2008", ini_text(ini)
        assert stored["Settings"]["Filters"] == ".tmp.bak"
        assert stored[USER]["Path"] == r"C:\Data\Work"
        # The rule written as 7 reads as 0 at once; selecting the section
        # again stores the repair.
        assert values["rule"] == "0", values
        assert stored[USER]["SyncRule"] == "7"
        result, values = profile(ini)
        assert values["rule"] == "0" and parsed(ini)[USER]["SyncRule"] == "0", ini_text(ini)
        # The name and the device folder come from the file name.
        assert values["name"] == "Work05", values
        _, values = profile(ini, "--base", r"E:\Personal Data\My Folders")
        assert values["full"] == r"E:\Personal Data\My Folders\Work05", values
        assert values["full"].endswith(r"\Work05")

        # Another computer user: no section of its own, the shared settings.
        result, values = profile(ini, user="S-1-5-21-other")
        assert values["path"] == "" and values["rule"] == "0" and values["checked"] == "1", values
        assert values["date"] == "03-Mar-2008", values
        profile(ini, "--set-checked", "0", user="S-1-5-21-other")
        _, values = profile(ini)
        assert values["checked"] == "0" and values["path"] == r"C:\Data\Work", values
        assert "S-1-5-21-other" not in parsed(ini).sections()


@checks.case
def months_are_english_and_fields_padded():
    with tempfile.TemporaryDirectory() as tmp:
        ini = pathlib.Path(tmp) / "Dates.ini"
        for stamp, date, time in (("2026-12-31T23:59:59", "31-Dec-2026", "23:59:59"),
                                  ("2009-07-01T00:00:00", "01-Jul-2009", "00:00:00"),
                                  ("0999-05-09T01:02:03", "09-May-0999", "01:02:03")):
            result, _ = profile(ini, "--stamp", stamp)
            assert result.returncode == 0, result.stdout
            stored = parsed(ini)["Settings"]
            assert (stored["Date"], stored["Time"]) == (date, time), (stamp, dict(stored))


@checks.case
def overlong_path_is_refused():
    with tempfile.TemporaryDirectory() as tmp:
        ini = pathlib.Path(tmp) / "Long.ini"
        # 1023 characters fill the read buffer: the value could have been
        # cut, and a cut path may name another folder.
        for length, kept in ((1022, True), (1023, False), (1500, False)):
            path = "C:\\" + "x" * (length - 3)
            result, values = profile(ini, "--set-path", path)
            assert parsed(ini)[USER]["Path"] == path
            assert values["path"] == (path if kept else ""), (length, len(values["path"]))


checks.run()
