"""Sync profile files written under Wine, read back by Python's configparser:
the last-sync stamp, a rule above 4 repaired, a file without this user's
section, the name and device folder from the file name, and a Path too long
for the read buffer refused; profile files whose name or Path would take a
pair out of its own folder in My Folders, run by zsync-tool --profiles."""
import configparser
import pathlib
import tempfile

from checks import Checks, ini_text, run, windows_path, wine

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


def md5sums(root, names):
    files = sorted(str(p.relative_to(root)) for name in names for p in (root / name).rglob("*") if p.is_file())
    return run("md5sum", *files, cwd=root).stdout


@checks.case
def profiles_that_would_leave_their_own_folder_run_nothing():
    """zsync-tool --profiles under rule 4 with other pairs' copies in My
    Folders: a profile file whose name is no plain folder name is skipped
    and named; one whose Path is My Folders or lies inside it (also by "..")
    runs no pair. md5sum finds the other copies as they were, while the
    sound profiles (one with a 150-character name) did run. The longest
    name a file can have makes a path the profile functions cannot read:
    skipped as well."""
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        profiles = tmp / "ZentavoSettings" / "My Folders" / "Profiles"
        folders = tmp / "Personal Data" / "My Folders"
        computer = tmp / "computer"
        for folder in (profiles, folders, computer):
            folder.mkdir(parents=True)
        (computer / "mine.txt").write_bytes(b"mine\n")
        others = ("Alpha", "Beta", "Gamma")
        for other in others:
            (folders / other).mkdir()
            (folders / other / "copy.txt").write_text(f"copy of {other}\n")
        before = md5sums(folders, others)

        def write(name, path, rule):
            (profiles / name).write_text(f"[Settings]\r\nChecked=1\r\n[{USER}]\r\nPath={windows_path(path)}\r\n"
                                         f"SyncRule={rule}\r\n")

        bad_names = (".ini", "..ini", "a..ini", "CON.ini", "x .ini")
        for name in bad_names:
            write(name, computer, 4)
        overlapping = {"Whole": folders, "Inside": folders / "Alpha", "Climb": folders / "Beta" / ".." / "Gamma"}
        for name, path in overlapping.items():
            write(name + ".ini", path, 3)
        # The longest name a file can have gives a path past what the
        # profile functions read: skipped too. A long one that fits runs.
        longest, long = "L" * 251, "M" * 150
        # One computer folder a pair: a second pair of the same folder
        # would take the first one's place.
        second = tmp / "second"
        second.mkdir()
        (second / "mine.txt").write_bytes(b"mine\n")
        write("Good.ini", computer, 4)
        write(long + ".ini", second, 4)
        write(longest + ".ini", computer, 4)
        result = wine("zsync-tool.exe", "--profiles", windows_path(profiles), "--base", windows_path(folders),
                      "--user", USER, check=False)
        out = result.stdout
        for name in bad_names + (longest + ".ini",):
            assert f"skipped {name}: " in out, f"{name} not named:\n{out}"
        for name in overlapping:
            assert any(line.startswith(f"profile {name}:") and line.endswith("added 2") for line in out.splitlines()), out
        assert result.returncode == 0 and "exit 0, failed 0" in out, out
        assert md5sums(folders, others) == before, out
        assert sorted(p.name for p in folders.iterdir()) == sorted(others + ("Good", long)), out
        for name in ("Good", long):
            assert (folders / name / "mine.txt").read_bytes() == b"mine\n", out


checks.run()
