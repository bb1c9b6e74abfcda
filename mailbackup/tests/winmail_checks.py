"""The Windows Mail engine checked from outside: Windows Mail's data is made
under the prefix's user profile and its key imported by Wine's reg; after a
backup onto the demo device each folder matches the PC's under `diff -r`
and mail.rgs, decoded by the Python object-archive decoder, holds what
`reg export` shows of the key; after the PC changed, a restore gives back
the same trees and the same `reg export`, with the changed store kept
beside the restored one; a damaged mail.rgs leaves the key as it was."""
import getpass
import os
import pathlib
import shutil
import struct
import tempfile

from checks import PREFIX, Checks, run, windows_path, wine
from objarchive import decode_bytes
from regsnap import READERS

# Wine names Linux files in the locale's character set: UTF-8 always.
os.environ["LC_ALL"] = "C.UTF-8"
checks = Checks("winmail_checks")
REG = PREFIX / "drive_c" / "windows" / "system32" / "reg.exe"
KEY = "Software\\Microsoft\\Windows Mail"
PROFILE = PREFIX / "drive_c" / "users" / getpass.getuser()
LOCAL = PROFILE / "AppData" / "Local" / "Microsoft"
PC = {"contacts": PROFILE / "Contacts", "calendar": LOCAL / "Windows Calendar", "mail": LOCAL / "Windows Mail"}
ASIDE = LOCAL / "backup"
DEVICE = (PREFIX / "dosdevices" / "e:").resolve() / "ZentavoSettings" / "Windows Mail"


def snapshot_keys(node, path="", out=None):
    """{relative key path: {value name: (type, data)}} of a decoded snapshot."""
    out = {} if out is None else out
    out[path] = {v["name"]: (v["type"], v["data"]) for v in node["values"]}
    for sub in node["keys"]:
        snapshot_keys(sub, (path + "\\" if path else "") + sub["name"], out)
    return out


def unquote(text):
    """The quoted string at the start of text and what follows it."""
    assert text[0] == '"', text
    out, i = [], 1
    while text[i] != '"':
        if text[i] == "\\":
            i += 1
        out.append(text[i])
        i += 1
    return "".join(out), text[i + 1:]


def reg_keys(text, base):
    """The same mapping read from reg export's text of base."""
    lines, joined = text.splitlines(), []
    for line in lines:
        if joined and joined[-1].endswith("\\") and not joined[-1].startswith("["):
            joined[-1] = joined[-1][:-1] + line.strip()
        else:
            joined.append(line)
    keys, current = {}, None
    for line in joined:
        if line.startswith("["):
            full = line[1:-1]
            current = full[len(base):].lstrip("\\")
            keys[current] = {}
        elif line.startswith('"') or line.startswith("@="):
            name, rest = ("", line[1:]) if line.startswith("@") else unquote(line)
            data = rest[1:]
            if data.startswith('"'):
                keys[current][name] = (1, (unquote(data)[0] + "\0").encode("utf-16-le"))
            elif data.startswith("dword:"):
                keys[current][name] = (4, struct.pack("<I", int(data[6:], 16)))
            else:
                kind, _, hexes = data.partition(":")
                number = int(kind[4:-1], 16) if kind.startswith("hex(") else 3
                keys[current][name] = (number, bytes(int(h, 16) for h in hexes.split(",") if h))
    return keys


def reg_export(work):
    out = work / "export.reg"
    wine(REG, "export", "HKCU\\" + KEY, windows_path(out), "/y")
    return out.read_bytes().decode("utf-16")


def fixture_reg():
    root = "%USERPROFILE%\\AppData\\Local\\Microsoft\\Windows Mail\\\0"
    expand = ",".join(f"{b:02x}" for b in root.encode("utf-16-le"))
    lines = ["Windows Registry Editor Version 5.00", "",
             f"[HKEY_CURRENT_USER\\{KEY}]",
             f'"Store Root"=hex(2):{expand}',
             '"Check Mail"=dword:0000001e',
             '"Signature"="Grüße, \\"Zoë\\""',
             '"Layout"=hex:01,02,03,fe',
             "",
             f"[HKEY_CURRENT_USER\\{KEY}\\Mail]",
             '"Poll For Mail"=dword:00000001',
             "", ""]
    return "\r\n".join(lines).encode("utf-16")


def write(path, data):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(data)


def clean():
    for folder in [*PC.values(), ASIDE]:
        shutil.rmtree(folder, ignore_errors=True)
    wine(REG, "delete", "HKCU\\" + KEY, "/f", check=False)


@checks.case
def backup_and_restore_match_diff_and_reg_export():
    work = pathlib.Path(tempfile.mkdtemp(prefix="zentavo-winmail-"))
    backup = DEVICE / f"WinMail check {os.getpid()}"
    clean()
    try:
        write(PC["contacts"] / "Zoë Ünal.contact", b"<contact>Zoe</contact>")
        write(PC["contacts"] / "Friends" / "Carl.contact", b"<contact>Carl</contact>")
        write(PC["calendar"] / "Calendars" / "Home.ics", b"BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n")
        write(PC["mail"] / "Local Folders" / "Inbox" / "one.eml", b"Subject: one\r\n\r\nfirst")
        write(PC["mail"] / "WindowsMail.MSMessageStore", os.urandom(70000))
        (work / "fixture.reg").write_bytes(fixture_reg())
        wine(REG, "import", windows_path(work / "fixture.reg"))
        registry = reg_export(work)

        wine("zwinmail-tool.exe", "backup", windows_path(backup))
        for part, folder in PC.items():
            run("diff", "-r", folder, backup / part)
        root, _ = decode_bytes((backup / "mail.rgs").read_bytes(), READERS)
        assert root["class"] == "RegistryKey" and root["name"] == "Windows Mail"
        exported = reg_keys(registry, "HKEY_CURRENT_USER\\" + KEY)
        assert sorted(exported) == ["", "Mail"] and len(exported[""]) == 4, exported
        assert snapshot_keys(root) == exported

        write(PC["contacts"] / "Zoë Ünal.contact", b"<contact>changed</contact>")
        write(PC["contacts"] / "New.contact", b"<contact>new</contact>")
        (PC["calendar"] / "Calendars" / "Home.ics").unlink()
        write(PC["mail"] / "Local Folders" / "Inbox" / "two.eml", b"Subject: two")
        wine(REG, "add", "HKCU\\" + KEY, "/v", "Check Mail", "/t", "REG_DWORD", "/d", "5", "/f")
        shutil.copytree(PC["mail"], work / "changed store")

        wine("zwinmail-tool.exe", "restore", windows_path(backup))
        for part, folder in PC.items():
            run("diff", "-r", folder, backup / part)
        assert reg_export(work) == registry
        run("diff", "-r", ASIDE, work / "changed store")

        # A mail.rgs cut in half changes nothing of the key and is reported
        # as the error it is, never as a success.
        data = (backup / "mail.rgs").read_bytes()
        (backup / "mail.rgs").write_bytes(data[:len(data) // 2])
        wine(REG, "add", "HKCU\\" + KEY, "/v", "Check Mail", "/t", "REG_DWORD", "/d", "7", "/f")
        changed = reg_export(work)
        result = wine("zwinmail-tool.exe", "restore", windows_path(backup), "2", check=False)
        told = result.stdout + result.stderr
        assert result.returncode == 1, told
        assert "[Importing registry info][" in told and "Success" not in told, told
        assert reg_export(work) == changed
    finally:
        clean()
        shutil.rmtree(backup, ignore_errors=True)
        shutil.rmtree(work)


checks.run()
