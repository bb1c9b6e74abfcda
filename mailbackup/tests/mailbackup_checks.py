"""Registry snapshots and backup descriptors checked from outside: a key
that Wine's reg imports from a fixture goes to a .reg2 snapshot, is decoded
by the Python object-archive decoder, imported under another key and
compared with `reg export` of both keys; a descriptor with a Cyrillic user
name is read by configparser."""
import configparser
import os
import pathlib
import shutil
import tempfile

from checks import PREFIX, Checks, windows_path, wine
from objarchive import decode_bytes
from regsnap import READERS

# Wine names Linux files in the locale's character set: UTF-8 always.
os.environ["LC_ALL"] = "C.UTF-8"
checks = Checks("mailbackup_checks")
REG = PREFIX / "drive_c" / "windows" / "system32" / "reg.exe"
BASE = "Software\\Vrokmar\\ZentavoCheck" + str(os.getpid())
LONG_254, LONG_255 = "n" * 254, "m" * 255


def fixture(key):
    """A .reg file (UTF-16, as regedit writes) with every value type."""
    lines = ["Windows Registry Editor Version 5.00", "",
             f"[HKEY_CURRENT_USER\\{key}]",
             '"text"="plain"',
             '@="default value"',
             '"empty"=""',
             '"expand"=hex(2):25,00,55,00,53,00,45,00,52,00,50,00,52,00,4f,00,46,00,49,00,4c,00,45,00,25,00,00,00',
             '"binary"=hex:00,01,fe,ff',
             '"emptybinary"=hex:',
             '"dword"=dword:12345678',
             '"qword"=hex(b):01,02,03,04,05,06,07,08',
             '"multi"=hex(7):61,00,00,00,62,00,00,00,00,00',
             '"none"=hex(0):',
             f'"{LONG_254}"="254"',
             f'"{LONG_255}"="255"',
             '"\u00e9t\u00e9 \u0418\u0432\u0430\u043d"="\u6771\u4eac"',
             "",
             f"[HKEY_CURRENT_USER\\{key}\\Sub \u00fc]",
             '"inner"=dword:00000001',
             "",
             f"[HKEY_CURRENT_USER\\{key}\\Sub \u00fc\\{LONG_255[:200]}]",
             "", ""]
    return "\r\n".join(lines).encode("utf-16")


def reg_export(key, path):
    wine(REG, "export", "HKCU\\" + key, windows_path(path), "/y")
    return path.read_bytes().decode("utf-16")


@checks.case
def snapshot_round_trip_equals_reg_export():
    work = pathlib.Path(tempfile.mkdtemp(prefix="zentavo-reg-"))
    source, target = BASE + "\\Source", BASE + "\\Target"
    try:
        (work / "fixture.reg").write_bytes(fixture(source))
        wine(REG, "import", windows_path(work / "fixture.reg"))
        wine("zregsnap-tool.exe", "export", source, windows_path(work / "s.reg2"))
        root, _ = decode_bytes((work / "s.reg2").read_bytes(), READERS)
        assert root["class"] == "RegistryKey" and root["name"] == "Source"
        values = {v["name"]: v for v in root["values"]}
        assert values["dword"]["type"] == 4 and values["dword"]["data"] == bytes.fromhex("78563412")
        assert values["qword"]["type"] == 11 and values["none"]["type"] == 0 and values["none"]["data"] == b""
        assert values["empty"]["data"] == b"\0\0" and values[""]["type"] == 1
        assert LONG_254 in values and LONG_255 in values
        assert values["\u00e9t\u00e9 \u0418\u0432\u0430\u043d"]["data"].decode("utf-16-le") == "\u6771\u4eac\0"
        assert [k["name"] for k in root["keys"]] == ["Sub \u00fc"]
        wine(REG, "add", "HKCU\\" + target, "/f")
        for _ in range(2):  # a second import changes nothing
            wine("zregsnap-tool.exe", "import", windows_path(work / "s.reg2"), target)
            original = reg_export(source, work / "a.reg").replace("\\Source", "\\Target")
            copy = reg_export(target, work / "b.reg")
            assert original == copy, (original, copy)
        # A damaged snapshot writes nothing and fails.
        (work / "bad.reg2").write_bytes((work / "s.reg2").read_bytes()[:-3])
        wine(REG, "add", "HKCU\\" + BASE + "\\Empty", "/f")
        before = reg_export(BASE + "\\Empty", work / "c.reg")
        result = wine("zregsnap-tool.exe", "import", windows_path(work / "bad.reg2"), BASE + "\\Empty", check=False)
        assert result.returncode == 1
        assert reg_export(BASE + "\\Empty", work / "d.reg") == before
    finally:
        wine(REG, "delete", "HKCU\\" + BASE, "/f", check=False)
        shutil.rmtree(work)


@checks.case
def descriptor_with_a_cyrillic_user_name_reads_in_configparser():
    work = pathlib.Path(tempfile.mkdtemp(prefix="zentavo-dsc-"))
    try:
        wine("zregsnap-tool.exe", "descriptor", windows_path(work), "Identity", "Username", "\u0418\u0432\u0430\u043d")
        wine("zregsnap-tool.exe", "descriptor", windows_path(work), "BACKUP INFO", "Date", "2008-05-17 14-03-22")
        data = (work / "backup.dsc2").read_bytes()
        assert data[:2] == b"\xff\xfe", data[:8]
        parser = configparser.ConfigParser(interpolation=None)
        parser.read_string(data.decode("utf-16"))
        assert parser["Identity"]["Username"] == "\u0418\u0432\u0430\u043d"
        assert parser["BACKUP INFO"]["Date"] == "2008-05-17 14-03-22"
    finally:
        shutil.rmtree(work)


checks.run()
