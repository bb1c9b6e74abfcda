"""Checks of the encryption change with outside tools: a device with all six
data areas (nested folders, files the areas' filters keep plain) is
protected, moved to a new password and unprotected, each cut once by a
failed write and once by the process ending, at points spread over the
operation. Afterwards every file is byte for byte its original (md5sum) or
has a valid 41-byte header (enc_header.py) and, under the key of the
password the settings row verifies (pbkdf2 by hashlib), decrypts with
openssl to its original; the rows say encryption is on while any file is
encrypted. Clean runs: protect and remove give the tree back (diff -r)."""
import configparser
import hashlib
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

from checks import BIN, BUILD, ROOT, Checks, run, windows_path

sys.path.insert(0, str(ROOT / "storage" / "tests" / "data"))
from enc_header import SIZE, read_header  # noqa: E402

checks = Checks("encryption_change_checks")
OLD = "Alt-Kennwort 1"
NEW = "Neu-Kennwort 2"
ENDED = 86
# A file's working copy left by a write the process did not finish.
WORKING = re.compile(r"\.[0-9a-f]{12}\.ztmp$")


def pattern(size, seed):
    return bytes((i * 131 + seed * 17 + (i >> 8)) % 256 for i in range(size))


# Path under the device -> contents; sizes span several 1 KiB reads.
FILES = {
    "data/My Documents/letter.txt": b"Dear reader,\r\nsee you soon.\r\n",
    "data/My Documents/photos/2019/cat.jpg": pattern(9000, 1),
    "data/My Documents/photos/empty.txt": b"",
    "data/My Folders/Pair1/notes.txt": pattern(3100, 2),
    "data/My Folders/Pair1/sub/deep/table.xls": pattern(5000, 3),
    "data/My Folders/Pair2/report.doc": pattern(4097, 4),
    "data/Browsing/history.dat": pattern(2048, 5),
    "data/Browsing/cache/page.htm": pattern(6000, 6),
    "settings/My Favorites/links.url": b"[InternetShortcut]\r\nURL=http://example.org/\r\n",
    "settings/My Favorites/order.ini": b"[order]\r\n1=links.url\r\n",
    "data/OE/Inbox.dbx": pattern(7000, 7),
    "data/OE/Folders/Sent.dbx": pattern(2500, 8),
    "data/OE/Backup.dsc": b"kept plain by the filter",
    "data/WinMail/Local Folders/Inbox/mail1.eml": pattern(1500, 9),
    "data/WinMail/Local Folders/Inbox/mail2.eml": pattern(2600, 10),
    "data/Outlook/store.pst": pattern(12000, 11),
    "data/Outlook/profile.xml": b"<profile/>",
}


def md5(data):
    return hashlib.md5(data).hexdigest()


def build_device(root):
    for path, data in FILES.items():
        (root / path).parent.mkdir(parents=True, exist_ok=True)
        (root / path).write_bytes(data)
    (root / "rows").mkdir()
    (root / "host").mkdir()


def change(root, op, fail=0, end=0):
    env_vars = {"ZENTAVO_CHANGE_ROOT": windows_path(root), "ZENTAVO_CHANGE_OP": op,
                "ZENTAVO_CHANGE_FAIL": str(fail), "ZENTAVO_CHANGE_END": str(end)}
    return subprocess.run([str(ROOT / "scripts" / "wine-run.sh"), str(BIN / "encryption_tests.exe"),
                           "--gtest_filter=EncryptionOnDisk.InterruptedForTheOutsideCheck"],
                          capture_output=True, text=True, timeout=300,
                          env=dict(os.environ, ZENTAVO_BUILD=str(BUILD), **env_vars))


def rows(root):
    ini = root / "rows" / "computerIndependent.ini"
    parser = configparser.ConfigParser()
    parser.optionxform = str
    if ini.exists():
        raw = ini.read_bytes()
        parser.read_string(raw.decode("utf-16") if raw[:2] == b"\xff\xfe" else raw.decode("latin-1"))
    return parser["Settings"] if parser.has_section("Settings") else {}


def verifies(password, verifier):
    parts = verifier.split("$")
    if len(parts) != 4 or parts[0] != "pbkdf2-sha256":
        return False
    _, count, salt, key = parts
    return hashlib.pbkdf2_hmac("sha256", password.encode("utf-16-le"), bytes.fromhex(salt), int(count)).hex() == key


def decrypts_to(data, original, password):
    header = read_header(data)
    if header["headerSize"] != SIZE or header["marker"] != b"----" or header["terminator"] != 0:
        return False
    if header["plainSize"] != len(original) or header["cipherKind"] != 2:
        return False
    key = hashlib.md5(password.encode("utf-16-le")).hexdigest()
    body = subprocess.run(["openssl", "enc", "-d", "-aes-128-ecb", "-nopad", "-K", key], input=data[SIZE:],
                          capture_output=True, check=True).stdout
    return md5(body[:len(original)]) == md5(original)


def check_device(root, what):
    """Every file old or new under the password the rows name; returns the
    number of encrypted files."""
    settings = rows(root)
    named = [p for p in (OLD, NEW) if verifies(p, settings.get("encryptionPassword", ""))]
    encrypted = 0
    for path, original in FILES.items():
        data = (root / path).read_bytes()
        if md5(data) == md5(original):
            continue
        encrypted += 1
        assert named, f"{what}: {path} is encrypted but no password is named ({dict(settings)})"
        assert decrypts_to(data, original, named[0]), f"{what}: {path} does not decrypt under the named password"
    if encrypted:
        assert settings.get("deviceUID") == "1", f"{what}: {encrypted} files encrypted with encryption off"
    present = {p.relative_to(root).as_posix() for p in root.rglob("*") if p.is_file()}
    extra = {p for p in present - set(FILES) if not p.startswith("rows/") and not WORKING.search(p)}
    assert not extra, f"{what}: unknown files {sorted(extra)}"
    return encrypted


def writes_of(op):
    with tempfile.TemporaryDirectory() as tmp:
        root = pathlib.Path(tmp)
        build_device(root)
        result = change(root, op)
        assert result.returncode == 0, result.stdout + result.stderr
        found = re.search(r"writes (\d+)", result.stdout)
        assert found, result.stdout
        return int(found.group(1))


def interrupted(op, points_wanted=4):
    total = writes_of(op)
    assert total > 10, f"{op}: only {total} writes"
    points = sorted({max(1, total * k // (points_wanted + 1)) for k in range(1, points_wanted + 1)})
    for kind in ("fail", "end"):
        for point in points:
            with tempfile.TemporaryDirectory() as tmp:
                root = pathlib.Path(tmp)
                build_device(root)
                result = change(root, op, **{kind: point})
                what = f"{op} {kind} at write {point} of {total}"
                expected = ENDED if kind == "end" else 0
                assert result.returncode == expected, f"{what}: exit {result.returncode}\n{result.stdout[-3000:]}"
                check_device(root, what)


@checks.case
def protect_cut_leaves_every_file_old_or_new():
    interrupted("protect")


@checks.case
def change_cut_leaves_every_file_old_or_new():
    interrupted("change")


@checks.case
def remove_cut_leaves_every_file_old_or_new():
    interrupted("remove")


@checks.case
def protect_then_remove_gives_the_tree_back():
    with tempfile.TemporaryDirectory() as tmp:
        root = pathlib.Path(tmp) / "device"
        original = pathlib.Path(tmp) / "original"
        build_device(root)
        shutil.copytree(root, original)
        # remove starts from the device protected under the old password.
        result = change(root, "remove")
        assert result.returncode == 0, result.stdout
        assert check_device(root, "removed") == 0
        settings = rows(root)
        assert settings.get("deviceUID") == "0" and not settings.get("encryptionPassword"), dict(settings)
        shutil.rmtree(root / "rows")
        shutil.rmtree(original / "rows")
        run("diff", "-r", original, root)


@checks.case
def change_names_the_new_password():
    with tempfile.TemporaryDirectory() as tmp:
        root = pathlib.Path(tmp)
        build_device(root)
        result = change(root, "change")
        assert result.returncode == 0, result.stdout
        assert check_device(root, "changed") > 0
        settings = rows(root)
        assert verifies(NEW, settings["encryptionPassword"]) and not verifies(OLD, settings["encryptionPassword"])
        assert settings.get("encryptionHint") == "new hint"


checks.run()
