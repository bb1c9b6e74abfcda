"""sigilbox.dll from outside: objdump lists its exports; sigilbox-host binds
them by GetProcAddress from a folder of its own whose sigilbox.ini names a
copy of the template database, saves, chooses, lists and removes through
the dialogs, and sqlite3 reads what was stored. Screenshots of the three
dialogs go to build/screenshots/."""
import os
import pathlib
import shutil
import tempfile

from checks import BIN, BUILD, Checks, run, screenshot_gallery, wine, windows_path, wrong_probes

checks = Checks("sigilbox_dll_checks")
WORK = pathlib.Path(tempfile.mkdtemp(prefix="sigilbox-dll-checks-"))
EXPORTS = ["GetNextSite", "RemoveSiteItem", "ResetSiteIterator", "about_dlg", "add_url", "config_dlg",
           "find_site", "get_site_item"]


def sql(db, statement):
    return run("sqlite3", "-bail", "-cmd", ".timeout 20000", db, statement).stdout.strip()


def fresh_host(name):
    """A folder with the host, the library, English and a fresh database."""
    folder = WORK / name
    folder.mkdir()
    for file in ("sigilbox-host.exe", "sigilbox.dll", "LangENG.dll"):
        shutil.copyfile(BIN / file, folder / file)
    db = folder / "logins.db"
    shutil.copyfile(BIN / "sigilbox.db", db)
    (folder / "sigilbox.ini").write_text(f"[Settings]\r\nDBPath={windows_path(db)}\r\n", encoding="ascii")
    return folder, db


def host(folder, *args):
    return wine(folder / "sigilbox-host.exe", *args).stdout.split()


def show(folder, dialog, out, press=2, url=""):
    """Opens a dialog through its export, screenshots it, presses press."""
    os.environ.update(SIGILBOX_HOST_DIALOG=dialog, SIGILBOX_HOST_URL=url, SIGILBOX_HOST_PRESS=str(press))
    lines, wrong = screenshot_gallery(folder / "sigilbox-host.exe", BUILD / "screenshots" / out, wrong_probes, 5)
    assert not wrong, wrong
    return lines


@checks.case
def the_library_exports_exactly_the_eight_names():
    dump = run("x86_64-w64-mingw32-objdump", "-p", BIN / "sigilbox.dll").stdout
    table = dump.split("[Ordinal/Name Pointer] Table", 1)[1].split("\n\n", 1)[0]
    names = sorted(line.split("]", 1)[1].strip() for line in table.splitlines() if "]" in line)
    assert names == sorted(EXPORTS), names
    assert "sigilbox.dll" in run("unzip", "-l", BUILD / "resources" / "app" / "payload.zip").stdout


@checks.case
def saves_choose_and_list_through_the_dialogs():
    folder, db = fresh_host("flow")
    url = "http://www.example.com/login"
    # No saved login: stored at once, no dialog.
    assert host(folder, "add", url, "First", "text:user=anna", "password:pass=") == ["0"]
    assert sql(db, "select domain, url, title, match_type from site") == \
        "www.example.com|http://www.example.com/login|First|1"
    assert sql(db, "select item_name, item_type, item_value from item order by id") == "user|text|anna\npass|password|"
    first = sql(db, "select id from site")
    # One match: Cancel changes nothing, Add as new keeps both.
    assert show(folder, "save", "sigilbox-save.png", press=2, url=url)
    assert sql(db, "select count(*) from site") == "1"
    show(folder, "save", "sigilbox-save.png", press=1006, url=url)
    assert sql(db, "select count(*) from site") == "2"
    assert sql(db, "select count(*) from item where item_value = 'bert'") == "1"
    # Two matches: the choose dialog; Login takes the first row.
    show(folder, "choose", "sigilbox-choose.png", press=1009, url=url)
    listed = host(folder, "list")
    assert len(listed) == 2, listed
    assert listed[0].startswith(first + "|www.example.com|" + url + "|anna"), listed
    # Overwrite selected replaces the first listed login by the new one.
    show(folder, "save", "sigilbox-overwrite.png", press=1009, url=url)
    assert sql(db, "select count(*) from site") == "2"
    assert sql(db, "select count(*) from item where item_value = 'anna'") == "0"
    assert sql(db, "select count(*) from item where item_value = 'bert'") == "2"
    assert sql(db, "pragma integrity_check") == "ok"


@checks.case
def the_list_and_about_dialogs_show():
    folder, db = fresh_host("screens")
    for n, host_name in enumerate(["a.example.com", "b.example.org", "c.example.net"]):
        host(folder, "add", f"http://{host_name}/", "t", f"text:user=user{n}")
    show(folder, "config", "sigilbox-config.png", press=1)
    show(folder, "about", "sigilbox-about.png", press=1)
    assert sql(db, "select count(*) from site") == "3"


checks.run()
