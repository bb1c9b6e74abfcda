"""olkfixture and the stand-in's personal folders stores: a store built from a
description reads back the same through MAPI (the tool's dump) and straight
from the file with Python's sqlite3; a process ended at the nth committed
write leaves a sound store holding exactly those writes."""
import datetime
import os
import sqlite3
import struct
import subprocess
import time

from checks import BUILD, Checks, run, wine, wine_process

checks = Checks("olkfixture_checks")

DEVICE = BUILD / "demo-device"
PROFILE = "Zentavo Fixture Check"
PROFILES = r"HKCU\Software\Microsoft\Windows NT\CurrentVersion\Windows Messaging Subsystem\Profiles"

DESCRIPTION_ITEMS = r"""
folder path=Inbox class=IPF.Note
folder path=Outbox class=IPF.Note
folder path="Sent Items" class=IPF.Note
folder path="Deleted Items" class=IPF.Note
folder path=Calendar class=IPF.Appointment
folder path=Contacts class=IPF.Contact
folder path=Journal class=IPF.Journal
folder path=Notes class=IPF.StickyNote
folder path=Tasks class=IPF.Task
folder path=Drafts class=IPF.Note
folder path=Inbox\Projects class=IPF.Note
folder path=Hidden class=IPF.Note hidden=yes flag36de=0x10000000
folder path=Private access=1
contact folder=Contacts name="Ann Archer" email=ann@example.org
appointment folder=Calendar subject=Review start=2026-03-01T09:30 end=2026-03-01T10:00
mail folder=Inbox subject=Figures body="See the notes" read=yes
mail folder=Inbox\Projects subject=Plan body=Draft
to folder=Inbox item=Figures name="Ann Archer" email=ann@example.org
cc folder=Inbox item=Figures name="Carl Cole" email=carl@example.org
bcc folder=Inbox item=Figures name=Bea email=bea@example.org
attach folder=Inbox item=Figures name=notes.txt data="ten bytes!"
attachref folder=Inbox item=Figures name=plan.doc path=E:\plan.doc
journal folder=Journal subject=Call type="Phone call" start=2026-02-01T08:00
"""

KINDS = {  # message class -> (kind, [(field, tag or (set, id, type))])
    "IPM.Note": ("mail", [("subject", 0x0037001F), ("body", 0x1000001F)]),
    "IPM.Contact": ("contact", [("name", 0x3001001F), ("email", ("00062004", 0x8083, 0x001F))]),
    "IPM.Appointment": ("appointment", [("subject", 0x0037001F), ("start", ("00062002", 0x820D, 0x0040)),
                                        ("end", ("00062002", 0x820E, 0x0040))]),
    "IPM.Activity": ("journal", [("subject", 0x0037001F), ("type", ("0006200A", 0x8700, 0x001F)),
                                 ("start", ("0006200A", 0x8706, 0x0040))]),
}


def quoted(value):
    value = str(value)
    return value if value and not any(c in value for c in ' \t"') else f'"{value}"'


def filetime_text(value):
    minutes = (value - 116444736000000000) // 600000000
    moment = datetime.datetime(1970, 1, 1) + datetime.timedelta(minutes=minutes)
    return moment.strftime("%Y-%m-%dT%H:%M")


def sqlite_dump(path):
    """The store's lines read straight from the file, as the tool writes them."""
    db = sqlite3.connect(f"file:{path}?mode=ro", uri=True)
    objects = {row[0]: row[1:] for row in db.execute("SELECT id, kind, parent, position FROM objects")}
    props = {}
    for obj, tag, value in db.execute("SELECT object, tag, value FROM props"):
        props.setdefault(obj, {})[tag & 0xFFFFFFFF] = value
    names = {}
    for ident, guid, kind, name in db.execute("SELECT id, guid, kind, name FROM names"):
        set_id = "%08X" % struct.unpack("<I", guid[:4])[0]
        names[(set_id, int(name))] = 0x8000 + ident
    db.close()

    def path_of(obj):
        parts = []
        while obj != 2:  # the IPM subtree
            parts.append(props[obj][0x3001001F])
            obj = objects[obj][1]
        return "\\".join(reversed(parts))

    def below_subtree(obj):
        while obj and obj != 2:
            obj = objects[obj][1]
        return obj == 2

    lines = []
    for obj, (kind, parent, _) in objects.items():
        own = props.get(obj, {})
        if kind == "folder" and obj != 2 and below_subtree(obj):
            access = own.get(0x0FF40003, 0x3F)
            line = "folder path=" + quoted(path_of(obj))
            if not access & 2:
                lines.append(line + f" access={access}")
                continue
            if 0x3613001F in own:
                line += " class=" + quoted(own[0x3613001F])
            if own.get(0x10F4000B):
                line += " hidden=yes"
            if access != 0x3F:
                line += f" access={access}"
            if 0x36DE0003 in own:
                line += " flag36de=0x%08X" % (own[0x36DE0003] & 0xFFFFFFFF)
            lines.append(line)
        elif kind == "message":
            kind_name, fields = KINDS[own[0x001A001F]]
            folder = quoted(path_of(parent))
            line, key = f"{kind_name} folder={folder}", None
            for field, tag in fields:
                if isinstance(tag, tuple):
                    ident = names.get((tag[0], tag[1]))
                    tag = ident << 16 | tag[2] if ident else None
                if tag is None or tag not in own:
                    continue
                value = filetime_text(own[tag]) if tag & 0xFFFF == 0x0040 else own[tag]
                key = key if key is not None else value
                line += f" {field}={quoted(value)}"
            if own.get(0x0E070003, 0) & 1:
                line += " read=yes"
            lines.append(line)
            owner = f" folder={folder} item={quoted(key)}"
            for child, (child_kind, child_parent, _) in objects.items():
                if child_parent != obj:
                    continue
                c = props.get(child, {})
                if child_kind == "recipient":
                    kind_text = {1: "to", 2: "cc", 3: "bcc"}[c[0x0C150003]]
                    lines.append(f"{kind_text}{owner} name={quoted(c[0x3001001F])} email={quoted(c[0x3003001F])}")
                elif child_kind == "attachment" and c.get(0x37050003) == 2:
                    lines.append(f"attachref{owner} name={quoted(c[0x3707001F])} path={quoted(c[0x3708001F])}")
                elif child_kind == "attachment":
                    data = bytes(c.get(0x37010102, b"")).decode("latin-1")
                    lines.append(f"attach{owner} name={quoted(c[0x3707001F])} data={quoted(data)}")
    return sorted(lines)


def tool_dump(profile):
    return sorted(wine("olkfixture.exe", "dump", profile).stdout.splitlines())


def build(description, pst, services=""):
    DEVICE.mkdir(exist_ok=True)
    desc = DEVICE / "olkfixture-description.txt"
    desc.write_text(f'profile name="{PROFILE}"\nstore display="Device Folders" path=E:\\{pst.name}\n'
                    f'{services}{description}')
    wine("olkfixture.exe", "build", r"E:\olkfixture-description.txt")
    desc.unlink()


def integrity(pst):
    return run("sqlite3", pst, "PRAGMA integrity_check;").stdout.strip()


@checks.case
def described_store_reads_back_through_mapi_and_sqlite3():
    pst = DEVICE / "olkfixture-round-trip.pst"
    try:
        build(DESCRIPTION_ITEMS, pst, 'service name=IMAIL display="Internet E-mail" account=work\n'
                                      'service name=CONTAB\n')
        # The services as Wine's reg sees them: the account kept in the mail service's section.
        listing = run("wine", "reg", "query", PROFILES + "\\" + PROFILE, "/s").stdout
        hex_listing = listing.upper().replace(",", "")
        assert "001e661f" in listing and b"work\0".hex().upper() in hex_listing, listing
        for service in ("MSUPST MS", "IMAIL", "CONTAB"):
            assert (service + "\0").encode("utf-16-le").hex().upper() in hex_listing, (service, listing)
        wanted = sorted(line.strip() for line in DESCRIPTION_ITEMS.strip().splitlines())
        assert tool_dump(PROFILE) == wanted, "\n".join(tool_dump(PROFILE))
        assert sqlite_dump(pst) == wanted, "\n".join(sqlite_dump(pst))
        assert integrity(pst) == "ok"

        # A change script: edit, delete, add, read flag.
        script = DEVICE / "olkfixture-script.txt"
        script.write_text("edit folder=Inbox\\Projects item=Plan subject=Plan body=Final\n"
                          "delete folder=Calendar item=Review\n"
                          "mail folder=Drafts subject=Memo body=Short\n"
                          "read folder=Inbox item=Figures read=no\n")
        wine("olkfixture.exe", "apply", PROFILE, r"E:\olkfixture-script.txt")
        script.unlink()
        changed = [line for line in wanted if not line.startswith("appointment")]
        changed = [line.replace("body=Draft", "body=Final").replace(" read=yes", "") for line in changed]
        changed = sorted(changed + ["mail folder=Drafts subject=Memo body=Short"])
        assert tool_dump(PROFILE) == changed, "\n".join(tool_dump(PROFILE))
        assert sqlite_dump(pst) == changed
    finally:
        wine("hostsim_mapi_tool.exe", "delete", PROFILE, check=False)
        pst.unlink(missing_ok=True)


@checks.case
def process_ended_at_the_nth_write_keeps_exactly_the_committed_writes():
    pst = DEVICE / "olkfixture-kill.pst"
    mails = [f"mail folder=Inbox subject=M{i} body=B{i}" for i in range(6)]
    script = DEVICE / "olkfixture-kill.txt"
    try:
        for nth in (1, 2, 4, 6):
            build("", pst)
            script.write_text("\n".join(mails) + "\n")
            os.environ["HOSTSIM_MAPI_KILL_AT_WRITE"] = str(nth)
            try:
                result = wine("olkfixture.exe", "apply", PROFILE, r"E:\olkfixture-kill.txt", check=False)
            finally:
                del os.environ["HOSTSIM_MAPI_KILL_AT_WRITE"]
            assert result.returncode != 0, f"the process was not ended at write {nth}"
            assert integrity(pst) == "ok"
            held = [line for line in sqlite_dump(pst) if line.startswith("mail")]
            assert held == sorted(mails[:nth]), (nth, held)
            assert tool_dump(PROFILE) == sqlite_dump(pst)
    finally:
        wine("hostsim_mapi_tool.exe", "delete", PROFILE, check=False)
        pst.unlink(missing_ok=True)
        script.unlink(missing_ok=True)


@checks.case
def process_killed_at_any_moment_leaves_whole_saves_only():
    """taskkill ends the writer wherever it is, also inside a commit: the
    store stays sound and holds the first k mails of the script, each whole."""
    pst = DEVICE / "olkfixture-taskkill.pst"
    script = DEVICE / "olkfixture-taskkill.txt"
    mails = [f"mail folder=Inbox subject=M{i:03} body={'B' * 2000}" for i in range(600)]
    kills = 0
    try:
        for delay in (1.5, 2.5, 3.5, 5.0):
            # The killed writer's session counts until Wine has ended it.
            for attempt in range(40):
                try:
                    build("", pst)
                    break
                except AssertionError:
                    if attempt == 39:
                        raise
                    time.sleep(0.5)
            script.write_text("\n".join(mails) + "\n")
            writer = wine_process("olkfixture.exe", "apply", PROFILE, r"E:\olkfixture-taskkill.txt",
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(delay)
            run("wine", "taskkill", "/f", "/im", "olkfixture.exe", check=False)
            try:
                writer.wait(timeout=60)
            except subprocess.TimeoutExpired:
                writer.kill()
                raise
            assert integrity(pst) == "ok"
            held = [line for line in sqlite_dump(pst) if line.startswith("mail")]
            assert held == sorted(mails[:len(held)]), f"not a whole prefix after {delay} s: {len(held)} mails"
            print(f"killed after {delay} s with {len(held)} of {len(mails)} mails written")
            kills += 0 < len(held) < len(mails)
            assert tool_dump(PROFILE) == sqlite_dump(pst)
        assert kills >= 2, "too few kills fell while mails were being written"
    finally:
        wine("hostsim_mapi_tool.exe", "delete", PROFILE, check=False)
        pst.unlink(missing_ok=True)
        script.unlink(missing_ok=True)


checks.run()
