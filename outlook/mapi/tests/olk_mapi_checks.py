"""The device profiles of privpstg.ppi through the MAPI layer's profile
explorer (zolkmapi-tool), against files built here with Python's struct from
the format tables: a file reads as its profiles, stores and accounts and is
saved again byte for byte; a save that cannot put its file in place leaves
the old one (sha256sum); a wrong password reads nothing and replaces
nothing. A computer profile built by olkfixture lists its stores and folder
trees, and a folder made on the other side is found in the store file by
sqlite3. Everything is written on the demo drive E:."""
import os
import pathlib
import shutil
import sqlite3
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


# --- a computer profile built by olkfixture

TREE_PROFILE = f"Zentavo MAPI Tree Check {os.getpid()}"
TREE = r"""
folder path=Inbox\Projects class=IPF.Contact
folder path=Inbox\Projects\Deep class=IPF.Contact
folder path=Mail class=IPF.Imap
folder path=Mail\Sub class=IPF.Imap.Sub
folder path=Custom class=IPF.Note.Custom
folder path=Plain class=IPM
folder path=Flagged class=IPF.Note flag36de=0x20000000
folder path=Hidden class=IPF.Note hidden=yes flag36de=0x10000000
folder path=Private access=1
"""
# (path, kind number, container class) as the layer reads them.
FOLDERS = [
    ("Device Folders\\Inbox", 1, "IPF.Note"),
    ("Device Folders\\Inbox\\Projects", 6, "IPF.Contact"),
    ("Device Folders\\Inbox\\Projects\\Deep", 6, "IPF.Contact"),
    ("Device Folders\\Journal", 7, "IPF.Journal"),
    ("Device Folders\\Drafts", 11, "IPF.Note"),
    ("Device Folders\\Mail", 11, "IPF.Imap"),
    ("Device Folders\\Mail\\Sub", 10, "IPF.Imap.Sub"),
    ("Device Folders\\Custom", 11, "IPF.Note.Custom"),
    ("Device Folders\\Plain", 0, "IPM"),
    ("Device Folders\\Flagged", 11, "IPF.Note"),
    ("Second Folders\\Inbox", 1, "IPF.Note"),
]


def store_folders(pst):
    """Folder name -> (parent name, container class), straight from the
    stand-in's store file."""
    db = sqlite3.connect(f"file:{pst}?mode=ro", uri=True)
    try:
        objects = {i: parent for i, parent in db.execute("SELECT id, parent FROM objects WHERE kind = 'folder'")}
        props = {}
        for obj, tag, value in db.execute("SELECT object, tag, value FROM props"):
            props.setdefault(obj, {})[tag & 0xFFFFFFFF] = value
    finally:
        db.close()
    name = {i: props.get(i, {}).get(0x3001001F) for i in objects}
    return {name[i]: (name.get(parent), props.get(i, {}).get(0x3613001F)) for i, parent in objects.items()}


@checks.case
def fixture_profile_lists_its_stores_and_folder_trees():
    first, second = work / "tree-a.pst", work / "tree-b.pst"
    (work / "tree.txt").write_text(f'profile name="{TREE_PROFILE}"\n'
                                   f'store display="Device Folders" path={on_e(first.name)}\n'
                                   f'store display="Second Folders" path={on_e(second.name)}\n' + TREE)
    try:
        wine("olkfixture.exe", "build", on_e("tree.txt"))
        lines = wine("zolkmapi-tool.exe", "tree", TREE_PROFILE).stdout.splitlines()
        stores = [line.split("\t")[1:] for line in lines if line.startswith("store\t")]
        assert stores == [["Device Folders", "MSUPST MS", "default"], ["Second Folders", "MSUPST MS", "-"]], stores
        folders = {}
        for line in lines:
            if line.startswith("folder\t"):
                _, path, kind, container = line.split("\t")
                folders[path] = (int(kind), container)
        for path, kind, container in FOLDERS:
            assert folders.get(path) == (kind, container), (path, folders.get(path))
        for left_out in ("Device Folders\\Hidden", "Device Folders\\Private"):
            assert left_out not in folders, left_out
        assert not any(path.startswith("Second Folders\\Inbox\\") for path in folders)

        # The nested folder made in the other store, each level with the
        # source's class, as the store file holds it.
        made = wine("zolkmapi-tool.exe", "create-for", TREE_PROFILE, "Device Folders\\Inbox\\Projects\\Deep",
                    "Second Folders").stdout.strip()
        assert made == "Second Folders\\Inbox\\Projects\\Deep", made
        in_file = store_folders(second)
        assert in_file["Projects"] == ("Inbox", "IPF.Contact"), in_file.get("Projects")
        assert in_file["Deep"] == ("Projects", "IPF.Contact"), in_file.get("Deep")
        assert subprocess.run(["sqlite3", second, "pragma integrity_check"], capture_output=True, text=True,
                              check=True).stdout.strip() == "ok"
        # Made once: asked again, the same folder.
        assert wine("zolkmapi-tool.exe", "create-for", TREE_PROFILE, "Device Folders\\Inbox\\Projects\\Deep",
                    "Second Folders").stdout.strip() == made
        assert list(store_folders(second)).count("Deep") == 1
    finally:
        wine("hostsim_mapi_tool.exe", "delete", TREE_PROFILE, check=False)


shutil.rmtree(work, ignore_errors=True)
work.mkdir(parents=True)
try:
    checks.run()
finally:
    shutil.rmtree(work, ignore_errors=True)
