"""The login store from outside: sigilbox-tool saves, matches, lists and
removes logins in a copy of the template database; sqlite3 reads the rows,
and Python's hashlib and hmac with openssl enc open the sealed password
from nothing but the vault password."""
import base64
import hashlib
import hmac
import os
import pathlib
import shutil
import subprocess
import tempfile
import time
import random
import zipfile

from checks import BIN, BUILD, Checks, kill_program, kill_rounds, run, wine, wine_process, windows_path

checks = Checks("sigilbox_checks")
WORK = pathlib.Path(tempfile.mkdtemp(prefix="sigilbox-checks-"))
os.environ["LC_ALL"] = "C.UTF-8"  # arguments with accents reach the tool intact
VAULT_PASSWORD = "correct horse 42"
PASSWORD = "S3cret-P\u00e4ss"


def sql(db, statement):
    # The lock of a killed program is released by wineserver a moment later.
    return run("sqlite3", "-bail", "-cmd", ".timeout 20000", db, statement).stdout.strip()


def fresh_store(name):
    folder = WORK / name
    folder.mkdir()
    db = folder / "sigilbox.db"
    shutil.copyfile(BIN / "sigilbox.db", db)
    ini = folder / "sigilbox.ini"
    wine("sigilbox-tool.exe", "protect", windows_path(ini), windows_path(db), VAULT_PASSWORD)
    return db, windows_path(ini)


def tool(*args, check=True):
    return wine("sigilbox-tool.exe", *args, check=check)


def open_sealed(key, sealed):
    """AES-256-CBC under key[:32] after the HMAC-SHA256 under key[32:] checks."""
    assert sealed.startswith("SBX1:"), sealed
    blob = base64.b64decode(sealed[5:], validate=True)
    iv, body, mac = blob[:16], blob[16:-32], blob[-32:]
    assert hmac.compare_digest(hmac.new(key[32:], iv + body, hashlib.sha256).digest(), mac)
    return run("openssl", "enc", "-d", "-aes-256-cbc", "-K", key[:32].hex(), "-iv", iv.hex(),
               input=body, text=False).stdout


@checks.case
def template_holds_the_schema_and_the_default_profile():
    db = BIN / "sigilbox.db"
    assert sql(db, "pragma integrity_check") == "ok"
    assert sql(db, "select name from sqlite_master where type = 'table' order by name").split() == \
        ["item", "profile", "settings", "site", "version"]
    assert sql(db, "select id, name, quote(password) from profile") == "1|default|NULL"
    assert sql(db, "select count(*) from site") == sql(db, "select count(*) from item") == "0"
    assert "ignore numeric default 0" in sql(db, "select sql from sqlite_master where name = 'site'")
    with zipfile.ZipFile(BUILD / "resources" / "app" / "payload.zip") as payload:
        assert payload.read("sigilbox.db") == db.read_bytes(), "the payload carries the template"


@checks.case
def saved_login_is_matched_listed_and_removed():
    db, ini = fresh_store("round")
    url = "http://www.bank.com/login"
    assert tool("save", ini, url, "My Bank", "0", "text:user=caf\u00e9", f"password:pass={PASSWORD}").stdout.split() \
        == ["1"]
    assert sql(db, "select id, profile_id, domain, url, title, match_type, ignore from site") == \
        f"1|1|www.bank.com|{url}|My Bank|1|0"
    rows = sql(db, "select site_id, form_name, item_name, item_id, item_type, hex(item_value) from item "
                   "order by id").splitlines()
    assert rows[0] == "1||user||text|636166E9", rows  # cp1252 bytes of the typed text
    assert rows[1].startswith("1||pass||password|" + b"SBX1:".hex().upper()), rows

    # The password is nowhere in the file, in any of its likely forms.
    data = db.read_bytes()
    for form in (PASSWORD.encode("utf-8"), PASSWORD.encode("utf-16-le"), PASSWORD.encode("cp1252"), b"S3cret"):
        assert form not in data, form

    # The vault password alone opens it: the key row, then the value.
    rounds, salt, wrapped = sql(db, "select value_text from settings where name = 'vault_key'").split("$")
    assert int(rounds) >= 100000 and len(salt) == 32
    kek = hashlib.pbkdf2_hmac("sha256", VAULT_PASSWORD.encode("utf-16-le"), bytes.fromhex(salt), int(rounds), 64)
    vault_key = open_sealed(kek, wrapped)
    assert len(vault_key) == 64
    sealed = sql(db, "select item_value from item where item_type = 'password'")
    assert open_sealed(vault_key, sealed).decode("utf-8") == PASSWORD

    assert tool("find", ini, "http://www.bank.com/other").stdout.split() == ["1", "1"]
    assert tool("find", ini, "http://mail.bank.com/").stdout.split() == ["1", "1"]
    assert tool("find", ini, "http://ank.com/").stdout.split() == ["0", "0"]
    assert tool("find", ini, "file:///C:/page.htm").stdout.split() == ["0", "0"]
    assert tool("value", ini, "1", "password", "pass").stdout.strip() == PASSWORD
    assert tool("list", ini).stdout.strip() == f"1|www.bank.com|{url}|caf\u00e9"

    tool("remove", ini, "1")
    assert sql(db, "select count(*) from site") == sql(db, "select count(*) from item") == "0"
    assert sql(db, "pragma integrity_check") == "ok"


@checks.case
def failures_store_nothing():
    db, ini = fresh_store("failures")
    assert tool("save", ini, "http://a.example.com/", "", "0", "text:user=\u0416uk", check=False).returncode == 1
    assert sql(db, "select count(*) from site") == "0"

    bad = WORK / "failures" / "bad.ini"
    junk = WORK / "failures" / "junk.db"
    junk.write_bytes(b"not a database " * 300)
    for path in ("bad", windows_path(junk)):
        bad.write_text(f"[Settings]\nDBPath={path}\n")
        for args in (("find", "http://a.example.com/"), ("list",), ("remove", "1"),
                     ("save", "http://a.example.com/", "", "0", "text:u=v")):
            assert tool(args[0], windows_path(bad), *args[1:], check=False).returncode == 1, (path, args)
    assert junk.read_bytes() == b"not a database " * 300


@checks.case
def killed_overwrite_leaves_the_old_login_or_the_new_one():
    """SIGKILL at many moments while a login replaces another: the database
    then holds the old login whole or the new one whole, never neither or a
    part of one."""
    db, ini = fresh_store("kill")
    rng = random.Random(41)
    fields = 300
    old = ["text:user=old user", "text:mail=old@example.com"]

    def put_old():
        sql(db, "delete from site; delete from item;")
        tool("save", ini, "http://k.example.com/", "old", "0", *old)

    def timed_fill():
        start = time.monotonic()
        tool("fill", ini, "http://k.example.com/", "1", str(fields))
        return time.monotonic() - start

    put_old()
    timed_fill()  # makes the vault key, warms Wine
    put_old()
    whole = timed_fill()

    def killed_round(delay):
        put_old()
        proc = wine_process("sigilbox-tool.exe", "fill", ini, "http://k.example.com/", "1", str(fields),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(delay)
        kill_program(proc)
        journal = db.with_name(db.name + "-journal").exists()
        assert sql(db, "pragma integrity_check") == "ok"
        sites = sql(db, "select id, title from site").splitlines()
        assert len(sites) == 1, f"{sites} after a kill at {delay:.2f} s"
        site_id, title = sites[0].split("|")
        items = sql(db, f"select item_name, item_type, item_value from item where site_id = {site_id}").splitlines()
        assert sql(db, "select count(*) from item") == str(len(items)), "items of no site"
        if title == "old":
            assert items == ["user|text|old user", "mail|text|old@example.com"], items
            return "midway" if journal else "early"
        assert len(items) == fields and all("|password|SBX1:" in row for row in items), \
            f"{len(items)} of {fields} fields after a kill at {delay:.2f} s"
        return "late"

    delays = [whole * (i + 0.5) / 12 for i in range(12)]
    outcomes = kill_rounds(killed_round, delays, whole, rng, 2, 20)
    print(f"kills landed as {outcomes} (whole run {whole:.2f} s)")
    assert outcomes.count("midway") >= 2, f"kills landed as {outcomes} (whole run {whole:.2f} s)"


checks.run()
