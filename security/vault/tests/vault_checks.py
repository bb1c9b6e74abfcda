"""Checks of the password vault page (vault-host shows it as the Internet
Options container would) against outside tools: fixture databases made and
read by sqlite3, the database on the device decrypted by openssl
(AES-128-ECB, key the MD5 of the vault password's UTF-16LE code units) and
compared by md5sum, sigilbox.ini and sigilboxreg.ini read by configparser,
the registrar a stand-in that answers "0", "1" or nothing, and Internet
Explorer a recorder named by App Paths that logs its arguments."""
import base64
import configparser
import getpass
import hashlib
import hmac
import random
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

from checks import BIN, PREFIX, ROOT, Checks, ini_text, kill_program, kill_rounds, run, wait_until, windows_path, \
    wine, wine_command, wine_process

sys.path.insert(0, str(ROOT / "storage" / "tests" / "data"))
from enc_header import SIZE, make_header, read_header  # noqa: E402

checks = Checks("vault_checks")
VAULT_PASSWORD = "Kq7vRmPw3xZt!!Lb~~Ny%h9"
APP_PATH = r"HKLM\Software\Microsoft\Windows\CurrentVersion\App Paths\IEXPLORE.EXE"
# The working copy's folder: "Low" of the user's temporary folder, then the
# program's name.
COPY = PREFIX / "drive_c" / "users" / getpass.getuser() / "Temp" / "Low" / "vault-host" / "sigilbox.db"
SCHEMA = ROOT / "sigilbox" / "sigilbox-schema.sql"


def sql(db, statement):
    return run("sqlite3", "-bail", db, statement).stdout.strip()


def key(password):
    out = run("bash", "-c", 'printf "%s" "$1" | iconv -f UTF-8 -t UTF-16LE | md5sum', "-", password).stdout
    return out.split()[0]


def md5sum(path):
    return run("md5sum", path).stdout.split()[0]


def encrypt(plain, target, password):
    """The 41-byte header and the body as the suite writes them."""
    data = plain.read_bytes()
    padded = data + b"\0" * (-len(data) % 16)
    body = run("openssl", "enc", "-aes-128-ecb", "-nopad", "-K", key(password), input=padded, text=False).stdout
    target.write_bytes(make_header(2, len(data)) + body)


def decrypt(encrypted, target, password):
    data = encrypted.read_bytes()
    header = read_header(data)
    assert header["headerSize"] == SIZE and header["marker"] == b"----" and header["terminator"] == 0, header
    plain = run("openssl", "enc", "-d", "-aes-128-ecb", "-nopad", "-K", key(password), input=data[SIZE:],
                text=False).stdout
    target.write_bytes(plain[:header["plainSize"]])


def open_sealed(sealed, key):
    """A value sealed under a 64-byte key ("SBX1:" + base64 of IV, AES-256-CBC
    body, HMAC-SHA256), or None when the HMAC refuses the key."""
    assert sealed.startswith("SBX1:"), sealed
    blob = base64.b64decode(sealed[5:])
    iv, body, mac = blob[:16], blob[16:-32], blob[-32:]
    if not hmac.compare_digest(hmac.new(key[32:], iv + body, hashlib.sha256).digest(), mac):
        return None
    return run("openssl", "enc", "-d", "-aes-256-cbc", "-K", key[:32].hex(), "-iv", iv.hex(), input=body,
               text=False).stdout


def open_vault_key(db, password):
    """The database's vault key ("rounds$salt$sealed" in settings row
    vault_key) under PBKDF2-HMAC-SHA256 of the password's UTF-16LE code
    units, or None when the password does not open it."""
    rounds, salt, sealed = sql(db, "select value_text from settings where name = 'vault_key'").split("$", 2)
    wrapping = hashlib.pbkdf2_hmac("sha256", password.encode("utf-16-le"), bytes.fromhex(salt), int(rounds), 64)
    return open_sealed(sealed, wrapping)


def section(path, name):
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read_string(ini_text(path))
    return parser[name] if parser.has_section(name) else {}


class Scene:
    """The program folder (sigilbox.dll, the template, the registrar's
    stand-in), the device's settings folder (on C:, a volume with ACLs, or
    on Z:) and the settings file."""

    def __init__(self, on_c=False, answer="0"):
        self.root = pathlib.Path(tempfile.mkdtemp(prefix="zentavo-vault-"))
        self.pc = self.root / "pc"
        self.pc.mkdir()
        for file in ("sigilbox.dll", "sigilbox.db"):
            shutil.copyfile(BIN / file, self.pc / file)
        shutil.copyfile(BIN / "vault_fake_registrar.exe", self.pc / "sigilboxreg.exe")
        self.answer(answer)
        if on_c:
            self.device = PREFIX / "drive_c" / self.root.name
            self.device_arg = "C:\\" + self.root.name
        else:
            self.device = self.root / "device"
            self.device_arg = windows_path(self.device)
        self.device.mkdir()
        self.db = self.device / "sigilbox.db"
        self.settings = self.root / "settings.ini"
        self.rows()
        COPY.unlink(missing_ok=True)

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)
        if self.device_arg.startswith("C:"):
            shutil.rmtree(self.device, ignore_errors=True)
        COPY.unlink(missing_ok=True)

    def answer(self, value):
        (self.pc / "answer.txt").unlink(missing_ok=True)
        if value is not None:
            (self.pc / "answer.txt").write_text(value)

    def rows(self, encryption="0", registered="0", wanted="0", told="1"):
        # Rows 12, 28 and 29 under the key names the files have always had;
        # told: the notice on a vault without data encryption was shown.
        self.settings.write_text(f"[Settings]\r\ndeviceUID={encryption}\r\n[Sigilbox]\r\n"
                                 f"SigilboxUserOption={registered}\r\nLostAndFoundClassic={wanted}\r\n"
                                 f"[Password Vault]\r\nUnprotectedNoticeShown={told}\r\n",
                                 encoding="ascii")

    def row(self, name):
        place = {28: ("Sigilbox", "SigilboxUserOption"), 29: ("Sigilbox", "LostAndFoundClassic")}[name]
        return section(self.settings, place[0]).get(place[1])

    def host(self, *steps, vista=False, timeout=240):
        result = wine("vault-host.exe", windows_path(self.pc), self.device_arg, windows_path(self.settings),
                      "1" if vista else "0", *steps, timeout=timeout)
        return result.stdout.splitlines()

    def registrar_runs(self):
        log = self.pc / "sigilboxreg.log"
        return log.read_text().split() if log.exists() else []

    def library_db_path(self):
        # Read as the library's private-profile read does: quotes removed.
        return section(self.pc / "sigilbox.ini", "Settings").get("DBPath", "").strip('"')


def make_db(path, sites):
    """sites: (id, domain, url, [account names])."""
    statements = [f".read {SCHEMA}"]
    for site_id, domain, url, accounts in sites:
        statements.append(f"insert into site values ({site_id}, 1, '{domain}', '{url}', 't', 1, 0);")
        for name in accounts:
            statements.append(f"insert into item (site_id, form_name, item_name, item_id, item_type, item_value) "
                              f"values ({site_id}, 'f', 'u', '', 'text', '{name}');")
    run("sqlite3", "-bail", path, *statements)


def rows_of(lines):
    return [line[4:].split("|") for line in lines if line.startswith("row ")]


LONG_DOMAIN = "x" * 300 + ".example"
LONG_URL = "http://" + LONG_DOMAIN + "/" + "p" * 700
LONG_USER = "u" * 400


@checks.case
def rows_in_domain_order_and_deletions_seen_by_sqlite3():
    scene = Scene()
    try:
        make_db(scene.db, [(10, "c.example", "http://c.example/login", ["carol"]),
                           (11, "a.example", "http://a.example/2", ["ann", "anne"]),
                           (12, "a.example", "http://a.example/1", [LONG_USER]),
                           (13, "b.example", "http://b.example/refuse", ["bob"]),
                           (14, LONG_DOMAIN, LONG_URL, [])])
        # The library's refusal: the database reports an error for this site.
        sql(scene.db, "create trigger refuse before delete on site when old.id = 13 "
                      "begin select raise(abort, 'refused'); end;")
        out = scene.host("open", "rows", "select", "0", "delete", "rows", "select", "1,2", "delete", "rows",
                         "select", "1", "delete", "rows", "close")
        listings = []
        for line in out:
            if line.startswith("rows "):
                listings.append([])
            elif line.startswith("row "):
                listings[-1].append(line[4:].split("|"))
        first = [["a.example", "http://a.example/1", LONG_USER], ["a.example", "http://a.example/2", "ann,anne"],
                 ["b.example", "http://b.example/refuse", "bob"], ["c.example", "http://c.example/login", "carol"],
                 [LONG_DOMAIN, LONG_URL, ""]]
        assert listings[0] == first, listings[0]
        assert listings[1] == first[1:], listings[1]
        # Rows 1 and 2 (b refused, c deleted): c goes, b stays and is named.
        assert listings[2] == [first[1], first[2], first[4]], listings[2]
        assert listings[3] == listings[2], listings[3]
        boxes = [line for line in out if line.startswith("box ")]
        # Several rows: each refused URL after a line break; one row: the URL.
        # (The notice on a vault without data encryption was shown before.)
        assert boxes == ['box Error|Failed to delete:"\\nhttp://b.example/refuse"',
                         'box Error|Failed to delete:"http://b.example/refuse"'], boxes
        assert sql(scene.db, "select id from site order by id") == "11\n13\n14"
        assert sql(scene.db, "select count(*) from item where site_id in (10, 12)") == "0"
    finally:
        scene.close()


@checks.case
def first_use_copies_template_saves_through_the_library_and_close_encrypts():
    scene = Scene()
    try:
        scene.rows(encryption="1")
        out = scene.host("open", "state", "rows", "close")
        assert "state box=0 open=1 copy=" in out, out
        assert rows_of(out) == [], out
        plain = scene.root / "plain.db"
        decrypt(scene.db, plain, VAULT_PASSWORD)
        assert sql(plain, "select name from profile") == "default"
        assert md5sum(plain) == md5sum(BIN / "sigilbox.db")
        # The library reads its settings before it loads: a login saved
        # through it while the page is open lands in the device's database.
        out = scene.host("open", "save", "http://shop.example/in", "walter", "s3cret", "refresh", "rows", "close")
        assert "saved 0" in out, out
        assert ["shop.example", "http://shop.example/in", "walter"] in rows_of(out), out
        assert scene.library_db_path() == windows_path(scene.db)
        decrypt(scene.db, plain, VAULT_PASSWORD)
        assert sql(plain, "select url from site") == "http://shop.example/in"
        assert sql(plain, "select item_value from item where item_type = 'password'").startswith("SBX1:")
        # Without data encryption it stays plain after the close.
        scene.rows(encryption="0")
        out = scene.host("open", "rows", "close")
        assert ["shop.example", "http://shop.example/in", "walter"] in rows_of(out), out
        assert sql(scene.db, "select count(*) from site") == "1"
    finally:
        scene.close()


@checks.case
def database_under_another_key_is_refused_and_left_as_it_is():
    scene = Scene()
    try:
        plain = scene.root / "plain.db"
        make_db(plain, [(1, "a.example", "http://a.example/", ["ann"])])
        encrypt(plain, scene.db, "another password")
        before = md5sum(scene.db)
        scene.rows(encryption="1")
        out = scene.host("open", "state", "rows", "close")
        assert "state box=0 open=0 copy=" in out, out
        assert rows_of(out) == []
        assert any(line.startswith("box Error|The password vault could not be opened") for line in out), out
        assert md5sum(scene.db) == before
        assert not (scene.pc / "sigilbox.ini").exists()
        # Under the vault password the same data opens.
        encrypt(plain, scene.db, VAULT_PASSWORD)
        out = scene.host("open", "rows", "close")
        assert rows_of(out) == [["a.example", "http://a.example/", "ann"]], out
    finally:
        scene.close()


@checks.case
def with_data_encryption_on_the_vault_is_under_the_users_password():
    scene = Scene()
    try:
        # Without data encryption the page tells once that the passwords are
        # only as safe as the device; the vault stays under the vault
        # database password.
        scene.rows(encryption="0", told="0")
        out = scene.host("open", "save", "http://shop.example/in", "walter", "s3cret", "close", "open", "close")
        assert "saved 0" in out, out
        boxes = [line for line in out if line.startswith("box ")]
        assert len(boxes) == 1 and boxes[0].startswith("box Warning|Data encryption is off"), boxes
        assert open_vault_key(scene.db, VAULT_PASSWORD) is not None
        # The device as earlier versions left it: the file encrypted under
        # the vault database password too.
        plain = scene.root / "plain.db"
        shutil.copyfile(scene.db, plain)
        encrypt(plain, scene.db, VAULT_PASSWORD)

        # With data encryption on it opens with the user's password and is
        # put under it: neither the file nor the vault key opens with the
        # built-in password any more.
        scene.rows(encryption="1", told="0")
        out = scene.host("password", "Mein Kennwort", "open", "rows", "close")
        assert rows_of(out) == [["shop.example", "http://shop.example/in", "walter"]], out
        assert not any(line.startswith("box ") for line in out), out
        decrypt(scene.db, plain, VAULT_PASSWORD)
        assert not plain.read_bytes().startswith(b"SQLite format 3\0")
        decrypt(scene.db, plain, "Mein Kennwort")
        assert open_vault_key(plain, VAULT_PASSWORD) is None
        key = open_vault_key(plain, "Mein Kennwort")
        assert key is not None and len(key) == 64
        assert open_sealed(sql(plain, "select item_value from item where item_type = 'password'"), key) == b"s3cret"

        # The library seals new logins with the same key, under the user's
        # password; the page without that password refuses the database.
        out = scene.host("password", "Mein Kennwort", "open", "save", "http://mail.example/in", "anna", "pw 2",
                         "refresh", "rows", "close")
        assert len(rows_of(out)) == 2, out
        decrypt(scene.db, plain, "Mein Kennwort")
        sealed = sql(plain, "select item_value from item where item_type = 'password' order by id").split("\n")
        assert [open_sealed(value, key) for value in sealed] == [b"s3cret", b"pw 2"]
        before = md5sum(scene.db)
        out = scene.host("password", "Falsches", "open", "state", "close")
        assert "state box=0 open=0 copy=" in out, out
        assert md5sum(scene.db) == before
    finally:
        scene.close()


def vault_state(scene, password):
    """(layer, key) of the device's vault: "plain" or "sealed" (encrypted
    under the password), its key under the "default" vault password or the
    "user"'s; the file whole and its saved password readable either way."""
    plain = scene.root / "state.db"
    if scene.db.read_bytes().startswith(b"SQLite format 3\0"):
        shutil.copyfile(scene.db, plain)
        layer = "plain"
    else:
        decrypt(scene.db, plain, password)
        layer = "sealed"
    assert sql(plain, "pragma integrity_check") == "ok", layer
    owner = "default"
    key = open_vault_key(plain, VAULT_PASSWORD)
    if key is None:
        owner, key = "user", open_vault_key(plain, password)
    assert key is not None, f"{layer}: the vault key opens with neither password"
    assert open_sealed(sql(plain, "select item_value from item where item_type = 'password'"), key) == b"s3cret"
    return layer, owner


@checks.case
def killed_seal_and_unseal_leave_a_vault_that_opens():
    """SIGKILL at many moments while the vault is put under the user's
    password (after Protect or Change) and taken back from it (before Change
    or Remove): the file is always whole, plain or encrypted under the
    user's password, and the saved password opens with the key's password."""
    scene = Scene()
    rng = random.Random(73)
    try:
        scene.host("open", "save", "http://shop.example/in", "walter", "s3cret", "close")
        plain = scene.root / "plain.db"
        shutil.copyfile(scene.db, plain)
        assert vault_state(scene, "Kennwort") == ("plain", "default")
        scene.host("seal", "Kennwort")
        assert vault_state(scene, "Kennwort") == ("sealed", "user")
        sealed = scene.root / "sealed.db"
        shutil.copyfile(scene.db, sealed)

        for step, start, states in (("seal", plain, [("plain", "default"), ("plain", "user"), ("sealed", "user")]),
                                    ("unseal", sealed, [("sealed", "user"), ("plain", "user"), ("plain", "default")])):
            def run_whole():
                shutil.copyfile(start, scene.db)
                started = time.monotonic()
                assert scene.host(step, "Kennwort") == [f"{step} done"]
                assert vault_state(scene, "Kennwort") == states[2]
                return time.monotonic() - started

            whole = run_whole()

            def killed_round(delay):
                shutil.copyfile(start, scene.db)
                proc = wine_process("vault-host.exe", windows_path(scene.pc), scene.device_arg,
                                    windows_path(scene.settings), "0", step, "Kennwort",
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                time.sleep(delay)
                kill_program(proc)
                state = vault_state(scene, "Kennwort")
                assert state in states, f"{step}: {state} after a kill at {delay:.2f} s"
                return ("early", "midway", "late")[states.index(state)]

            delays = [whole * (i + 0.5) / 8 for i in range(8)]
            outcomes = kill_rounds(killed_round, delays, whole, rng, 1, 10)
            print(f"{step}: kills landed as {outcomes} (whole run {whole:.2f} s)")
            if step == "unseal":
                # Its key moves after the file is plain: a window of a second.
                assert "midway" in outcomes, outcomes
            # What a killed run left, the next run finishes.
            run_whole()
    finally:
        scene.close()


@checks.case
def working_copy_on_an_acl_volume_from_vista_on():
    scene = Scene(on_c=True)
    try:
        make_db(scene.db, [(1, "device.example", "http://device.example/", [])])
        # Before Vista the library works on the device's file.
        scene.host("open", "close", vista=False)
        assert scene.library_db_path() == scene.device_arg + "\\sigilbox.db"
        # A copy older than the device's database is made again from it.
        COPY.parent.mkdir(parents=True, exist_ok=True)
        make_db(COPY, [(1, "stale.example", "http://stale.example/", [])])
        os.utime(COPY, (time.time() - 3600, time.time() - 3600))
        out = scene.host("open", "state", "rows", "close", vista=True)
        assert any(line.startswith("state ") and line.endswith("\\Temp\\Low\\vault-host\\sigilbox.db")
                   for line in out), out
        assert scene.library_db_path().endswith("\\Temp\\Low\\vault-host\\sigilbox.db")
        assert rows_of(out) == [["device.example", "http://device.example/", ""]], out
        assert not COPY.exists()
        # A newer copy holds the last changes of a run that never closed the
        # page: it is kept and reaches the device at the close.
        COPY.parent.mkdir(parents=True, exist_ok=True)
        make_db(COPY, [(1, "crash.example", "http://crash.example/", [])])
        os.utime(scene.db, (time.time() - 7200, time.time() - 7200))
        os.utime(COPY, (time.time() - 3600, time.time() - 3600))
        out = scene.host("open", "rows", "close", vista=True)
        assert rows_of(out) == [["crash.example", "http://crash.example/", ""]], out
        assert sql(scene.db, "select domain from site") == "crash.example"
        assert not COPY.exists()
        # A copy back that fails keeps the working copy.
        blocker = scene.device / "sigilbox.db.vault-working"
        blocker.mkdir()
        before = md5sum(scene.db)
        out = scene.host("open", "save", "http://late.example/", "lee", "pw", "close", vista=True)
        assert "saved 0" in out, out
        assert COPY.exists()
        assert sql(COPY, "select domain from site order by domain") == "crash.example\nlate.example"
        assert md5sum(scene.db) == before
        blocker.rmdir()
        out = scene.host("open", "rows", "close", vista=True)
        assert len(rows_of(out)) == 2, out
        assert sql(scene.db, "select count(*) from site") == "2"
    finally:
        scene.close()


@checks.case
def registrar_answers_and_the_rows_of_the_switch():
    scene = Scene()
    try:
        result_file = scene.pc / "sigilboxreg.ini"
        # The user's choice, not registered here: registered quietly at open,
        # unregistered at close.
        scene.rows(registered="0", wanted="1")
        out = scene.host("open", "state", "close")
        assert "state box=1 open=1 copy=" in out, out
        assert scene.registrar_runs() == ["/register", "/unregister"]
        assert (scene.row(28), scene.row(29)) == ("0", "1")
        assert section(result_file, "sigilboxreg")["result"] == "FF"
        # Left registered by a run that never closed: unregistered, the
        # choice not applied; a quiet failure is not told and the row
        # records the wanted state.
        (scene.pc / "sigilboxreg.log").unlink()
        scene.answer("1")
        scene.rows(registered="1", wanted="1")
        out = scene.host("open", "state", "close")
        assert "state box=0 open=1 copy=" in out, out
        assert not any(line.startswith("box ") for line in out), out
        assert scene.registrar_runs() == ["/unregister"]
        assert (scene.row(28), scene.row(29)) == ("0", "1")
        assert section(result_file, "sigilboxreg")["result"] == "FF"
        # The user switches on, the registrar refuses: unregister and
        # register again are tried, 672 is told, the box goes back.
        (scene.pc / "sigilboxreg.log").unlink()
        scene.rows()
        out = scene.host("open", "toggle", "state", "close")
        assert "state box=0 open=1 copy=" in out, out
        boxes = [line for line in out if line.startswith("box ")]
        assert boxes[0] == "box Warning|Zentavo has to close all the Internet Explorer windows!\\n" \
                           "Are you sure you want to continue?", boxes
        assert boxes[1] == "box Warning|To use this function the operating system requires you to have " \
                           "administrative rights. ", boxes
        assert len(boxes) == 2, boxes
        assert scene.registrar_runs() == ["/register", "/unregister"]
        assert (scene.row(28), scene.row(29)) == ("0", "0")
        # Switching on and off with a registrar that answers "0".
        (scene.pc / "sigilboxreg.log").unlink()
        scene.answer("0")
        out = scene.host("open", "toggle", "state", "toggle", "state", "toggle", "state", "close")
        states = [line for line in out if line.startswith("state ")]
        assert [s.split()[1] for s in states] == ["box=1", "box=0", "box=1"], out
        assert scene.registrar_runs() == ["/register", "/unregister", "/register", "/unregister"]
        assert (scene.row(28), scene.row(29)) == ("0", "1")
        # Declining to close the browser changes nothing.
        (scene.pc / "sigilboxreg.log").unlink()
        scene.rows()
        out = scene.host("--no", "open", "toggle", "state", "close")
        assert "state box=0 open=1 copy=" in out, out
        assert scene.registrar_runs() == []
        assert scene.row(29) == "0"
        # No answer: given up after about 10 seconds, quietly at open.
        scene.answer(None)
        scene.rows(registered="1")
        started = time.monotonic()
        out = scene.host("open", "state", "close")
        assert 9 <= time.monotonic() - started, "the registrar's answer was not waited for"
        assert "state box=0 open=1 copy=" in out and not any(line.startswith("box ") for line in out), out
        assert scene.row(28) == "0"
        # An answer written after the page gave up is read by the next run.
        scene.answer("0")
        scene.rows(registered="0", wanted="1")
        out = scene.host("open", "state", "close")
        assert "state box=1 open=1 copy=" in out, out
    finally:
        scene.close()


@checks.case
def browser_is_started_with_one_web_address_and_quiet_runs_end_none():
    scene = Scene()
    recorder = scene.root / "ie" / "iexplore.exe"
    recorder.parent.mkdir()
    shutil.copyfile(BIN / "vault_argument_recorder.exe", recorder)
    log = pathlib.Path(str(recorder) + ".log")
    wine_command("reg", "add", APP_PATH, "/ve", "/t", "REG_SZ", "/d", windows_path(recorder), "/f")
    running = wine_process(recorder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        assert wait_until(lambda: log.exists() and "start" in log.read_text(encoding="utf-8-sig"), 60)
        odd = 'http://odd.example/a b "quoted" \\" end'
        make_db(scene.db, [(1, "a.example", odd.replace("'", "''"), []),
                           (2, "b.example", "file:///C:/windows/notepad.exe", []),
                           (3, "c.example", 'javascript:alert(1)', [])])
        scene.rows(registered="1", wanted="1")
        before = log.read_text(encoding="utf-8-sig")
        out = scene.host("open", "select", "1", "dblclick", "select", "2", "dblclick", "wait", "300",
                         "select", "0", "dblclick", "close")
        assert scene.registrar_runs() == ["/unregister"], scene.registrar_runs()
        assert running.poll() is None, "a quiet run ended the browser"
        assert wait_until(lambda: log.read_text(encoding="utf-8-sig").count("start") == 2, 30)
        # (The engine closes the browsers it started when the page goes.)
        added = [line for line in log.read_text(encoding="utf-8-sig")[len(before):].splitlines()
                 if not line.startswith("close ")]
        assert added[0].startswith("start ") and added[0].endswith(" 1"), added
        assert added[1] == "arg " + odd, added
        assert len(added) == 2, added
        # The quiet register at open and unregister at close end it neither.
        scene.rows(registered="0", wanted="1")
        scene.host("open", "close")
        assert running.poll() is None, "a quiet run ended the browser"
    finally:
        wine_command("taskkill", "/f", "/im", "iexplore.exe", check=False)
        try:
            running.wait(timeout=30)
        except subprocess.TimeoutExpired:
            running.kill()
        wine_command("reg", "delete", APP_PATH, "/f", check=False)
        scene.close()


checks.run()
