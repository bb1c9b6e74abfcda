"""Virudavo Rododir Express checked from outside: the PC's identity keys and
address book value are exported with Wine's reg before a portable use and
after its end or the repair of a crash, and compared byte for byte; the
mail program is our stand-in named by App Paths, whose log says when it ran
and on which identity; the backup's files are read by the ciphers' header
reader after a repair."""
import configparser
import os
import pathlib
import shutil
import sys
import tempfile
import time

from checks import (PREFIX, Checks, ROOT, BIN, ini_text, kill_program, prefix_processes, wait_for_file, wait_until,
                    windows_path, wine, wine_process)

sys.path.insert(0, str(ROOT / "storage" / "tests" / "data"))
from enc_header import read_header  # noqa: E402

os.environ["LC_ALL"] = "C.UTF-8"
checks = Checks("safeoe_checks")
REG = PREFIX / "drive_c" / "windows" / "system32" / "reg.exe"
PC_ID = "{5A1E0101-0C8B-4D2E-9F00-00000000B001}"
BACKUP_ID = "{5A1E0102-0C8B-4D2E-9F00-00000000B002}"
OE = "\\Software\\Microsoft\\Outlook Express\\5.0"
APP_PATH = r"HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\msimn.exe"
WAB4 = r"HKCU\Software\Microsoft\WAB\WAB4"
WAB_DLL = r"HKLM\Software\Microsoft\WAB\DLLPath"
BACKUP_TIME = int(time.mktime((2009, 3, 2, 9, 8, 7, 0, 0, -1)))
PASSWORD = "device secret"


def reg(*args, check=True):
    return wine(REG, *args, check=check)


def reg_file(lines):
    return "\r\n".join(["Windows Registry Editor Version 5.00", ""] + lines + ["", ""]).encode("utf-16")


def clean_registry():
    for key in (r"HKCU\Identities", r"HKCU\Software\Microsoft\WAB", APP_PATH, WAB_DLL,
                r"HKCU\Software\Microsoft\Internet Account Manager"):
        reg("delete", key, "/f", check=False)


class Scene:
    """The PC: one identity of its own, current, ordinal 5, an address book
    file; a backup on the "device" of another identity made by
    zoebackup-tool (encrypted with a password when asked); the mail
    program's stand-in copied into the scene and named by App Paths."""

    def __init__(self, encrypted=False):
        self.root = pathlib.Path(tempfile.mkdtemp(prefix="zentavo-safeoe-"))
        self.host = self.root / "host"
        self.password = PASSWORD if encrypted else "-"
        clean_registry()
        store = self.root / "pcstore"
        store.mkdir()
        (store / "Inbox.dbx").write_bytes(b"pc mail" * 100)
        bstore = self.root / "bstore"
        (bstore / "Sub").mkdir(parents=True)
        (bstore / "Inbox.dbx").write_bytes(os.urandom(5000))
        (bstore / "Sub" / "Deep.dbx").write_bytes(os.urandom(700))
        self.book = self.root / "user.wab"
        self.book.write_text("# the user's own address book\n")
        pc, other = f"HKEY_CURRENT_USER\\Identities\\{PC_ID}", f"HKEY_CURRENT_USER\\Identities\\{BACKUP_ID}"
        lines = ["[HKEY_CURRENT_USER\\Identities]", '"Last Username"="Home"', f'"Last User ID"="{PC_ID}"',
                 f'"Default User ID"="{PC_ID}"', f'"Start As"="{PC_ID}"', '"Identity Ordinal"=dword:00000005', "",
                 f"[{pc}]", '"Username"="Home"', f'"User ID"="{PC_ID}"', '"Identity Ordinal"=dword:00000004', "",
                 f"[{pc}{OE}]", f'"Store Root"="{windows_path(store).replace(chr(92), chr(92) * 2)}"', "",
                 f"[{other}]", '"Username"="Traveller"', f'"User ID"="{BACKUP_ID}"', "",
                 f"[{other}{OE}]", f'"Store Root"="{windows_path(bstore).replace(chr(92), chr(92) * 2)}"', "",
                 f"[{other}{OE}\\Mail]", '"Check Mail"=dword:00000001', "",
                 f"[{other}\\Software\\Microsoft\\Internet Account Manager\\Accounts\\00000001]",
                 '"Account Name"="Travel mail"']
        (self.root / "fixture.reg").write_bytes(reg_file(lines))
        reg("import", windows_path(self.root / "fixture.reg"))
        out = wine("zoebackup-tool.exe", "backup", windows_path(self.root / "device"), f"Identities\\{BACKUP_ID}",
                   "Traveller", BACKUP_TIME, *([PASSWORD] if encrypted else [])).stdout
        assert "folder" in out, out
        self.backup = self.root / "device" / "OE 2009-03-02 09-08-07"
        # The backup's own identity leaves the PC: it lives on the device now.
        reg("delete", f"HKCU\\Identities\\{BACKUP_ID}", "/f")
        reg("delete", r"HKCU\Software\Microsoft\Internet Account Manager", "/f", check=False)
        self.identity = windows_path(self.backup) + "\\IDENTITIES\\Traveller"
        self.program = self.root / "prog" / "msimn.exe"
        self.program.parent.mkdir()
        shutil.copy(BIN / "hostsim_mailprog.exe", self.program)
        reg("add", APP_PATH, "/ve", "/t", "REG_SZ", "/d", windows_path(self.program), "/f")
        reg("add", WAB_DLL, "/ve", "/t", "REG_SZ", "/d", windows_path(BIN / "wab32.dll"), "/f")
        reg("add", WAB4 + "\\Wab File Name", "/ve", "/t", "REG_EXPAND_SZ", "/d", windows_path(self.book), "/f")
        self.before = self.exports("before")

    def exports(self, name):
        out = []
        for i, key in enumerate((r"HKCU\Identities", WAB4)):
            path = self.root / f"{name}{i}.reg"
            reg("export", key, windows_path(path), "/y")
            out.append(path.read_bytes())
        return out

    def tool(self, *args, check=True):
        return wine("zsafeoe-tool.exe", windows_path(self.host), self.password, *args, check=check)

    def start(self, step=None):
        """Starts the use in a tool that waits to be ended; returns it once
        the start (or the hook after that step) was reached."""
        ready = self.root / "ready.txt"
        ready.unlink(missing_ok=True)
        proc = wine_process("zsafeoe-tool.exe", windows_path(self.host), self.password, "start", self.identity,
                            windows_path(ready), *([step] if step else []))
        text = wait_for_file(ready, proc, 120)
        return proc, text.strip()

    def program_log(self):
        log = pathlib.Path(str(self.program) + ".log")
        return log.read_text(encoding="utf-8-sig").splitlines() if log.exists() else []

    def state(self):
        parser = configparser.ConfigParser(interpolation=None)
        parser.optionxform = str
        parser.read_string(ini_text(self.host / "exec" / "OExpress.ini"))
        return parser["Safe OE"]

    def close(self):
        wine("taskkill.exe", "/f", "/im", "msimn.exe", check=False)
        # taskkill returns before the program is gone; the next scene's mail
        # program must not find this one's instance mutex.
        assert wait_until(lambda: not prefix_processes(b"msimn.exe"), 15), prefix_processes(b"msimn.exe")
        clean_registry()
        shutil.rmtree(self.root, ignore_errors=True)


CURRENT = None


def scene(encrypted=False):
    def wrap(fn):
        def case():
            global CURRENT
            s = CURRENT = Scene(encrypted)
            try:
                fn()
            finally:
                s.close()
        case.__name__ = fn.__name__
        return case
    return wrap


def query(key, value):
    out = reg("query", key, "/v", value, check=False).stdout
    return out.split()[-1] if value in out else None


def temporary_identity():
    out = reg("query", r"HKCU\Identities", check=False).stdout
    keys = [line.strip() for line in out.splitlines() if line.strip().upper().startswith("HKEY_CURRENT_USER\\IDENTITIES\\{")]
    return [k.rsplit("\\", 1)[-1] for k in keys if not k.endswith(PC_ID)]


@checks.case
@scene()
def start_twice_then_end_puts_the_pc_back():
    out = CURRENT.tool("cycle", CURRENT.identity).stdout.split("\n")
    expected = ["start 1", "active 1", "after repair 1", "again 1", "in use 1", "restore 0", "active 0"]
    assert [line.strip() for line in out if line.strip()] == expected, out
    assert CURRENT.exports("after") == CURRENT.before
    log = CURRENT.program_log()
    assert [l.split()[0] for l in log] == ["start", "again", "close"], log
    start = log[0].split(" ", 3)
    assert start[2] != PC_ID and start[3].endswith("\\IDENTITIES\\Traveller\\Messages"), log
    assert CURRENT.state()["Enabled"] == "0"
    assert CURRENT.book.read_text() == "# the user's own address book\n"
    assert not (CURRENT.host / "temp" / "temp.wab").exists()


@checks.case
@scene()
def ending_a_use_that_never_started_changes_nothing():
    assert CURRENT.tool("end").stdout.split() == ["restore", "1"]
    assert CURRENT.exports("after") == CURRENT.before


@checks.case
@scene(encrypted=True)
def crash_after_the_start_is_repaired_once_and_the_backup_encrypted_again():
    proc, text = CURRENT.start()
    try:
        assert text == "started", text
        new = temporary_identity()
        assert len(new) == 1, new
        assert query(r"HKCU\Identities", "Identity Ordinal") == "0x7"
        assert query(f"HKCU\\Identities\\{new[0]}", "Identity Ordinal") == "0x6"
        assert query(f"HKCU\\Identities\\{new[0]}", "QVX Mobile Identity") == "1"
        assert query(r"HKCU\Identities", "Last User ID") == new[0]
        inbox = CURRENT.backup / "Identities" / "Traveller" / "Messages" / "Inbox.dbx"
        assert inbox.read_bytes()[:2] != b"\x29\x00"   # decrypted for the mail program
        state = CURRENT.state()
        assert state["Enabled"] == "1" and state["NewID"] == new[0] and state["Ordinal"] == "5", dict(state)
    finally:
        kill_program(proc)
    out = CURRENT.tool("repair").stdout.split()
    assert out == ["message", "210"], out
    assert CURRENT.exports("after") == CURRENT.before
    assert CURRENT.tool("repair").stdout.split() == []   # once
    assert [l.split()[0] for l in CURRENT.program_log()] == ["start", "close"], CURRENT.program_log()
    seen = 0
    for path in sorted(CURRENT.backup.rglob("*")):
        if path.is_file() and path.suffix not in ("", ".dsc", ".dsc2"):
            assert read_header(path.read_bytes())["headerSize"] == 41, path
            seen += 1
    assert seen >= 4, seen


@checks.case
@scene()
def crash_between_the_first_registry_changes_is_repaired():
    for step in ("1", "2", "3"):
        proc, text = CURRENT.start(step)
        try:
            assert text == f"step {step}", text
            assert CURRENT.state()["Enabled"] == "1"
            assert CURRENT.state()["LastUserID"] == PC_ID and CURRENT.state()["WabPath"]
        finally:
            kill_program(proc)
        assert CURRENT.tool("repair").stdout.split() == ["message", "210"], step
        assert CURRENT.exports(f"after{step}") == CURRENT.before, step
        assert CURRENT.book.read_text() == "# the user's own address book\n", step
    assert CURRENT.program_log() == []


checks.run()
