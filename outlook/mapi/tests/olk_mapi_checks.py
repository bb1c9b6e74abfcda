"""The device profiles of privpstg.ppi through the MAPI layer's profile
explorer (zolkmapi-tool), against files built here with Python's struct from
the format tables: a file reads as its profiles, stores and accounts and is
saved again byte for byte; a save that cannot put its file in place leaves
the old one (sha256sum); a wrong password reads nothing and replaces
nothing. Everything is written on the demo drive E:."""
import os
import pathlib
import shutil
import subprocess
import sys

from checks import BUILD, Checks, wine

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[2] / "state" / "tests"))
from olk_records import ACCOUNT, profiles_file  # noqa: E402

checks = Checks("outlook_mapi_checks")
NAME = f"olkmapi-checks-{os.getpid()}"
work = BUILD / "demo-device" / NAME          # E:\<NAME> to the programs

# A second-version account record gives back what it holds when its SMTP
# time-out is set: such records are saved again unchanged.
TRAVEL = dict(ACCOUNT, smtpTimeout=30)
HOME = dict(ACCOUNT, accountName="Zuhause", pop3Server="pop.zuhause.example", displayName="", smtpTimeout=45)
PROFILES = [
    ("Reisen", [("Private Folders", "ppstf_0.pst", "MSUPST MS", bytes(range(30))),
                ("Archiv \u00c4", "ppstf_1.pst", "MSPST MS", b"")], [TRAVEL, HOME]),
    ("Leer", [], []),
    ("Nur Konto \u6771", [], [HOME]),
]
DUMP = ("profile\tReisen\n"
        f"store\tPrivate Folders\tppstf_0.pst\tMSUPST MS\t{bytes(range(30)).hex()}\tunicode\n"
        "store\tArchiv \u00c4\tppstf_1.pst\tMSPST MS\t-\tansi\n"
        "account\tPrivat\tpop.example.org\n"
        "account\tZuhause\tpop.zuhause.example\n"
        "profile\tLeer\n"
        "profile\tNur Konto \u6771\n"
        "account\tZuhause\tpop.zuhause.example\n")
PASSWORD = "Geheim 7"


def on_e(name):
    return f"E:\\{NAME}\\{name}"


def folder(name, profiles=None):
    """A fresh folder of the work folder, with a privpstg.ppi of the
    profiles when given."""
    path = work / name
    shutil.rmtree(path, ignore_errors=True)
    path.mkdir()
    if profiles is not None:
        (path / "privpstg.ppi").write_bytes(profiles_file(profiles, 2))
    return path


def copy(source, target, password="-", *extra):
    """zolkmapi-tool profiles-copy; (exit code, its "load N save N" line)."""
    result = wine("zolkmapi-tool.exe", "profiles-copy", on_e(source), on_e(target), on_e("dump.txt"), password,
                  *extra, check=False)
    return result.returncode, result.stdout.strip()


def sha256(path):
    return subprocess.run(["sha256sum", path], capture_output=True, text=True, check=True).stdout.split()[0]


@checks.case
def device_profiles_are_read_and_saved_again_byte_for_byte():
    folder("golden", PROFILES)
    folder("saved")
    assert copy("golden", "saved") == (0, "load 0 save 0")
    assert (work / "dump.txt").read_text(encoding="utf-8") == DUMP
    assert (work / "saved" / "privpstg.ppi").read_bytes() == profiles_file(PROFILES, 2)
    # Read back from what was saved: the same profiles.
    folder("again")
    assert copy("saved", "again") == (0, "load 0 save 0")
    assert (work / "dump.txt").read_text(encoding="utf-8") == DUMP
    # No file: no profiles, and an empty list saved as such.
    folder("none")
    assert copy("none", "again") == (0, "load 0 save 0")
    assert (work / "dump.txt").read_text(encoding="utf-8") == ""
    assert (work / "again" / "privpstg.ppi").read_bytes() == profiles_file([], 2)


@checks.case
def a_save_that_cannot_replace_the_file_leaves_the_old_one():
    folder("golden", PROFILES)
    target = folder("held", [("Alt", [], [TRAVEL])])
    before = sha256(target / "privpstg.ppi")
    # The file is held open, without sharing its deletion, while it is saved.
    code, line = copy("golden", "held", "-", "hold")
    assert code == 1 and line == "load 0 save -1", (code, line)
    assert sha256(target / "privpstg.ppi") == before
    assert sorted(p.name for p in target.iterdir()) == ["privpstg.ppi"], "a working file was left"
    # Not held, the same save replaces it.
    assert copy("golden", "held") == (0, "load 0 save 0")
    assert (target / "privpstg.ppi").read_bytes() == profiles_file(PROFILES, 2)


@checks.case
def a_wrong_password_reads_nothing_and_replaces_nothing():
    folder("plain", PROFILES)
    locked = folder("locked")
    assert copy("plain", "locked", PASSWORD) == (0, "load 0 save 0")
    # Both explorers went: both files lie encrypted.
    for path in (work / "plain" / "privpstg.ppi", locked / "privpstg.ppi"):
        assert not path.read_bytes().startswith(b"QJPPISTG"), path
    before = sha256(locked / "privpstg.ppi")
    folder("elsewhere")
    code, line = copy("locked", "elsewhere", "Falsch")
    assert code == 1 and line == "load -1 save -2", (code, line)
    # A plain list saved over the encrypted file with the wrong password: refused.
    folder("other", PROFILES[1:])
    code, line = copy("other", "locked", "Falsch")
    assert code == 1 and line == "load 0 save -1", (code, line)
    assert sha256(locked / "privpstg.ppi") == before
    # The right password reads it.
    assert copy("locked", "elsewhere", PASSWORD) == (0, "load 0 save 0")
    assert (work / "dump.txt").read_text(encoding="utf-8") == DUMP


shutil.rmtree(work, ignore_errors=True)
work.mkdir(parents=True)
try:
    checks.run()
finally:
    shutil.rmtree(work, ignore_errors=True)
