"""Checks of the encryption change with outside tools: a device with all six
data areas (nested folders, files the areas' filters keep plain) is
protected, moved to a new password and unprotected, each cut by a failed
write and by the process ending at a write, a rename or a delete (the last
ends the run between writing a file's new name and deleting its old one),
at points spread over the operation; and one change is killed from outside
(SIGKILL of the Wine process and `wineserver -k`) at moments spread over its
run. Encrypted files bear ".enc" as in the program (one run keeps plain
names). Afterwards every file is there in full, in its old or its new form
or both: byte for byte its original (md5sum), or with a valid 41-byte
header (enc_header.py) decrypting with openssl, under the key of the
password the settings row verifies (pbkdf2 by hashlib), to its original;
the rows say encryption is on while any file is encrypted. The next run
then completes: exactly the expected files, each in the form the change
makes. Clean runs: protect and remove give the tree back (diff -r)."""
import configparser
import hashlib
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

import random
import time

from checks import BIN, BUILD, PREFIX, ROOT, Checks, kill_program, kill_rounds, run, windows_path

sys.path.insert(0, str(ROOT / "storage" / "tests" / "data"))
from enc_header import SIZE, read_header  # noqa: E402

checks = Checks("encryption_change_checks")
OLD = "Alt-Kennwort 1"
NEW = "Neu-Kennwort 2"
ENDED = 86
# A file's working copy left by a write the process did not finish.
WORKING = re.compile(r"\.[0-9a-f]{12}\.ztmp$")
# Files the areas' filters keep plain.
KEPT_PLAIN = {"data/OE/Backup.dsc", "settings/My Favorites/order.ini", "data/Outlook/profile.xml"}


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


def change_process(root, op, fail=0, end=0, kind="write", enc=True, **popen):
    env_vars = {"ZENTAVO_CHANGE_ROOT": windows_path(root), "ZENTAVO_CHANGE_OP": op,
                "ZENTAVO_CHANGE_FAIL": str(fail), "ZENTAVO_CHANGE_END": str(end), "ZENTAVO_CHANGE_KIND": kind,
                "ZENTAVO_CHANGE_ENC": "1" if enc else "0"}
    return [str(ROOT / "scripts" / "wine-run.sh"), str(BIN / "encryption_tests.exe"),
            "--gtest_filter=EncryptionOnDisk.InterruptedForTheOutsideCheck"], \
        dict(os.environ, ZENTAVO_BUILD=str(BUILD), **env_vars)


def change(root, op, **options):
    command, env = change_process(root, op, **options)
    return subprocess.run(command, capture_output=True, text=True, timeout=300, env=env)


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


def forms(root, path):
    """The stored forms of a file: its plain name and its ".enc" name."""
    return [p for p in (root / path, root / (path + ".enc")) if p.exists()]


def check_device(root, what):
    """Every file there in full, each of its forms old or new under the
    password the rows name; returns the number of encrypted files."""
    settings = rows(root)
    named = [p for p in (OLD, NEW) if verifies(p, settings.get("encryptionPassword", ""))]
    encrypted = 0
    for path, original in FILES.items():
        stored = forms(root, path)
        assert stored, f"{what}: {path} is missing"
        for form in stored:
            data = form.read_bytes()
            if md5(data) == md5(original):
                continue
            encrypted += 1
            assert named, f"{what}: {form} is encrypted but no password is named ({dict(settings)})"
            assert decrypts_to(data, original, named[0]), f"{what}: {form} does not decrypt under the named password"
    if encrypted:
        assert settings.get("deviceUID") == "1", f"{what}: {encrypted} files encrypted with encryption off"
    present = {p.relative_to(root).as_posix() for p in root.rglob("*") if p.is_file()}
    known = set(FILES) | {p + ".enc" for p in FILES}
    extra = {p for p in present - known
             if not p.startswith(("rows/", "host/")) and not WORKING.search(p)}
    assert not extra, f"{what}: unknown files {sorted(extra)}"
    return encrypted


def check_finished(root, op, what, enc=True):
    """After the next run: exactly the expected files, each in the form the
    change makes, and rows that say so."""
    settings = rows(root)
    present = {p.relative_to(root).as_posix() for p in root.rglob("*")
               if p.is_file() and not p.relative_to(root).as_posix().startswith(("rows/", "host/"))}
    if op == "remove":
        assert present == set(FILES), f"{what}: {sorted(present ^ set(FILES))}"
        for path, original in FILES.items():
            assert md5((root / path).read_bytes()) == md5(original), f"{what}: {path} not plain"
        assert settings.get("deviceUID") == "0" and not settings.get("encryptionPassword"), dict(settings)
        return
    assert verifies(NEW, settings.get("encryptionPassword", "")), f"{what}: rows {dict(settings)}"
    assert not settings.get("encryptionAreas"), f"{what}: rows {dict(settings)}"
    expected = {p if p in KEPT_PLAIN or not enc else p + ".enc" for p in FILES}
    assert present == expected, f"{what}: {sorted(present ^ expected)}"
    for path, original in FILES.items():
        if path in KEPT_PLAIN:
            assert md5((root / path).read_bytes()) == md5(original), f"{what}: {path} not plain"
        else:
            stored = root / (path + ".enc" if enc else path)
            assert decrypts_to(stored.read_bytes(), original, NEW), f"{what}: {stored} not under the new password"


def calls_of(op, kind="write", enc=True):
    with tempfile.TemporaryDirectory() as tmp:
        root = pathlib.Path(tmp)
        build_device(root)
        result = change(root, op, kind=kind, enc=enc)
        assert result.returncode == 0, result.stdout + result.stderr
        found = re.search(r"writes (\d+)", result.stdout)
        assert found, result.stdout
        return int(found.group(1))


def spread(total, wanted):
    return sorted({max(1, total * k // (wanted + 1)) for k in range(1, wanted + 1)})


def finish(root, op, what, enc=True):
    result = change(root, "finish-" + op, enc=enc)
    assert result.returncode == 0, f"{what}, next run: exit {result.returncode}\n{result.stdout[-3000:]}"
    check_finished(root, op, f"{what}, next run", enc)


def interrupted(op, enc=True, kinds=("write", "rename", "delete")):
    total = calls_of(op, enc=enc)
    assert total > 10, f"{op}: only {total} writes"
    for point in spread(total, 2):
        with tempfile.TemporaryDirectory() as tmp:
            root = pathlib.Path(tmp)
            build_device(root)
            result = change(root, op, fail=point, enc=enc)
            what = f"{op} fail at write {point} of {total}"
            assert result.returncode == 0, f"{what}: exit {result.returncode}\n{result.stdout[-3000:]}"
            check_device(root, what)
    for kind in kinds:
        count = total if kind == "write" else calls_of(op, kind, enc)
        for point in spread(count, 1 if kind == "write" else 2):
            with tempfile.TemporaryDirectory() as tmp:
                root = pathlib.Path(tmp)
                build_device(root)
                result = change(root, op, end=point, kind=kind, enc=enc)
                what = f"{op} ended at {kind} {point} of {count}" + ("" if enc else " (plain names)")
                assert result.returncode == ENDED, f"{what}: exit {result.returncode}\n{result.stdout[-3000:]}"
                check_device(root, what)
                finish(root, op, what, enc)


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
def change_cut_with_plain_names():
    interrupted("change", enc=False, kinds=("write",))


@checks.case
def change_killed_from_outside_then_finished():
    """SIGKILL of the Wine process, then `wineserver -k`, at moments spread
    over a change: every file whole in a form the rows' password reads, and
    the next run finishes the change."""
    rng = random.Random(70)
    with tempfile.TemporaryDirectory() as private:
        # A prefix of this check's own: `wineserver -k` ends every program of
        # a prefix, and other checks run in the shared one.
        prefix = pathlib.Path(private) / "prefix"
        run("cp", "-a", "--link", PREFIX, prefix)
        for reg in prefix.glob("*.reg"):
            data = reg.read_bytes()
            reg.unlink()
            reg.write_bytes(data)
        killed_rounds_in(prefix, rng)


def killed_rounds_in(prefix, rng):
    def in_prefix(env):
        # The display stays; the display's prefix, which the scripts would
        # pick from ctest's resource, gives way to this one.
        env = {k: v for k, v in env.items() if not k.startswith("CTEST_RESOURCE_GROUP")}
        return dict(env, WINEPREFIX=str(prefix))

    def end_wineserver():
        subprocess.run(["bash", "-c", f'source "{ROOT}/scripts/wine-env.sh"; wineserver -k'],
                       env=in_prefix(os.environ), capture_output=True, timeout=120)

    with tempfile.TemporaryDirectory() as tmp:
        root = pathlib.Path(tmp) / "warm"
        build_device(root)
        command, env = change_process(root, "change")
        subprocess.run(command, env=in_prefix(env), capture_output=True, timeout=300)
        shutil.rmtree(root)
        build_device(root)
        start = time.monotonic()
        assert subprocess.run(command, env=in_prefix(env), capture_output=True, timeout=300).returncode == 0
        whole = time.monotonic() - start

    def killed_round(delay):
        with tempfile.TemporaryDirectory() as tmp:
            root = pathlib.Path(tmp)
            build_device(root)
            command, env = change_process(root, "change")
            proc = subprocess.Popen(command, env=in_prefix(env), stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
            time.sleep(delay)
            finished = proc.poll() is not None
            kill_program(proc)
            end_wineserver()
            what = f"change killed at {delay:.2f} s"
            settings = rows(root)
            encrypted = check_device(root, what)
            if finished:
                outcome = "late"
            elif not settings:
                outcome = "early"
            else:
                outcome = "midway" if encrypted else "early"
            result = subprocess.run(change_process(root, "finish-change")[0],
                                    env=in_prefix(change_process(root, "finish-change")[1]),
                                    capture_output=True, text=True, timeout=300)
            assert result.returncode == 0, f"{what}, next run: exit {result.returncode}\n{result.stdout[-3000:]}"
            check_finished(root, "change", f"{what}, next run")
            return outcome

    delays = [whole * (i + 0.5) / 4 for i in range(4)]
    outcomes = kill_rounds(killed_round, delays, whole, rng, 2, 3)
    assert outcomes.count("midway") >= 2, f"kills landed as {outcomes} (whole run {whole:.2f} s)"


@checks.case
def protect_then_remove_gives_the_tree_back():
    for enc in (True, False):
        with tempfile.TemporaryDirectory() as tmp:
            root = pathlib.Path(tmp) / "device"
            original = pathlib.Path(tmp) / "original"
            build_device(root)
            shutil.copytree(root, original)
            # remove starts from the device protected under the old password.
            result = change(root, "remove", enc=enc)
            assert result.returncode == 0, result.stdout
            assert check_device(root, "removed") == 0
            settings = rows(root)
            assert settings.get("deviceUID") == "0" and not settings.get("encryptionPassword"), dict(settings)
            for folder in (root, original):
                shutil.rmtree(folder / "rows")
                shutil.rmtree(folder / "host")
            run("diff", "-r", original, root)


@checks.case
def areas_whose_folders_do_not_exist_are_empty_areas():
    """A fresh device has folders for some areas only: protect, change and
    remove all complete, the rows tell the truth afterwards, and no folder
    is made for an area that had none."""
    present = {p: d for p, d in FILES.items() if p.startswith(("data/My Documents/", "data/My Folders/"))}
    missing = ["data/Browsing", "settings", "data/OE", "data/WinMail", "data/Outlook"]
    for op in ("protect", "change", "remove"):
        with tempfile.TemporaryDirectory() as tmp:
            root = pathlib.Path(tmp)
            build_device(root)
            for folder in missing:
                shutil.rmtree(root / folder)
            result = change(root, op)
            assert result.returncode == 0, f"{op}: {result.stdout[-3000:]}"
            for folder in missing:
                assert not (root / folder).exists(), f"{op} made {folder}"
            settings = rows(root)
            for path, original in present.items():
                if op == "remove":
                    assert md5((root / path).read_bytes()) == md5(original), f"{op}: {path}"
                else:
                    assert not (root / path).exists(), f"{op}: {path} left plain"
                    assert decrypts_to((root / (path + ".enc")).read_bytes(), original, NEW), f"{op}: {path}"
            if op == "remove":
                assert settings.get("deviceUID") == "0" and not settings.get("encryptionPassword"), dict(settings)
            else:
                assert settings.get("deviceUID") == "1" and verifies(NEW, settings["encryptionPassword"]), \
                    dict(settings)
                assert not settings.get("encryptionAreas"), dict(settings)


@checks.case
def change_names_the_new_password():
    with tempfile.TemporaryDirectory() as tmp:
        root = pathlib.Path(tmp)
        build_device(root)
        result = change(root, "change")
        assert result.returncode == 0, result.stdout
        assert check_device(root, "changed") > 0
        check_finished(root, "change", "changed")
        settings = rows(root)
        assert verifies(NEW, settings["encryptionPassword"]) and not verifies(OLD, settings["encryptionPassword"])
        assert settings.get("encryptionHint") == "new hint"


checks.run()
