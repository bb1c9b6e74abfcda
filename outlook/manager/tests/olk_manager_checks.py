"""The sync manager seen from outside: one computer creates a device profile
on E:, pairs it with its Outlook profile folder by folder and ends; the
three state files, encrypted on the device, are decrypted with openssl and
read with the readers below; the computer folder a device-side rule asked
for is in the computer's store by sqlite3; the MAPI client value by Wine's
reg. A second computer lists the same device profile unpaired."""
import hashlib
import os
import shutil
import sqlite3
import struct
import subprocess
import sys
import pathlib

from checks import BUILD, Checks, run, wine, wine_process

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[3] / "storage" / "tests" / "data"))
from enc_header import SIZE as HEADER_SIZE, read_header  # noqa: E402

checks = Checks("outlook_manager_checks")
NAME = f"olkmanager-checks-{os.getpid()}"
work = BUILD / "demo-device" / NAME
DEVICE = f"E:\\{NAME}\\Outlook\\"
PROFILE = "Zentavo Manager Check"
DEVICE_PROFILE = "Backup of (PC-A)Outlook"
PASSWORD = "Reise 2026"
MAPI_APPS = r"HKLM\SOFTWARE\Microsoft\Windows Messaging Subsystem\MSMapiApps"
PR_DISPLAY_NAME_W = 0x3001001F


def tool(*args, check=True):
    return wine("zolkmanager-tool.exe", *args, check=check)


def reg(*args, check=False):
    return run("wine", "reg", *args, check=check)


# --- decryption (AES-128 of the storage layer, key the MD5 of the password)

def decrypted(data):
    header = read_header(data)
    assert header["headerSize"] == 41 and header["cipherKind"] == 2 and header["marker"] == b"----", header
    key = hashlib.md5(PASSWORD.encode("utf-16-le")).hexdigest()
    plain = subprocess.run(["openssl", "enc", "-d", "-aes-128-ecb", "-nopad", "-K", key], input=data[HEADER_SIZE:],
                           capture_output=True, timeout=120, check=True).stdout
    return plain[:header["plainSize"]]


# --- readers of the state files

class Stream:
    def __init__(self, data, signature):
        assert data.startswith(signature), data[:16]
        self.data, self.pos = data, len(signature)

    def i32(self):
        value = struct.unpack_from("<i", self.data, self.pos)[0]
        self.pos += 4
        return value

    def raw(self, size):
        assert 0 <= size <= len(self.data) - self.pos, (size, self.pos)
        value = self.data[self.pos:self.pos + size]
        self.pos += size
        return value

    def string(self):
        data = self.raw(self.i32())
        assert data.endswith(b"\0\0"), data
        return data[:-2].decode("utf-16-le")

    def entry_id(self):
        size = self.i32()
        return self.raw(size) if size > 0 else b""

    def done(self):
        assert self.pos == len(self.data), (self.pos, len(self.data))


def read_manager_state(data):
    """mgrsstg.ppi: the six values in file order."""
    assert len(data) == 36, len(data)
    return struct.unpack("<IIiIIi", Stream(data, b"0001QJMGRSTG").raw(24))


def read_device_profiles(data):
    """privpstg.ppi: [(name, [(display, file, service, entry id)], account count)]."""
    stream = Stream(data, b"QJPPISTG")
    profiles = []
    for _ in range(stream.i32()):
        name = stream.string()
        stores = [(stream.string(), stream.string(), stream.string(), stream.entry_id())
                  for _ in range(stream.i32())]
        accounts = stream.i32()
        assert accounts == 0, "the check's profile has no accounts"
        profiles.append((name, stores, accounts))
    stream.done()
    return profiles


def read_folder(stream):
    folder = {"cpath": stream.string(), "cid": stream.entry_id(), "dpath": stream.string(),
              "did": stream.entry_id(), "rule": stream.i32()}
    has_children = stream.i32()
    folder["pairs"] = [tuple((stream.entry_id(), stream.raw(12)) for _ in range(2)) for _ in range(stream.i32())]
    folder["children"] = [read_folder(stream) for _ in range(stream.i32())] if has_children else None
    return folder


def read_pairings(data):
    """privpmstg.ppi (version 2): [(computer profile, device profile, [folder])]."""
    stream = Stream(data, b"0002QJPPMISTG")
    pairings = []
    for _ in range(stream.i32()):
        computer, device = stream.string(), stream.string()
        pairings.append((computer, device, [read_folder(stream) for _ in range(stream.i32())]))
    stream.done()
    return pairings


def store_folder_names(pst):
    with sqlite3.connect(f"file:{pst}?mode=ro", uri=True) as db:
        return {row[0] for row in db.execute(
            "select p.value from props p join objects o on o.id = p.object where o.kind = 'folder' and p.tag = ?",
            (PR_DISPLAY_NAME_W,))}


@checks.case
def a_device_profile_paired_on_one_computer_is_unpaired_on_another():
    shutil.rmtree(work, ignore_errors=True)
    work.mkdir(parents=True)
    computer_pst = work / "computer.pst"
    (work / "computer.txt").write_text(
        f'profile name="{PROFILE}"\nstore display="Check Folders" path=E:\\{NAME}\\computer.pst\n',
        encoding="utf-8")
    mapi_apps_existed = reg("query", MAPI_APPS).returncode == 0
    reg("add", MAPI_APPS, "/f", check=True)
    previous = wine("hostsim_outlook_register.exe", str(BUILD / "outlook" / "11" / "OUTLOOK.EXE")).stdout.strip()
    try:
        wine("olkfixture.exe", "build", f"E:\\{NAME}\\computer.txt")
        assert "Field Notes" not in store_folder_names(computer_pst)

        lines = tool("pair", DEVICE, DEVICE + "PC-A", PROFILE, DEVICE_PROFILE, PASSWORD).stdout.splitlines()
        for expected in ("initialise 0 version 11", "profiles 0", f"computer {PROFILE}", "save 0", "pair 0",
                         "MAPIInitialize 1 MAPIUninitialize 1"):
            assert expected in lines, (expected, lines)

        # The MAPI client value, named after the program that ran.
        value = reg("query", MAPI_APPS, "/v", "zolkmanager-tool.exe", check=True).stdout
        assert "REG_SZ" in value and "Microsoft Outlook" in value, value

        # The rule set on the device folder only made the computer folder.
        assert "Field Notes" in store_folder_names(computer_pst)

        # The three state files lie encrypted and read as written.
        outlook = work / "Outlook"
        assert read_manager_state(decrypted((outlook / "mgrsstg.ppi").read_bytes())) == (
            1048576, 65536, 1, 0x01C72D4C, 0x8A1B2C3D, 1)
        profiles = read_device_profiles(decrypted((outlook / "privpstg.ppi").read_bytes()))
        assert len(profiles) == 1 and profiles[0][0] == DEVICE_PROFILE, profiles
        [(display, file, service, store_id)] = profiles[0][1]
        assert (display, file, service) == ("Private Folders", "ppstf_0.pst", "MSUPST MS"), profiles
        assert len(store_id) > 0
        assert (outlook / file).read_bytes()[:16] == b"SQLite format 3\0"
        pairings = read_pairings(decrypted((outlook / "PC-A" / "privpmstg.ppi").read_bytes()))
        assert [(c, d) for c, d, _ in pairings] == [(PROFILE, DEVICE_PROFILE)], pairings
        folders = pairings[0][2]
        assert {f["cpath"]: (f["dpath"], f["rule"]) for f in folders} == {
            "Check Folders\\Inbox": ("Private Folders\\Inbox", 1),
            "Check Folders\\Calendar": ("Private Folders\\Calendar", 3),
            "Check Folders\\Field Notes": ("Private Folders\\Field Notes", 2),
        }, folders
        assert all(f["cid"] and f["did"] and not f["pairs"] and f["children"] is None for f in folders), folders

        # Another computer: the same device profile and settings, no pairing.
        lines = tool("list", DEVICE, DEVICE + "PC-B", PASSWORD).stdout.splitlines()
        assert lines[1:] == ["lists 0 0", f"device {DEVICE_PROFILE} unpaired",
                             f"settings 1048576 65536 1 {0x01C72D4C} {0x8A1B2C3D} 1"], lines
        assert not (outlook / "PC-B" / "privpmstg.ppi").exists()
        lines = tool("list", DEVICE, DEVICE + "PC-A", PASSWORD).stdout.splitlines()
        assert f"device {DEVICE_PROFILE} paired {PROFILE}" in lines, lines
        # Neither listing changed the first computer's pairings.
        assert read_pairings(decrypted((outlook / "PC-A" / "privpmstg.ppi").read_bytes())) == pairings
    finally:
        if previous:
            wine("hostsim_outlook_register.exe", previous, check=False)
        else:
            wine("hostsim_outlook_register.exe", "/u", check=False)
        if mapi_apps_existed:
            reg("delete", MAPI_APPS, "/v", "zolkmanager-tool.exe", "/f")
        else:
            reg("delete", MAPI_APPS, "/f")
        wine("hostsim_mapi_tool.exe", "delete", PROFILE, check=False)
        shutil.rmtree(work, ignore_errors=True)


PR_SUBJECT_W = 0x0037001F


def message_names(pst):
    """The subjects of the store's items."""
    with sqlite3.connect(f"file:{pst}?mode=ro", uri=True) as db:
        return sorted(row[0] for row in db.execute(
            "select p.value from props p join objects o on o.id = p.object where o.kind = 'message' and p.tag = ?",
            (PR_SUBJECT_W,)))


@checks.case
def an_export_refresh_cut_off_then_synchronised_deletes_nothing_on_the_computer():
    name = NAME + "-sync"
    root = BUILD / "demo-device" / name
    device = f"E:\\{name}\\Outlook\\"
    profile = "Zentavo Sync Check"
    people = [f"Mail {n}" for n in range(1, 7)]
    shutil.rmtree(root, ignore_errors=True)
    root.mkdir(parents=True)
    (root / "computer.txt").write_text(
        f'profile name="{profile}"\nstore display="Sync Folders" path=E:\\{name}\\computer.pst\n' +
        "".join(f'mail folder=Inbox subject="{p}" body=text\n' for p in people),
        encoding="utf-8")
    computer_pst, device_pst = root / "computer.pst", root / "Outlook" / "ppstf_0.pst"
    previous = wine("hostsim_outlook_register.exe", str(BUILD / "outlook" / "11" / "OUTLOOK.EXE")).stdout.strip()
    sync = ("sync", device, device + "PC-A", profile, DEVICE_PROFILE, "Inbox")
    try:
        wine("olkfixture.exe", "build", f"E:\\{name}\\computer.txt")
        tool("pair", device, device + "PC-A", profile, DEVICE_PROFILE, "")
        assert "sync 0" in tool(*sync, 1).stdout.splitlines()
        assert message_names(computer_pst) == people and message_names(device_pst) == people

        # Export Refresh ended by the stand-in after the nth committed write:
        # some device items are gone, their old pairs with them.
        cut = False
        for n in range(1, 6):
            run_ = wine_process("zolkmanager-tool.exe", *sync, 5, env={"HOSTSIM_MAPI_KILL_AT_WRITE": str(n)},
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            run_.wait(timeout=300)
            left = message_names(device_pst)
            if 0 < len(left) < len(people) and set(left) <= set(people):
                cut = True
                break
            assert "sync 0" in tool(*sync, 1).stdout.splitlines()
        assert cut, "no kill point fell between the deletions"
        assert message_names(computer_pst) == people

        # Synchronize after it: nothing deleted on the computer, the device
        # whole again, nothing doubled.
        lines = tool(*sync, 1).stdout.splitlines()
        assert "sync 0" in lines, lines
        assert message_names(computer_pst) == people, (message_names(computer_pst), lines)
        assert message_names(device_pst) == people, (message_names(device_pst), left, n, lines)
    finally:
        if previous:
            wine("hostsim_outlook_register.exe", previous, check=False)
        else:
            wine("hostsim_outlook_register.exe", "/u", check=False)
        wine("hostsim_mapi_tool.exe", "delete", profile, check=False)
        shutil.rmtree(root, ignore_errors=True)


PR_BODY_W = 0x1000001F


def mail_bodies(pst):
    """subject -> body of the store's items; a doubled subject fails."""
    with sqlite3.connect(f"file:{pst}?mode=ro", uri=True) as db:
        rows = db.execute(
            "select s.value, b.value from objects o join props s on s.object = o.id and s.tag = ? "
            "left join props b on b.object = o.id and b.tag = ? where o.kind = 'message'",
            (PR_SUBJECT_W, PR_BODY_W)).fetchall()
    bodies = dict(rows)
    assert len(bodies) == len(rows), rows
    return bodies


@checks.case
def a_sync_ended_at_any_write_keeps_every_item_and_the_next_run_completes_it():
    name = NAME + "-kill"
    root = BUILD / "demo-device" / name
    device = f"E:\\{name}\\Outlook\\"
    profile = "Zentavo Kill Check"
    first = {f"Mail {n}": "text" for n in range(1, 7)}
    shutil.rmtree(root, ignore_errors=True)
    root.mkdir(parents=True)
    (root / "computer.txt").write_text(
        f'profile name="{profile}"\nstore display="Kill Folders" path=E:\\{name}\\computer.pst\n' +
        "".join(f'mail folder=Inbox subject="{s}" body={b}\n' for s, b in first.items()), encoding="utf-8")
    computer_pst, device_pst = root / "computer.pst", root / "Outlook" / "ppstf_0.pst"
    state = [computer_pst, device_pst, root / "Outlook" / "privpstg.ppi", root / "Outlook" / "PC-A" / "privpmstg.ppi"]
    previous = wine("hostsim_outlook_register.exe", str(BUILD / "outlook" / "11" / "OUTLOOK.EXE")).stdout.strip()
    sync = ("sync", device, device + "PC-A", profile, DEVICE_PROFILE, "Inbox", 1)
    try:
        wine("olkfixture.exe", "build", f"E:\\{name}\\computer.txt")
        tool("pair", device, device + "PC-A", profile, DEVICE_PROFILE, "")
        assert "sync 0" in tool(*sync).stdout.splitlines()
        assert mail_bodies(computer_pst) == first == mail_bodies(device_pst)
        # Changes on the computer: one edited, one deleted, one new.
        (root / "changes.txt").write_text('edit folder=Inbox item="Mail 1" subject="Mail 1" body=changed\n'
                                          'delete folder=Inbox item="Mail 2"\n'
                                          'mail folder=Inbox subject="Mail 7" body=new\n', encoding="utf-8")
        wine("olkfixture.exe", "apply", profile, f"E:\\{name}\\changes.txt")
        expected = dict(first, **{"Mail 1": "changed", "Mail 7": "new"})
        del expected["Mail 2"]
        assert mail_bodies(computer_pst) == expected
        saved = {path: path.read_bytes() for path in state}

        cut_runs = 0
        for n in range(1, 13):
            for path, data in saved.items():
                path.write_bytes(data)
            killed = wine_process("zolkmanager-tool.exe", *sync, env={"HOSTSIM_MAPI_KILL_AT_WRITE": str(n)},
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            out, _ = killed.communicate(timeout=300)
            cut_runs += "sync 0" not in out
            # Right after: the computer as it was, the device holding every
            # item it keeps (the old forms of changed ones may still be there).
            assert mail_bodies(computer_pst) == expected, n
            left = mail_bodies(device_pst)
            assert set(left) <= set(first) | {"Mail 7"}, (n, left)
            assert all(subject in left for subject in ("Mail 3", "Mail 4", "Mail 5", "Mail 6")), (n, left)
            # One complete run gives what the uninterrupted one gives.
            assert "sync 0" in tool(*sync).stdout.splitlines(), n
            assert mail_bodies(computer_pst) == expected == mail_bodies(device_pst), (n, mail_bodies(device_pst))
        assert cut_runs >= 3, cut_runs
    finally:
        if previous:
            wine("hostsim_outlook_register.exe", previous, check=False)
        else:
            wine("hostsim_outlook_register.exe", "/u", check=False)
        wine("hostsim_mapi_tool.exe", "delete", profile, check=False)
        shutil.rmtree(root, ignore_errors=True)


def store_summary(pst):
    """Per item kind: the sorted (subject or name, body) of the messages,
    and the numbers of recipients and attachments."""
    with sqlite3.connect(f"file:{pst}?mode=ro", uri=True) as db:
        def texts(tag):
            return dict(db.execute("select object, value from props where tag = ?", (tag,)).fetchall())
        subjects, names, bodies = texts(PR_SUBJECT_W), texts(PR_DISPLAY_NAME_W), texts(PR_BODY_W)
        messages = [row[0] for row in db.execute("select id from objects where kind = 'message'")]
        items = sorted((subjects.get(m) or names.get(m), bodies.get(m)) for m in messages)
        counts = dict(db.execute("select kind, count(*) from objects where kind in ('recipient', 'attachment') "
                                 "group by kind").fetchall())
    return items, counts


@checks.case
def a_few_hundred_items_synchronise_once_and_then_stay_still():
    name = NAME + "-volume"
    root = BUILD / "demo-device" / name
    device = f"E:\\{name}\\Outlook\\"
    profile = "Zentavo Volume Check"
    mails, contacts, appointments = 80, 50, 50
    lines = [f'profile name="{profile}"', f'store display="Volume Folders" path=E:\\{name}\\computer.pst']
    for n in range(mails):
        lines += [f'mail folder=Inbox subject="Mail {n}" body="Body {n}"',
                  f'to folder=Inbox item="Mail {n}" name="Reader {n}" email=r{n}@example.org',
                  f'attach folder=Inbox item="Mail {n}" name=a{n}.txt data="attachment {n}"']
    lines += [f'contact folder=Contacts name="Contact {n}" email=c{n}@example.org' for n in range(contacts)]
    lines += [f'appointment folder=Calendar subject="Meeting {n}" start=2026-03-{n % 28 + 1:02d}T09:00 '
              f'end=2026-03-{n % 28 + 1:02d}T10:00' for n in range(appointments)]
    shutil.rmtree(root, ignore_errors=True)
    root.mkdir(parents=True)
    (root / "computer.txt").write_text("\n".join(lines) + "\n", encoding="utf-8")
    computer_pst, device_pst = root / "computer.pst", root / "Outlook" / "ppstf_0.pst"
    previous = wine("hostsim_outlook_register.exe", str(BUILD / "outlook" / "11" / "OUTLOOK.EXE")).stdout.strip()
    sync = ("sync", device, device + "PC-A", profile, DEVICE_PROFILE, "Inbox,Contacts,Calendar", 1)
    try:
        wine("olkfixture.exe", "build", f"E:\\{name}\\computer.txt")
        tool("pair", device, device + "PC-A", profile, DEVICE_PROFILE, "")
        out = tool(*sync).stdout.splitlines()
        assert "sync 0" in out, out
        assert store_summary(computer_pst) == store_summary(device_pst)
        assert store_summary(device_pst)[1] == {"recipient": mails, "attachment": mails}

        changes = [f'edit folder=Inbox item="Mail {n}" subject="Mail {n}" body="Edited {n}"' for n in range(0, mails, 7)]
        changes += [f'delete folder=Contacts item="Contact {n}"' for n in range(0, contacts, 9)]
        changes += [f'mail folder=Inbox subject="Late {n}" body=late' for n in range(10)]
        (root / "changes.txt").write_text("\n".join(changes) + "\n", encoding="utf-8")
        wine("olkfixture.exe", "apply", profile, f"E:\\{name}\\changes.txt")
        out = tool(*sync).stdout.splitlines()
        assert "sync 0" in out, out
        items, counts = store_summary(device_pst)
        theirs, their_counts = store_summary(computer_pst)
        assert (items, counts) == (theirs, their_counts), (
            counts, their_counts, sorted(set(items) ^ set(theirs))[:10], len(items), len(theirs))
        deleted = len(range(0, contacts, 9))
        assert len(items) == mails + 10 + contacts - deleted + appointments, (len(items), counts)
        assert counts == {"recipient": mails, "attachment": mails}, counts
        assert ("Mail 7", "Edited 7") in items and ("Mail 8", "Body 8") in items

        # A third run finds nothing to do.
        ends = [line for line in tool(*sync).stdout.splitlines() if line.startswith("end ")]
        assert len(ends) >= 3 and all(e.split()[1:4] == ["0"] * 3 and e.split()[5:8] == ["0"] * 3 for e in ends), ends
    finally:
        if previous:
            wine("hostsim_outlook_register.exe", previous, check=False)
        else:
            wine("hostsim_outlook_register.exe", "/u", check=False)
        wine("hostsim_mapi_tool.exe", "delete", profile, check=False)
        shutil.rmtree(root, ignore_errors=True)


checks.run()
