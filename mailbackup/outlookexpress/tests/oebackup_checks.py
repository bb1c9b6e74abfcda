"""The Outlook Express engine checked from outside: identities imported with
Wine's reg beside a store of dummy .dbx files are backed up by
zoebackup-tool; the tree is compared with find | sort, the descriptors are
read by configparser, every snapshot is decoded by the Python object-archive
decoder and compared with reg export of its key, the encrypted files' headers
are read by the ciphers' reader; restores are looked at with reg query and
reg export. Damaged snapshots, ids that differ in case only or hold a
path, and kills during a backup or a restore leave the PC's keys (reg
export) and store (diff -r) as they were."""
import configparser
import contextlib
import os
import pathlib
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import uuid

from checks import PREFIX, Checks, ROOT, ini_text, kill_program, run, windows_path, wine, wine_process
from objarchive import decode_bytes

sys.path.insert(0, str(ROOT / "storage" / "tests" / "data"))
sys.path.insert(0, str(ROOT / "mailbackup" / "tests"))
from enc_header import read_header  # noqa: E402
from regsnap import READERS  # noqa: E402

os.environ["LC_ALL"] = "C.UTF-8"
checks = Checks("oebackup_checks")
REG = PREFIX / "drive_c" / "windows" / "system32" / "reg.exe"
OWNER = "{5A1E0001-0C8B-4D2E-9F00-00000000A001}"
OTHER = "{5A1E0002-0C8B-4D2E-9F00-00000000A002}"
ACCOUNTS = "Software\\Microsoft\\Internet Account Manager\\Accounts"
OE = "\\Software\\Microsoft\\Outlook Express\\5.0"
RESTORED = "(Zentavo Restored) Main Identity"
BACKUP_TIME = time.mktime((2008, 5, 17, 14, 3, 22, 0, 0, -1))


def reg_file(lines):
    return "\r\n".join(["Windows Registry Editor Version 5.00", ""] + lines + ["", ""]).encode("utf-16")


def expand_sz(text):
    return "hex(2):" + ",".join(f"{b:02x}" for b in (text + "\0").encode("utf-16-le"))


def fixture(work):
    """Two identities: the accounts owner with every key and two signatures
    (one a file named with "/"), and a second one without signatures."""
    store1, store2 = work / "store1", work / "store2"
    for store, names in ((store1, ["Inbox.dbx", "Folders.dbx", "Sub/Deep.dbx", "Pop3uidl"]),
                         (store2, ["Inbox.dbx"])):
        for name in names:
            (store / name).parent.mkdir(parents=True, exist_ok=True)
            (store / name).write_bytes(os.urandom(3000) + name.encode())
    (work / "sig").mkdir(exist_ok=True)
    (work / "sig" / "a.txt").write_text("-- signature file")
    sig_path = windows_path(work / "sig" / "a.txt").replace("\\", "/")
    guid = uuid.UUID(OWNER[1:-1]).bytes_le
    o, t = f"HKEY_CURRENT_USER\\Identities\\{OWNER}", f"HKEY_CURRENT_USER\\Identities\\{OTHER}"
    lines = [f"[{o}]", '"Username"="Main Identity"', f'"User ID"="{OWNER}"', "",
             f"[{o}{OE}]", f'"Store Root"={expand_sz(windows_path(store1))}', '"Last Folder"=dword:00000004', "",
             f"[{o}{OE}\\Block Senders\\Mail\\Criteria\\0]", '"Sender"="spam@example.com"', "",
             f"[{o}{OE}\\Rules\\Mail\\000]", '"Rule Name"="Move news"', '"Enabled"=dword:00000001', "",
             f"[{o}{OE}\\signatures]", '"Default Signature"="00000000"', "",
             f"[{o}{OE}\\signatures\\00000000]", '"type"=dword:00000002', f'"file"="{sig_path}"', "",
             f"[{o}{OE}\\signatures\\00000001]", '"type"=dword:00000001', '"text"="Regards"', "",
             f"[{o}{OE}\\Mail]", '"Check Mail"=dword:00000001', "",
             f"[{o}{OE}\\Columns]", '"Widths"=hex:01,02,03', "",
             f"[{o}{OE}\\MailNote]", '"Font"="Arial"', "",
             f"[{o}{OE}\\News]", '"Downloads"=dword:00000032', "",
             f"[HKEY_CURRENT_USER\\{ACCOUNTS}]", '"AssociatedID"=hex:' + ",".join(f"{b:02x}" for b in guid), "",
             f"[HKEY_CURRENT_USER\\{ACCOUNTS}\\00000001]", '"Account Name"="Owner mail"', "",
             f"[{t}]", '"Username"="Second"', f'"User ID"="{OTHER}"', "",
             f"[{t}{OE}]", f'"Store Root"={expand_sz(windows_path(store2))}', "",
             f"[{t}{OE}\\Rules\\Mail\\000]", '"Rule Name"="Second rule"', "",
             f"[{t}{OE}\\Block Senders\\Mail]", '"Kept"="yes"', "",
             f"[{t}\\{ACCOUNTS}\\00000002]", '"Account Name"="Second mail"']
    (work / "fixture.reg").write_bytes(reg_file(lines))
    wine(REG, "import", windows_path(work / "fixture.reg"))


def clean_registry():
    out = wine(REG, "query", "HKCU\\Identities", check=False).stdout
    for line in out.splitlines():
        key = line.strip()
        if key.upper().startswith("HKEY_CURRENT_USER\\IDENTITIES\\{"):
            name = wine(REG, "query", key, "/v", "Username", check=False).stdout
            if key.endswith((OWNER, OTHER)) or "(Zentavo Restored) Main Identity" in name:
                wine(REG, "delete", key, "/f", check=False)
    wine(REG, "delete", "HKCU\\" + ACCOUNTS, "/f", check=False)


def parse_reg_export(text):
    """{key path relative to the first key: {value name: (type, bytes)}}."""
    joined, pending = [], ""
    for line in text.splitlines():
        if line.endswith("\\") and not line.startswith("["):
            pending += line[:-1].strip()
            continue
        joined.append(pending + line.strip())
        pending = ""
    keys, current, base = {}, None, None
    for line in joined:
        if line.startswith("[") and line.endswith("]"):
            path = line[1:-1]
            base = base or path
            current = keys.setdefault(path[len(base):].lstrip("\\"), {})
        elif current is not None and "=" in line:
            if line.startswith("@="):
                name, data = "", line[2:]
            else:
                end = 1
                while line[end] != '"':
                    end += 2 if line[end] == "\\" else 1
                name = line[1:end].replace('\\"', '"').replace("\\\\", "\\")
                data = line[end + 2:]
            if data.startswith('"'):
                value = data[1:-1].replace('\\"', '"').replace("\\\\", "\\")
                current[name] = (1, (value + "\0").encode("utf-16-le"))
            elif data.startswith("dword:"):
                current[name] = (4, struct.pack("<I", int(data[6:], 16)))
            else:
                kind = 3 if data.startswith("hex:") else int(data[4:data.index(")")], 16)
                hexes = data[data.index(":") + 1:]
                current[name] = (kind, bytes(int(h, 16) for h in hexes.split(",") if h))
    return keys


def flatten(node, prefix=""):
    keys = {prefix: {v["name"]: (v["type"], v["data"]) for v in node["values"]}}
    for sub in node["keys"]:
        keys.update(flatten(sub, (prefix + "\\" if prefix else "") + sub["name"]))
    return keys


def snapshot_equals_key(snapshot, key, work):
    root, _ = decode_bytes(snapshot.read_bytes(), READERS)
    assert root["name"] == key.rsplit("\\", 1)[-1], (root["name"], key)
    out = work / "export.reg"
    wine(REG, "export", "HKCU\\" + key, windows_path(out), "/y")
    exported = parse_reg_export(out.read_bytes().decode("utf-16"))
    assert flatten(root) == exported, (snapshot, flatten(root), exported)


def backup(work, key, user, *password):
    out = wine("zoebackup-tool.exe", "backup", windows_path(work / "area"), key, user, int(BACKUP_TIME),
               *password).stdout
    return work / "area" / "OE 2008-05-17 14-03-22", out


def descriptor(path):
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read_string(ini_text(path))
    return parser


def query(key, *args):
    return wine(REG, "query", key, *args, check=False).stdout


def export_key(key, out):
    """reg export of key into out; its bytes."""
    wine(REG, "export", key, windows_path(out), "/y")
    return out.read_bytes()


def restore_tool(folder, *args, check=True):
    """zoebackup-tool restore; (exit code, {"target": ..., "name": ..., "moved": ...})."""
    result = wine("zoebackup-tool.exe", "restore", windows_path(folder), *args, check=check)
    return result.returncode, dict(line.split(" ", 1) for line in result.stdout.splitlines() if " " in line)


def rewrite_descriptor(path, old, new):
    text = ini_text(path)
    assert old in text, text
    path.write_bytes(b"\xff\xfe" + text.replace(old, new).encode("utf-16-le"))


def big_store(store, megabytes):
    """Enough mail that a kill comes while it is copied."""
    for i in range(megabytes):
        (store / f"Big{i:02}.dbx").write_bytes(os.urandom(1 << 20))


def many_files(store, count):
    """Many small files in a few folders: a copy of them takes a while under
    Wine, whatever the disk's speed."""
    for i in range(count):
        path = store / f"Folder{i % 10}" / f"Mail{i:05}.dbx"
        path.parent.mkdir(exist_ok=True)
        path.write_bytes(os.urandom(2000))


def prefix_path(windows, prefix=PREFIX):
    """The Linux path of a C: path of the prefix."""
    assert windows[:3].upper() == "C:\\", windows
    return prefix / "drive_c" / windows[3:].replace("\\", "/")


@contextlib.contextmanager
def private_prefix(work):
    """A copy of the prefix with a wineserver of its own, for kills of the
    whole Wine session (wineserver -k) that must not reach the programs of
    other checks. Wine's files are hard links; the registry files and the
    user profiles, which the programs write, are the copy's own."""
    copy = work / "prefix"
    run("cp", "-a", "--link", PREFIX, copy)
    for reg in copy.glob("*.reg"):
        data = reg.read_bytes()
        reg.unlink()
        reg.write_bytes(data)
    shutil.rmtree(copy / "drive_c" / "users")
    shutil.copytree(PREFIX / "drive_c" / "users", copy / "drive_c" / "users", symlinks=True)
    saved = os.environ.get("WINEPREFIX")
    os.environ["WINEPREFIX"] = str(copy)
    try:
        yield copy
    finally:
        subprocess.run(["wineserver", "-k"], env=dict(os.environ), check=False)
        subprocess.run(["wineserver", "-w"], env=dict(os.environ), check=False, timeout=60)
        if saved is None:
            del os.environ["WINEPREFIX"]
        else:
            os.environ["WINEPREFIX"] = saved
        shutil.rmtree(copy)


class Fixture:
    def __enter__(self):
        self.work = pathlib.Path(tempfile.mkdtemp(prefix="zentavo-oe-"))
        clean_registry()
        fixture(self.work)
        return self.work

    def __exit__(self, *exc):
        clean_registry()
        shutil.rmtree(self.work)


@checks.case
def backup_tree_descriptors_and_snapshots():
    with Fixture() as work:
        folder, out = backup(work, f"Identities\\{OWNER}", "Main Identity")
        assert windows_path(folder) + "\\" in out, out
        tree = run("find", ".", cwd=folder).stdout.splitlines()
        ident = "./Identities/Main Identity"
        expected = [".", "./backup.dsc2", "./Identities", ident, ident + "/backup.dsc2", ident + "/Identity.reg2",
                    ident + "/accounts.reg2", ident + "/Settings", ident + "/blocked.reg2", ident + "/rules.reg2",
                    ident + "/Messages", ident + "/signatures.reg2", ident + "/Signatures",
                    ident + "/Signatures/a.txt"]
        expected += [f"{ident}/Settings/settings{n}.reg2" for n in range(1, 5)]
        expected += [f"{ident}/Messages/{n}" for n in ("Inbox.dbx", "Folders.dbx", "Sub", "Sub/Deep.dbx", "Pop3uidl")]
        assert sorted(tree) == sorted(expected), sorted(set(tree) ^ set(expected))
        run("diff", "-r", work / "store1", folder / "Identities" / "Main Identity" / "Messages")
        assert (folder / ident / "Signatures" / "a.txt").read_text() == "-- signature file"

        info = descriptor(folder / "backup.dsc2")
        assert info["BACKUP INFO"]["Date"] == "2008-05-17 14-03-22"
        assert info["BACKUP INFO"]["Windows User"] and info["BACKUP INFO"]["Computer Name"]
        assert info["BACKUP DATA"]["Identities"] == "1"
        assert info["Identity"]["ID"] == OWNER and info["Identity"]["Username"] == "Main Identity"
        identity = descriptor(folder / ident / "backup.dsc2")["Identity"]
        assert dict(identity) == {"ID": OWNER, "Username": "Main Identity", "Accounts": "1", "Settings": "1",
                                  "Blocked": "1", "Message Rules": "1", "Messages": "1", "Signatures": "1"}, \
            dict(identity)

        oe = f"Identities\\{OWNER}{OE}"
        pairs = [("Identity.reg2", f"Identities\\{OWNER}"), ("accounts.reg2", ACCOUNTS),
                 ("blocked.reg2", oe + "\\Block Senders"), ("rules.reg2", oe + "\\Rules\\Mail"),
                 ("signatures.reg2", oe + "\\signatures")]
        pairs += [(f"Settings/settings{n}.reg2", f"{oe}\\{k}")
                  for n, k in enumerate(("Mail", "Columns", "MailNote", "News"), 1)]
        for name, key in pairs:
            snapshot_equals_key(folder / ident / name, key, work)

        # The second identity: its own accounts, no signatures at all.
        shutil.rmtree(work / "area")
        folder, _ = backup(work, f"Identities\\{OTHER}", "Second")
        second = folder / "Identities" / "Second"
        snapshot_equals_key(second / "accounts.reg2", f"Identities\\{OTHER}\\{ACCOUNTS}", work)
        assert not (second / "signatures.reg2").exists() and not (second / "Signatures").exists()
        flags = descriptor(second / "backup.dsc2")["Identity"]
        assert "Signatures" not in flags and flags["Messages"] == "1"


@checks.case
def encrypted_backup_keeps_only_descriptors_and_extensionless_files_clear():
    with Fixture() as work:
        folder, _ = backup(work, f"Identities\\{OWNER}", "Main Identity", "S\u00e9same-42")
        seen = 0
        for path in folder.rglob("*"):
            if path.is_dir():
                continue
            data = path.read_bytes()
            if path.suffix == ".dsc2":
                assert data[:2] == b"\xff\xfe", path
                continue
            if path.suffix == "":
                assert data == (work / "store1" / path.name).read_bytes(), path
                continue
            header = read_header(data)
            assert header["headerSize"] == 41, (path, header)
            seen += 1
        assert seen == 13, seen
        descriptor(folder / "backup.dsc2")   # still plain text


@checks.case
def restore_into_new_and_existing_identities():
    with Fixture() as work:
        folder, _ = backup(work, f"Identities\\{OWNER}", "Main Identity")
        tool = lambda *a: dict(line.split(" ", 1) for line in wine("zoebackup-tool.exe", "restore",
                                                                    windows_path(folder), *a).stdout.splitlines()
                               if " " in line)
        first = tool("Main Identity", "new", windows_path(work / "temp1"))
        second = tool("Main Identity", "new")
        assert first["name"] == RESTORED and second["name"] == RESTORED + " - 1", (first, second)
        listing = query("HKCU\\Identities", "/s")
        assert RESTORED in listing and RESTORED + " - 1" in listing
        for result in (first, second):
            new = result["target"]
            # The backed-up id is still in use: four digits after the brace differ.
            assert new != OWNER and new[5:] == OWNER[5:] and new[1:5].isdigit(), new
            assert result["moved"].endswith("\\Microsoft\\backup"), result
            sig = query(f"HKCU\\Identities\\{new}{OE}\\signatures\\00000000", "/v", "file")
            assert "REG_EXPAND_SZ" in sig and "\\Documents\\Zentavo Signatures\\a.txt" in sig, sig
            text = query(f"HKCU\\Identities\\{new}{OE}\\signatures\\00000001", "/v", "text")
            assert "Regards" in text, text
            rule = query(f"HKCU\\Identities\\{new}{OE}\\Rules\\Mail\\000", "/v", "Rule Name")
            assert "Move news" in rule, rule
            accounts = query(f"HKCU\\Identities\\{new}\\{ACCOUNTS}", "/s")
            assert "Owner mail" in accounts, accounts

        # Into the existing second identity, with rules and blocked senders
        # not flagged: those keys stay as they were, the others change.
        ident = folder / "Identities" / "Main Identity" / "backup.dsc2"
        text = ini_text(ident).replace("Message Rules=1", "Message Rules=0").replace("Blocked=1", "Blocked=0")
        ident.write_bytes(b"\xff\xfe" + text.encode("utf-16-le"))

        def export(key, name):
            out = work / name
            wine(REG, "export", f"HKCU\\Identities\\{OTHER}{key}", windows_path(out), "/y")
            return out.read_bytes()

        before = {k: export(OE + k, f"b{i}.reg") for i, k in enumerate(("\\Rules", "\\Block Senders"))}
        global_accounts = query("HKCU\\" + ACCOUNTS, "/s")
        (work / "backup").mkdir()   # left from an earlier restore
        shutil.copytree(work / "store2", work / "old2")
        result = tool("Main Identity", OTHER)
        assert result["moved"] == windows_path(work / "backup 2"), result
        run("diff", "-r", work / "backup 2", work / "old2")
        run("diff", "-r", work / "store2", folder / "Identities" / "Main Identity" / "Messages")
        assert export(OE + "\\Rules", "a0.reg") == before["\\Rules"]
        assert export(OE + "\\Block Senders", "a1.reg") == before["\\Block Senders"]
        assert "Check Mail" in query(f"HKCU\\Identities\\{OTHER}{OE}\\Mail", "/s")
        accounts = query(f"HKCU\\Identities\\{OTHER}\\{ACCOUNTS}", "/s")
        assert "Owner mail" in accounts and "Second mail" not in accounts, accounts
        assert query("HKCU\\" + ACCOUNTS, "/s") == global_accounts
        result = tool("Main Identity", OTHER)
        assert result["moved"] == windows_path(work / "backup 3"), result


@checks.case
def damaged_snapshots_leave_the_pcs_keys_and_are_reported():
    """Rules, blocked senders and accounts snapshots cut in half: a restore
    over the existing second identity leaves those keys of the PC as reg
    export showed them and fails; the intact settings are restored. A new
    identity is not made from a cut Identity.reg2."""
    with Fixture() as work:
        folder, _ = backup(work, f"Identities\\{OWNER}", "Main Identity")
        ident = folder / "Identities" / "Main Identity"
        for name in ("rules.reg2", "accounts.reg2", "blocked.reg2"):
            data = (ident / name).read_bytes()
            (ident / name).write_bytes(data[:len(data) // 2])
        keys = {"rules": f"HKCU\\Identities\\{OTHER}{OE}\\Rules",
                "blocked": f"HKCU\\Identities\\{OTHER}{OE}\\Block Senders",
                "accounts": f"HKCU\\Identities\\{OTHER}\\{ACCOUNTS}"}
        for name, key in keys.items():
            export_key(key, work / f"before-{name}.reg")
        code, _ = restore_tool(folder, "Main Identity", OTHER, check=False)
        assert code == 1, code
        for name, key in keys.items():
            export_key(key, work / f"after-{name}.reg")
            run("diff", work / f"before-{name}.reg", work / f"after-{name}.reg")
        assert "Check Mail" in query(f"HKCU\\Identities\\{OTHER}{OE}\\Mail", "/s")

        data = (ident / "Identity.reg2").read_bytes()
        (ident / "Identity.reg2").write_bytes(data[:len(data) // 2])
        listing = query("HKCU\\Identities", "/s")
        code, out = restore_tool(folder, "Main Identity", "new", check=False)
        assert code == 1 and not out.get("target"), out
        assert query("HKCU\\Identities", "/s") == listing


@checks.case
def id_differing_in_case_only_keeps_the_pcs_identity():
    """The backup's id is the PC's identity's in lower case: the new
    identity gets an id of its own, and the PC's identity stays as reg
    export showed it."""
    with Fixture() as work:
        folder, _ = backup(work, f"Identities\\{OWNER}", "Main Identity")
        rewrite_descriptor(folder / "Identities" / "Main Identity" / "backup.dsc2", f"ID={OWNER}",
                           f"ID={OWNER.lower()}")
        export_key(f"HKCU\\Identities\\{OWNER}", work / "before.reg")
        _, out = restore_tool(folder, "Main Identity", "new")
        new = out["target"]
        assert new.upper() != OWNER.upper() and new[5:] == OWNER.lower()[5:] and new[1:5].isdigit(), new
        export_key(f"HKCU\\Identities\\{OWNER}", work / "after.reg")
        run("diff", work / "before.reg", work / "after.reg")
        assert out["name"] == RESTORED, out


@checks.case
def descriptor_with_a_path_in_its_id_is_refused():
    """An identity descriptor whose ID climbs out with "\\..\\": no key and no
    folder is made anywhere, the restore fails."""
    with Fixture() as work:
        folder, _ = backup(work, f"Identities\\{OWNER}", "Main Identity")
        escaped = OWNER + "\\..\\..\\..\\..\\..\\..\\escaped"
        rewrite_descriptor(folder / "Identities" / "Main Identity" / "backup.dsc2", f"ID={OWNER}", f"ID={escaped}")
        listing = query("HKCU\\Identities", "/s")
        root_keys = query("HKCU")
        code, out = restore_tool(folder, "Main Identity", "new", check=False)
        assert code == 1 and not out.get("target"), out
        assert query("HKCU\\Identities", "/s") == listing
        assert query("HKCU") == root_keys
        found = run("find", PREFIX / "drive_c", "-iname", "escaped*").stdout
        assert not found.strip(), found


@checks.case
def killed_backup_is_never_listed_and_the_earlier_one_restores():
    """Backups killed at many moments of their store copy (SIGKILL to the
    program): a folder left behind has no "Date", which the lists need; one
    that has it holds the whole store. The earlier backup then restores into
    a new identity whose store diff -r finds equal to the PC's."""
    with Fixture() as work:
        many_files(work / "store1", 1500)
        earlier, _ = backup(work, f"Identities\\{OWNER}", "Main Identity")
        area = work / "area"
        stamp = [int(BACKUP_TIME)]

        def killed_round(delay):
            """Kills the backup delay seconds after its store copy began."""
            stamp[0] += 60
            before = set(area.iterdir())
            proc = wine_process("zoebackup-tool.exe", "backup", windows_path(area), f"Identities\\{OWNER}",
                                "Main Identity", stamp[0], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            copying = lambda: any((p / "Identities" / "Main Identity" / "Messages").exists()
                                  for p in set(area.iterdir()) - before)
            deadline = time.time() + 120
            while not copying() and proc.poll() is None and time.time() < deadline:
                time.sleep(0.01)
            time.sleep(delay)
            kill_program(proc)
            made = [p for p in set(area.iterdir()) - before if p.is_dir()]
            assert len(made) == 1, made
            if not descriptor(made[0] / "backup.dsc2").has_option("BACKUP INFO", "Date"):
                return "midway"
            run("diff", "-r", work / "store1", made[0] / "Identities" / "Main Identity" / "Messages")
            return "late"

        outcomes = [killed_round(delay) for delay in (0.8, 0.3, 0.1, 0.05, 0.0)]
        assert outcomes.count("midway") >= 3, outcomes

        _, out = restore_tool(earlier, "Main Identity", "new")
        store = query(f"HKCU\\Identities\\{out['target']}{OE}", "/v", "Store Root")
        path = prefix_path(re.split(r"REG_\w+", store, 1)[1].strip().rstrip("\\"))
        run("diff", "-r", work / "store1", path)


@checks.case
def killed_restore_leaves_the_pcs_old_store_whole():
    """Restores over the second identity killed at many moments: the PC's
    old store is whole afterwards (diff -r against a copy made before),
    in its place or moved aside once the restored one is complete; a
    restore run after the kills completes."""
    with Fixture() as work:
        many_files(work / "store1", 1500)
        folder, _ = backup(work, f"Identities\\{OWNER}", "Main Identity")
        big_store(work / "store2", 4)
        shutil.copytree(work / "store2", work / "old2")
        messages = folder / "Identities" / "Main Identity" / "Messages"

        def put_back():
            for aside in work.glob("backup*"):
                shutil.rmtree(aside)
            if run("diff", "-r", work / "store2", work / "old2", check=False).returncode:
                shutil.rmtree(work / "store2")
                shutil.copytree(work / "old2", work / "store2")

        def killed_round(delay):
            """Kills the restore delay seconds after its copy began."""
            proc = wine_process("zoebackup-tool.exe", "restore", windows_path(folder), "Main Identity", OTHER,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            deadline = time.time() + 120
            while not (work / "store2.restoring").exists() and proc.poll() is None and time.time() < deadline:
                time.sleep(0.01)
            time.sleep(delay)
            kill_program(proc)
            asides = list(work.glob("backup*"))
            if not asides:
                run("diff", "-r", work / "store2", work / "old2")
                outcome = "midway" if (work / "store2.restoring").exists() else "early"
            else:
                assert len(asides) == 1, asides
                run("diff", "-r", asides[0], work / "old2")
                assert (work / "store2").exists() or (work / "store2.restoring").exists()
                if (work / "store2").exists():
                    run("diff", "-r", work / "store2", messages)
                outcome = "late"
            put_back()
            return outcome

        restore_tool(folder, "Main Identity", OTHER)
        run("diff", "-r", work / "store2", messages)
        put_back()
        outcomes = [killed_round(delay) for delay in (0.8, 0.3, 0.1, 0.05, 0.0)]
        assert outcomes.count("midway") >= 3, outcomes
        # A copy a kill left behind is cleared by the next restore.
        assert outcomes[-1] != "midway" or (work / "store2.restoring").exists()
        _, out = restore_tool(folder, "Main Identity", OTHER)
        run("diff", "-r", work / "store2", messages)
        assert out["moved"] == windows_path(work / "backup"), out
        run("diff", "-r", work / "backup", work / "old2")
        assert not (work / "store2.restoring").exists()


@checks.case
def wineserver_killed_during_a_backup_and_a_restore():
    """The whole Wine session ended (wineserver -k) in a prefix of its own:
    a backup cut short has no "Date"; a restore cut short leaves the PC's
    old store whole (diff -r), and the earlier backup still restores."""
    with Fixture() as work, private_prefix(work) as prefix:
        fixture(work)   # the copy's registry is the one on disk
        big_store(work / "store1", 24)
        big_store(work / "store2", 4)
        shutil.copytree(work / "store2", work / "old2")
        earlier, _ = backup(work, f"Identities\\{OWNER}", "Main Identity")
        messages = earlier / "Identities" / "Main Identity" / "Messages"
        area = work / "area"
        env = dict(os.environ)

        def end_session(proc, ready, delay):
            """Ends the Wine session delay seconds after ready() came true."""
            deadline = time.time() + 120
            while not ready() and proc.poll() is None and time.time() < deadline:
                time.sleep(0.02)
            time.sleep(delay)
            subprocess.run(["wineserver", "-k"], env=env, check=False)
            proc.wait(timeout=120)
            subprocess.run(["wineserver", "-w"], env=env, check=False, timeout=120)

        cut = restores_cut = 0
        for n, delay in enumerate((0.0, 0.1, 0.3)):
            before = set(area.iterdir())
            proc = wine_process("zoebackup-tool.exe", "backup", windows_path(area), f"Identities\\{OWNER}",
                                "Main Identity", int(BACKUP_TIME) + 60 * (n + 1),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            end_session(proc, lambda: any((p / "Identities").exists() for p in set(area.iterdir()) - before), delay)
            for made in set(area.iterdir()) - before:
                if descriptor(made / "backup.dsc2").has_option("BACKUP INFO", "Date"):
                    run("diff", "-r", work / "store1", made / "Identities" / "Main Identity" / "Messages")
                else:
                    cut += 1

            proc = wine_process("zoebackup-tool.exe", "restore", windows_path(earlier), "Main Identity", OTHER,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            end_session(proc, lambda: (work / "store2.restoring").exists(), delay)
            restores_cut += (work / "store2.restoring").exists()
            asides = list(work.glob("backup*"))
            assert len(asides) <= 1, asides
            run("diff", "-r", asides[0] if asides else work / "store2", work / "old2")
            for aside in asides:
                shutil.rmtree(aside)
                if (work / "store2").exists():
                    shutil.rmtree(work / "store2")
                shutil.copytree(work / "old2", work / "store2")
        assert cut >= 1, "no session ended while a backup was being made"
        assert restores_cut >= 1, "no session ended while a restore was copying"

        _, out = restore_tool(earlier, "Main Identity", "new")
        store = query(f"HKCU\\Identities\\{out['target']}{OE}", "/v", "Store Root")
        run("diff", "-r", work / "store1", prefix_path(re.split(r"REG_\w+", store, 1)[1].strip().rstrip("\\"), prefix))
        _, out = restore_tool(earlier, "Main Identity", OTHER)
        run("diff", "-r", work / "store2", messages)


@checks.case
def new_identity_in_a_profile_the_shell_never_filled_gets_a_whole_store_path():
    """The shell writes "Local AppData" among the user's shell folders only
    when first asked: without it, a restored identity's store still lies
    under the user's local application data, a whole C: path."""
    with Fixture() as work, private_prefix(work) as prefix:
        fixture(work)
        folder, _ = backup(work, f"Identities\\{OWNER}", "Main Identity")
        wine(REG, "delete", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
             "/v", "Local AppData", "/f")
        _, out = restore_tool(folder, "Main Identity", "new")
        store = query(f"HKCU\\Identities\\{out['target']}{OE}", "/v", "Store Root")
        path = prefix_path(re.split(r"REG_\w+", store, 1)[1].strip().rstrip("\\"), prefix)
        assert path.is_dir() and path.parts[-2:] == ("Microsoft", "Outlook Express"), store
        run("diff", "-r", work / "store1", path)


checks.run()
