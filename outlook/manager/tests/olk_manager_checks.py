"""The sync manager seen from outside: one computer creates a device profile
on E:, pairs it with its Outlook profile folder by folder and ends; the
three state files, encrypted on the device, are decrypted with openssl and
read with the readers below; the computer folder a device-side rule asked
for is in the computer's store by sqlite3; the MAPI client value by Wine's
reg. A second computer lists the same device profile unpaired."""
import contextlib
import hashlib
import os
import shutil
import sqlite3
import struct
import subprocess
import sys
import pathlib
import types

from checks import BUILD, Checks, kill_program, run, wait_for_file, wait_until, windows_path, wine, wine_process

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[3] / "storage" / "tests" / "data"))
from enc_header import SIZE as HEADER_SIZE, read_header  # noqa: E402
from olk_stores import PR_BODY_W, PR_DISPLAY_NAME_W, PR_SUBJECT_W, apply_changes, store_summary  # noqa: E402

PR_MESSAGE_CLASS_W = 0x001A001F

# Run a second time with the MAPI stand-in giving one row per call; that run
# reports under its own name.
checks = Checks("outlook_manager_checks" + ("_batch1" if os.environ.get("ZENTAVO_MAPI_BATCH") == "1" else ""))
NAME = f"olkmanager-checks-{os.getpid()}"
PROFILE = "Zentavo Manager Check"
DEVICE_PROFILE = "Backup of (PC-A)Outlook"
PASSWORD = "Reise 2026"
MAPI_APPS = r"HKLM\SOFTWARE\Microsoft\Windows Messaging Subsystem\MSMapiApps"


def tool(*args, check=True, timeout=300):
    return wine("zolkmanager-tool.exe", *args, check=check, timeout=timeout)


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


@contextlib.contextmanager
def scene(suffix, profile, display, lines=(), default=False, timeout=300):
    """A folder E:\\<NAME><suffix> of the demo device with the device folder
    Outlook\\ in it, Outlook 11 registered and a computer profile built by
    olkfixture (one store, display, with the description lines; the default
    profile with default); all of it goes or is put back afterwards."""
    name = NAME + suffix
    root = BUILD / "demo-device" / name
    shutil.rmtree(root, ignore_errors=True)
    root.mkdir(parents=True)
    head = f'profile name="{profile}"' + (" default=yes" if default else "")
    (root / "computer.txt").write_text(
        "\n".join([head, f'store display="{display}" path=E:\\{name}\\computer.pst', *lines]) + "\n",
        encoding="utf-8")
    previous = wine("hostsim_outlook_register.exe", str(BUILD / "outlook" / "11" / "OUTLOOK.EXE")).stdout.strip()
    try:
        wine("olkfixture.exe", "build", f"E:\\{name}\\computer.txt", timeout=timeout)
        yield types.SimpleNamespace(root=root, name=name, device=f"E:\\{name}\\Outlook\\",
                                    computer_pst=root / "computer.pst", device_pst=root / "Outlook" / "ppstf_0.pst")
    finally:
        if previous:
            wine("hostsim_outlook_register.exe", previous, check=False)
        else:
            wine("hostsim_outlook_register.exe", "/u", check=False)
        wine("hostsim_mapi_tool.exe", "delete", profile, check=False)
        shutil.rmtree(root, ignore_errors=True)


def change(place, profile, lines, device=False):
    """olkfixture's change lines applied to the computer profile's store, or
    with device to the device profile's store file."""
    apply_changes(place.root / "changes.txt", lines, profile,
                  f"{place.device}ppstf_0.pst" if device else None)


@checks.case
def a_device_profile_paired_on_one_computer_is_unpaired_on_another():
    mapi_apps_existed = reg("query", MAPI_APPS).returncode == 0
    reg("add", MAPI_APPS, "/f", check=True)
    try:
        with scene("", PROFILE, "Check Folders") as place:
            paired_here_unpaired_there(place)
    finally:
        if mapi_apps_existed:
            reg("delete", MAPI_APPS, "/v", "zolkmanager-tool.exe", "/f")
        else:
            reg("delete", MAPI_APPS, "/f")


def paired_here_unpaired_there(place):
    assert "Field Notes" not in store_folder_names(place.computer_pst)

    device = place.device
    lines = tool("pair", device, device + "PC-A", PROFILE, DEVICE_PROFILE, PASSWORD).stdout.splitlines()
    for expected in ("initialise 0 version 11", "profiles 0", f"computer {PROFILE}", "save 0", "pair 0",
                     "MAPIInitialize 1 MAPIUninitialize 1"):
        assert expected in lines, (expected, lines)

    # The MAPI client value, named after the program that ran.
    value = reg("query", MAPI_APPS, "/v", "zolkmanager-tool.exe", check=True).stdout
    assert "REG_SZ" in value and "Microsoft Outlook" in value, value

    # The rule set on the device folder only made the computer folder.
    assert "Field Notes" in store_folder_names(place.computer_pst)

    # The three state files lie encrypted and read as written.
    outlook = place.root / "Outlook"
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
    lines = tool("list", device, device + "PC-B", PASSWORD).stdout.splitlines()
    assert lines[1:] == ["lists 0 0", f"device {DEVICE_PROFILE} unpaired",
                         f"settings 1048576 65536 1 {0x01C72D4C} {0x8A1B2C3D} 1"], lines
    assert not (outlook / "PC-B" / "privpmstg.ppi").exists()
    lines = tool("list", device, device + "PC-A", PASSWORD).stdout.splitlines()
    assert f"device {DEVICE_PROFILE} paired {PROFILE}" in lines, lines
    # Neither listing changed the first computer's pairings.
    assert read_pairings(decrypted((outlook / "PC-A" / "privpmstg.ppi").read_bytes())) == pairings


def message_names(pst):
    """The subjects of the store's items."""
    with sqlite3.connect(f"file:{pst}?mode=ro", uri=True) as db:
        return sorted(row[0] for row in db.execute(
            "select p.value from props p join objects o on o.id = p.object where o.kind = 'message' and p.tag = ?",
            (PR_SUBJECT_W,)))


@checks.case
def an_export_refresh_cut_off_then_synchronised_deletes_nothing_on_the_computer():
    profile = "Zentavo Sync Check"
    people = [f"Mail {n}" for n in range(1, 7)]
    with scene("-sync", profile, "Sync Folders",
               [f'mail folder=Inbox subject="{p}" body=text' for p in people]) as place:
        computer_pst, device_pst, device = place.computer_pst, place.device_pst, place.device
        sync = ("sync", device, device + "PC-A", profile, DEVICE_PROFILE, "Inbox")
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
    profile = "Zentavo Kill Check"
    first = {f"Mail {n}": "text" for n in range(1, 7)}
    with scene("-kill", profile, "Kill Folders",
               [f'mail folder=Inbox subject="{s}" body={b}' for s, b in first.items()]) as place:
        computer_pst, device_pst, device = place.computer_pst, place.device_pst, place.device
        state = [computer_pst, device_pst, place.root / "Outlook" / "privpstg.ppi",
                 place.root / "Outlook" / "PC-A" / "privpmstg.ppi"]
        sync = ("sync", device, device + "PC-A", profile, DEVICE_PROFILE, "Inbox", 1)
        tool("pair", device, device + "PC-A", profile, DEVICE_PROFILE, "")
        assert "sync 0" in tool(*sync).stdout.splitlines()
        assert mail_bodies(computer_pst) == first == mail_bodies(device_pst)
        # Changes on the computer: one edited, one deleted, one new.
        change(place, profile, ['edit folder=Inbox item="Mail 1" subject="Mail 1" body=changed',
                                'delete folder=Inbox item="Mail 2"',
                                'mail folder=Inbox subject="Mail 7" body=new'])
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


def cut_at_write(n, sync, state, saved):
    """Puts the state files back as saved (those not saved removed) and runs
    the sync until its nth committed store write: True when that ended it
    before it finished."""
    for path in state:
        path.unlink(missing_ok=True)
    for path, data in saved.items():
        path.write_bytes(data)
    killed = wine_process("zolkmanager-tool.exe", *sync, env={"HOSTSIM_MAPI_KILL_AT_WRITE": str(n)},
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    out, _ = killed.communicate(timeout=300)
    return "sync 0" not in out


def contents(pst):
    """The store's items as a sorted list of (subject or name, body, read):
    one entry per item, so that a doubled item shows twice."""
    return store_summary(pst)[0]


@checks.case
def items_sharing_an_identity_or_without_one_are_neither_crossed_nor_doubled_by_a_kill():
    profile = "Zentavo Twin Check"
    # Three mails of the same subject and recipient share their identity;
    # journal items have none.
    lines = []
    for n in (1, 2, 3):
        lines += [f'mail folder=Inbox subject="Daily report" body="report {n}"',
                  f'journal folder=Inbox subject="Call {n}" type="Phone call" start=2026-03-0{n}T09:00']
    lines += ['mail folder=Inbox subject="Mail A" body=a', 'mail folder=Inbox subject="Mail B" body=b']
    with scene("-twins", profile, "Twin Folders", lines) as place:
        computer_pst, device_pst, device = place.computer_pst, place.device_pst, place.device
        outlook = place.root / "Outlook"
        state = [computer_pst, device_pst, outlook / "privpstg.ppi", outlook / "PC-A" / "privpmstg.ppi"]
        sync = ("sync", device, device + "PC-A", profile, DEVICE_PROFILE, "Inbox", 1)
        tool("pair", device, device + "PC-A", profile, DEVICE_PROFILE, "")
        # The reports pair by id alone: one of them edited on the device must
        # reach its own partner on the computer, and no other.
        edit = ['edit folder=Inbox item="Daily report" body="report edited"',
                'edit folder=Inbox item="Call 2" body="noted"']
        saved = {path: path.read_bytes() for path in state if path.exists()}
        original = contents(computer_pst)

        cut_runs = 0
        for n in range(1, 12):
            cut_runs += cut_at_write(n, sync, state, saved)
            # One complete run: every item once on each side.
            assert "sync 0" in tool(*sync).stdout.splitlines(), n
            assert contents(computer_pst) == original == contents(device_pst), (n, contents(device_pst))
            change(place, profile, edit, device=True)
            assert "sync 0" in tool(*sync).stdout.splitlines(), n
            assert contents(computer_pst) == contents(device_pst), (n, contents(computer_pst), contents(device_pst))
            bodies = [body for _, body, _ in contents(computer_pst)]
            assert bodies.count("report edited") == 1 and bodies.count("noted") == 1, (n, bodies)
            assert len(bodies) == len(original), (n, bodies)
        assert cut_runs >= 3, cut_runs

        # A damaged pairings file: the run says so, keeps the file aside and
        # finds every pair again (by the copies' origin, or a unique identity).
        pairings = outlook / "PC-A" / "privpmstg.ppi"
        good = pairings.read_bytes()
        synced = contents(device_pst)
        for damaged in (good[:len(good) // 2], good[:20] + bytes([good[20] ^ 0x55]) + good[21:]):
            pairings.write_bytes(damaged)
            lines = tool(*sync, check=False).stdout.splitlines()
            assert "sync -7" in lines, lines
            assert (outlook / "PC-A" / "privpmstg.ppi.corrupted").read_bytes() == damaged
            assert contents(computer_pst) == synced == contents(device_pst), contents(device_pst)
            assert "sync 0" in tool(*sync).stdout.splitlines()
            assert contents(computer_pst) == synced == contents(device_pst)

        # An update cut off before its pair's states were saved, then an edit
        # on the overwritten side: the edit wins, nothing is overwritten by
        # the older form (the conflict mode is "computer wins").
        change(place, profile, ['edit folder=Inbox item="Mail A" body="computer edit"'])
        killed = wine_process("zolkmanager-tool.exe", *sync, env={"HOSTSIM_MAPI_KILL_AT_WRITE": "1"},
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        out, _ = killed.communicate(timeout=300)
        assert "sync 0" not in out, out
        assert ("Mail A", "computer edit", False) in contents(device_pst)
        change(place, profile, ['edit folder=Inbox item="Mail A" body="device edit"'], device=True)
        assert "sync 0" in tool(*sync).stdout.splitlines()
        assert ("Mail A", "device edit", False) in contents(computer_pst)
        assert contents(computer_pst) == contents(device_pst)

        # A second computer with three reports of its own, alike in all but
        # their bodies to those on the device: none is taken for a device
        # item; each side gets the other's.
        other = "Zentavo Twin Check B"
        described = place.root / "computer-b.txt"
        described.write_text("\n".join(
            [f'profile name="{other}"', f'store display="Other Folders" path=E:\\{place.name}\\other.pst'] +
            [f'mail folder=Inbox subject="Daily report" body="b {n}"' for n in (1, 2, 3)]) + "\n", encoding="utf-8")
        try:
            wine("olkfixture.exe", "build", windows_path(described))
            before = contents(device_pst)
            lines = tool("sync", device, device + "PC-B", other, DEVICE_PROFILE, "Inbox", 1).stdout.splitlines()
            assert "sync 0" in lines, lines
            after = contents(device_pst)
            assert sorted(before + [("Daily report", f"b {n}", False) for n in (1, 2, 3)]) == after, after
            assert contents(place.root / "other.pst") == after
        finally:
            wine("hostsim_mapi_tool.exe", "delete", other, check=False)


# The appointment's start: the named property 0x820D of the appointment set.
PSETID_APPOINTMENT = bytes.fromhex("0220060000000000C000000000000046")
APPOINTMENT_START = "33293"


def calendar(pst):
    """The store's appointments as a sorted list of (subject, start): the
    start is the value whose tag the store's own names table gives the name
    of the appointment's start (None when no property has that name), so an
    item copied under another store's ids shows without one, and a doubled
    item shows twice."""
    with sqlite3.connect(f"file:{pst}?mode=ro", uri=True) as db:
        start = db.execute("select id from names where guid = ? and kind = 0 and name = ?",
                           (PSETID_APPOINTMENT, APPOINTMENT_START)).fetchone()
        starts = {} if not start else dict(db.execute(
            "select object, value from props where ((tag & 4294967295) >> 16) = ?", (0x8000 + start[0],)))
        subjects = dict(db.execute("select object, value from props where tag = ?", (PR_SUBJECT_W,)))
        items = [row[0] for row in db.execute(
            "select o.id from objects o join props p on p.object = o.id "
            "where o.kind = 'message' and p.tag = ? and p.value = 'IPM.Appointment'", (PR_MESSAGE_CLASS_W,))]
    return sorted((subjects.get(item), starts.get(item)) for item in items)


@checks.case
def appointments_met_again_on_a_second_computer_are_not_doubled_by_a_kill():
    profile = "Zentavo Calendar Check"
    other = "Zentavo Calendar Check B"
    shared = [(f"Meeting {n}", f"2026-04-0{n}T09:00") for n in range(1, 6)]

    def lines(items):
        return [f'appointment folder=Calendar subject="{s}" start={t} end={t[:-5]}10:00' for s, t in items]
    with scene("-calendar", profile, "Calendar Folders", lines(shared + [("Only A", "2026-04-08T09:00")])) as place:
        device_pst, device = place.device_pst, place.device
        outlook = place.root / "Outlook"
        tool("pair", device, device + "PC-A", profile, DEVICE_PROFILE, "")
        lines_a = tool("sync", device, device + "PC-A", profile, DEVICE_PROFILE, "Calendar", 1).stdout.splitlines()
        assert "sync 0" in lines_a, lines_a
        # The copies on the device keep their start under the device's own name for it.
        assert calendar(device_pst) == calendar(place.computer_pst), (calendar(device_pst),
                                                                        calendar(place.computer_pst))
        assert all(start for _, start in calendar(device_pst)), calendar(device_pst)

        # A second computer whose calendar holds the same meetings (made
        # there, not copied) and one of its own.
        other_pst = place.root / "other.pst"
        described = place.root / "computer-b.txt"
        described.write_text("\n".join(
            [f'profile name="{other}"', f'store display="Other Folders" path=E:\\{place.name}\\other.pst'] +
            lines(shared + [("Only B", "2026-04-09T09:00")])) + "\n", encoding="utf-8")
        try:
            wine("olkfixture.exe", "build", windows_path(described))
            state = [device_pst, other_pst, outlook / "privpstg.ppi", outlook / "PC-B" / "privpmstg.ppi"]
            saved = {path: path.read_bytes() for path in state if path.exists()}
            sync = ("sync", device, device + "PC-B", other, DEVICE_PROFILE, "Calendar", 1)
            cut_runs = 0
            for n in range(1, 10):
                cut_runs += cut_at_write(n, sync, state, saved)
                # One complete run: every meeting once on each side, each
                # with its start.
                assert "sync 0" in tool(*sync).stdout.splitlines(), n
                both = calendar(device_pst)
                assert both == calendar(other_pst), (n, both, calendar(other_pst))
                assert [subject for subject, _ in both] == sorted(
                    [s for s, _ in shared] + ["Only A", "Only B"]), (n, both)
                assert all(start for _, start in both), (n, both)
            assert cut_runs >= 2, cut_runs
        finally:
            wine("hostsim_mapi_tool.exe", "delete", other, check=False)


@checks.case
def a_few_hundred_items_changed_on_both_sides_synchronise_and_then_stay_still():
    profile = "Zentavo Volume Check"
    # About two hundred items keep the suite's time; ZENTAVO_OLK_VOLUME asks
    # for more (a thousand take about a quarter of an hour, half of it
    # olkfixture's building).
    total = int(os.environ.get("ZENTAVO_OLK_VOLUME", "180"))
    slow = max(300, 3 * total)
    mails = total * 4 // 9
    contacts = appointments = (total - mails) // 2
    lines = []
    for n in range(mails):
        lines += [f'mail folder=Inbox subject="Mail {n}" body="Body {n}"',
                  f'to folder=Inbox item="Mail {n}" name="Reader {n}" email=r{n}@example.org',
                  f'attach folder=Inbox item="Mail {n}" name=a{n}.txt data="attachment {n}"']
    lines += [f'contact folder=Contacts name="Contact {n}" email=c{n}@example.org' for n in range(contacts)]
    lines += [f'appointment folder=Calendar subject="Meeting {n}" start=2026-03-{n % 28 + 1:02d}T09:00 '
              f'end=2026-03-{n % 28 + 1:02d}T10:00' for n in range(appointments)]
    with scene("-volume", profile, "Volume Folders", lines, timeout=slow) as place:
        computer_pst, device_pst, device = place.computer_pst, place.device_pst, place.device
        sync = ("sync", device, device + "PC-A", profile, DEVICE_PROFILE, "Inbox,Contacts,Calendar", 1)
        tool("pair", device, device + "PC-A", profile, DEVICE_PROFILE, "")
        out = tool(*sync, timeout=slow).stdout.splitlines()
        assert "sync 0" in out, out
        assert store_summary(computer_pst) == store_summary(device_pst)
        assert store_summary(device_pst)[1] == {"recipient": mails, "attachment": mails}

        # Changes on both sides. A mail changed on both (an edit or a read
        # flag on each) is a conflict the computer wins (the mode `pair` set).
        computer_edit, computer_read = (lambda n: n % 7 == 0), (lambda n: n % 11 == 3)
        device_edit, device_read = (lambda n: n % 5 == 1), (lambda n: n % 13 == 4)
        computer_gone, device_gone = (lambda n: n % 9 == 0), (lambda n: n % 8 == 2)
        change(place, profile,
               [f'edit folder=Inbox item="Mail {n}" body="Edited {n}"' for n in range(mails) if computer_edit(n)] +
               [f'read folder=Inbox item="Mail {n}"' for n in range(mails) if computer_read(n)] +
               [f'delete folder=Contacts item="Contact {n}"' for n in range(contacts) if computer_gone(n)] +
               [f'mail folder=Inbox subject="Late {n}" body=late' for n in range(10)])
        change(place, profile,
               [f'edit folder=Inbox item="Mail {n}" body="Device {n}"' for n in range(mails) if device_edit(n)] +
               [f'read folder=Inbox item="Mail {n}"' for n in range(mails) if device_read(n)] +
               [f'edit folder=Contacts item="Contact {n}" body="Noted {n}"' for n in range(1, contacts, 10)] +
               [f'delete folder=Calendar item="Meeting {n}"' for n in range(appointments) if device_gone(n)] +
               [f'mail folder=Inbox subject="Field {n}" body=field' for n in range(10)], device=True)
        assert any(computer_edit(n) and device_edit(n) for n in range(mails))
        assert any(computer_read(n) and device_edit(n) for n in range(mails))

        def mail(n):
            if computer_edit(n) or computer_read(n):
                return (f"Mail {n}", f"Edited {n}" if computer_edit(n) else f"Body {n}", computer_read(n))
            if device_edit(n) or device_read(n):
                return (f"Mail {n}", f"Device {n}" if device_edit(n) else f"Body {n}", device_read(n))
            return (f"Mail {n}", f"Body {n}", False)
        expected = sorted(
            [mail(n) for n in range(mails)] +
            [(f"Late {n}", "late", False) for n in range(10)] + [(f"Field {n}", "field", False) for n in range(10)] +
            [(f"Contact {n}", f"Noted {n}" if n % 10 == 1 else None, False)
             for n in range(contacts) if not computer_gone(n)] +
            [(f"Meeting {n}", None, False) for n in range(appointments) if not device_gone(n)])
        out = tool(*sync, timeout=slow).stdout.splitlines()
        assert "sync 0" in out, out
        for pst in (computer_pst, device_pst):
            items, counts = store_summary(pst)
            assert items == expected, (pst.name, sorted(set(items) ^ set(expected))[:10], len(items), len(expected))
            assert counts == {"recipient": mails, "attachment": mails}, (pst.name, counts)

        # A third run finds nothing to do.
        ends = [line for line in tool(*sync, timeout=slow).stdout.splitlines() if line.startswith("end ")]
        assert len(ends) >= 3 and all(e.split()[1:4] == ["0"] * 3 and e.split()[5:8] == ["0"] * 3 for e in ends), ends


MESSAGING = r"HKEY_CURRENT_USER\Software\Microsoft\Windows NT\CurrentVersion\Windows Messaging Subsystem"
PROFILES = MESSAGING.replace("HKEY_CURRENT_USER", "HKCU") + r"\Profiles"
OUTLOOK_HOSTSIM = r"HKCU\Software\Vrokmar\Zentavo\HostSim\Outlook"


def reg_value(key, name):
    """(type, data) of a value as Wine's reg query shows it; None when absent."""
    result = reg("query", key, "/v", name)
    if result.returncode != 0:
        return None
    for line in result.stdout.splitlines():
        fields = line.split(None, 2)
        if fields and fields[0] == name:
            return fields[1], fields[2] if len(fields) > 2 else ""
    return None


def put_back(key, name, before):
    """A text value as reg_value found it before."""
    if before:
        reg("add", key, "/v", name, "/d", before[1], "/f")
    else:
        reg("delete", key, "/v", name, "/f")


def exported(place, name):
    """The messaging keys (profiles and the default) as Wine's regedit /E writes them."""
    path = place.root / name
    run("wine", "regedit", "/E", windows_path(path), MESSAGING)
    return path.read_bytes()


@checks.case
def an_activated_device_profile_shows_outlook_its_values_and_nothing_moves_while_outlook_runs():
    profile = "Zentavo Activation Check"
    device_profile = "Travel Mail"
    default_before = reg_value(PROFILES, "DefaultProfile")
    stores_before = reg_value(OUTLOOK_HOSTSIM, "StoresFile")
    try:
        with scene("-activation", profile, "Home Folders", default=True) as place:
            activated_and_refused_while_outlook_runs(place, profile, device_profile)
    finally:
        put_back(PROFILES, "DefaultProfile", default_before)
        put_back(OUTLOOK_HOSTSIM, "StoresFile", stores_before)


def activated_and_refused_while_outlook_runs(place, profile, device_profile):
    steps = place.root / "steps"
    steps.mkdir()
    outlook = place.root / "Outlook"
    outlook.mkdir()
    (outlook / f"{device_profile}.FAV").write_text("favourites")
    tool("srs", f"{place.device}{device_profile}.srs", 40)
    stores_file = place.root / "stores.txt"
    key = f"{PROFILES}\\{device_profile}"
    reg("add", OUTLOOK_HOSTSIM, "/v", "StoresFile", "/d", windows_path(stores_file), "/f", check=True)
    proc = wine_process("zolkmanager-tool.exe", "activation", place.device, device_profile, windows_path(steps),
                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    try:
        wait_for_file(steps / "activated", proc, seconds=120)
        today = key + r"\0a0d020000000000c000000000000046"
        assert reg_value(today, "001e0336") == ("REG_SZ", "IPF.TodaysOutlook")
        assert reg_value(today, "001e023d") == ("REG_SZ", f"{device_profile}.FAV")
        assert reg_value(today, "0003036f") == ("REG_BINARY", "00000000")
        assert reg_value(key + r"\3517490d76624c419a828607e2a54604", "001f6000") == (
            "REG_BINARY", (device_profile + "\0").encode("utf-16-le").hex().upper())
        assert reg_value(key + r"\8503020000000000c000000000000046", "0102300b") == (
            "REG_BINARY", bytes(range(20, 36)).hex().upper())
        assert reg_value(PROFILES, "DefaultProfile") == ("REG_SZ", device_profile)
        # The fake Outlook, started by the activation, sees the device's store.
        assert wait_until(lambda: stores_file.exists() and "Private Folders" in stores_file.read_text(), 60)

        # While it runs, neither a second activation nor the deactivation
        # changes a byte of the profiles.
        before = exported(place, "before.reg")
        assert f"Profiles\\{device_profile}]".encode("utf-16-le") in before
        (steps / "go").touch()
        wait_for_file(steps / "refused", proc, seconds=120)
        assert exported(place, "after.reg") == before
        (steps / "go").touch()
        out, _ = proc.communicate(timeout=300)
    finally:
        if proc.poll() is None:
            kill_program(proc)
            wine("hostsim_mapi_tool.exe", "close-outlook", check=False)
            wine("hostsim_mapi_tool.exe", "delete", device_profile, check=False)
    lines = out.splitlines()
    assert lines[1:] == ["save 0", "activate 0", "activate-elsewhere -6", "deactivate -6", "deactivate 0",
                         "deactivate 0"], lines
    assert proc.returncode == 0, lines
    # Deactivated: the profile gone, the user's default back, the side
    # files on the device again.
    assert reg("query", key).returncode != 0
    assert reg_value(PROFILES, "DefaultProfile") == ("REG_SZ", profile)
    assert (outlook / f"{device_profile}.FAV").read_text() == "favourites"


checks.run()
