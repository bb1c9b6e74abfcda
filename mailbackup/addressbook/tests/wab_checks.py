"""Checks of the address book export and import under Wine: zwab-tool runs
WabAddressBook against our wab32.dll, named by HKLM\\Software\\Microsoft\\WAB
DLLPath as the system's library is. The export file is read by the reader
below, written from the file's description and nothing of the C++; the
stand-in's contacts file (hostsim/README.md) is written and read here too,
and its call log shows the saves and the memory left unfreed."""
import atexit
import collections
import pathlib
import shutil
import struct
import tempfile

from checks import BIN, PREFIX, Checks, wine, windows_path, with_scene

checks = Checks("wab_checks")
REG = PREFIX / "drive_c" / "windows" / "system32" / "reg.exe"   # Wine's own reg
DLL_KEY = r"HKLM\Software\Microsoft\WAB\DLLPath"
WAB4_KEY = r"HKCU\Software\Microsoft\WAB\WAB4"
IDENTITIES_KEY = r"HKCU\Identities"
HOSTSIM_KEY = r"HKCU\Software\Vrokmar\Zentavo\HostSim"
IDENTITY_A = "{1C7A3F10-0000-4000-8000-00000000000A}"
IDENTITY_B = "{1C7A3F10-0000-4000-8000-00000000000B}"

# The export's written columns, in file order.
COLUMNS = [0x3001001F, 0x3A11001F, 0x3A06001F, 0x3A44001F, 0x3A4F001F, 0x3A4D0002, 0x3A16001F, 0x3A08001F,
           0x3A09001F, 0x3A17001F, 0x3A18001F, 0x3A19001F, 0x3A1C001F, 0x3A21001F, 0x3A24001F, 0x3A25001F,
           0x3A26001F, 0x3A27001F, 0x3A28001F, 0x3A29001F, 0x3A2A001F, 0x3A51001F, 0x3A59001F, 0x3A5A001F,
           0x3A5B001F, 0x3A5C001F, 0x3A5D001F, 0x3A50001F, 0x3002001F, 0x3003001F, 0x3A56101F, 0x3004001F,
           0x30080040, 0x30070040, 0x300B0102, 0x0FFE0003]
DISPLAY, SURNAME, MIDDLE, NICKNAME, GENDER, EMAILS = 0x3001001F, 0x3A11001F, 0x3A44001F, 0x3A4F001F, 0x3A4D0002, 0x3A56101F
OBJECT_TYPE = 0x0FFE0003
PT_ERROR = 0x000A


# ---- the export file ------------------------------------------------------

def read_export(data):
    """The records of an export file: per contact a list of (tag, value
    bytes). Fails on anything the format does not allow."""
    assert data[:4] == b"OME\0", data[:4]
    pos, records = 4, []
    while True:
        marker = data[pos]
        pos += 1
        if marker == 0:
            break
        assert marker == 1, f"record marker {marker} at {pos - 1}"
        count = data[pos]
        pos += 1
        entries = []
        for _ in range(count):
            tag, size = struct.unpack_from("<II", data, pos)
            pos += 8
            value = data[pos:pos + size]
            assert len(value) == size, "entry runs past the end"
            pos += size
            entries.append((tag, value))
        records.append(entries)
    assert pos == len(data), f"{len(data) - pos} bytes after the end byte"
    return records


def write_export(records, end=True):
    out = bytearray(b"OME\0")
    for entries in records:
        out += bytes([1, len(entries)])
        for tag, value in entries:
            out += struct.pack("<II", tag, len(value)) + value
    if end:
        out += b"\0"
    return bytes(out)


def text_list(*texts):
    body = struct.pack("<I", len(texts))
    for text in texts:
        raw = text.encode("utf-16-le")
        body += struct.pack("<I", len(raw)) + raw
    return body


def decoded(tag, value):
    kind = tag & 0xFFFF
    if kind == 0x001F:
        return value.decode("utf-16-le")
    if kind == 0x101F:
        count, pos, texts = struct.unpack_from("<I", value)[0], 4, []
        for _ in range(count):
            length = struct.unpack_from("<I", value, pos)[0]
            texts.append(value[pos + 4:pos + 4 + length].decode("utf-16-le"))
            pos += 4 + length
        assert pos == len(value)
        return texts
    return value


def as_dict(entries):
    return {tag: decoded(tag, value) for tag, value in entries if value}


# ---- the stand-in's contacts file ----------------------------------------

def stored_bytes(tag, value):
    kind = tag & 0xFFFF
    if kind & 0x1000:
        return [stored_bytes(tag & ~0x1000, item)[0] for item in value]
    if kind == 0x001F:
        return [value.encode("utf-16-le")]
    if kind == 0x001E:
        return [value.encode("cp1252")]
    if kind == 0x0002:
        return [struct.pack("<h", value)]
    if kind == 0x0040:
        return [struct.pack("<Q", value)]
    return [value]


def write_store(path, sections):
    """sections: {name or "": [contact {tag: value}]}."""
    lines, next_id = ["# written by wab_checks"], 1
    for name, contacts in sections.items():
        lines.append(f"section {name}".rstrip())
        for contact in contacts:
            lines.append(f"contact {next_id}")
            next_id += 1
            for tag, value in contact.items():
                items = [item.hex().upper() or "-" for item in stored_bytes(tag, value)]
                prefix = f" *{len(items)}" if tag & 0x1000 else ""
                lines.append(f"{tag:08X}{prefix} {' '.join(items)}")
    pathlib.Path(path).write_text("\n".join(lines) + "\n")


def read_store(path, section=""):
    """The contacts of one section: [{tag: bytes or [bytes]}], file order."""
    contacts, current = [], None
    for line in pathlib.Path(path).read_text().splitlines():
        if not line or line.startswith("#"):
            continue
        if line == "section" or line.startswith("section "):
            current = line[8:]
            continue
        if (current or "") != section:
            continue
        if line.startswith("contact "):
            contacts.append({})
            continue
        fields = line.split()
        tag = int(fields[0], 16)
        if tag & 0x1000:
            assert fields[1] == f"*{len(fields) - 2}", line
            fields = fields[1:]
        items = [b"" if item == "-" else bytes.fromhex(item) for item in fields[1:]]
        contacts[-1][tag] = items if tag & 0x1000 else items[0]
    return contacts


def stored_text(contact, tag):
    return contact[tag].decode("utf-16-le") if tag in contact else None


def contact(name, surname, emails, stamp, more=None):
    """A contact as a store holds it after the address book saved it."""
    values = {DISPLAY: name, SURNAME: surname, 0x3A06001F: name.split()[0], 0x3002001F: "SMTP",
              0x3003001F: emails[0], EMAILS: emails, 0x30080040: stamp, 0x30070040: stamp - 10**7,
              0x300B0102: b"SMTP:" + emails[0].upper().encode() + b"\0"}
    values.update(more or {})
    return values


ANN = contact("Ann Lee", "Lee", ["ann@example.com", "a.lee@example.org"], 133000000000000000,
              {GENDER: 2, 0x3004001F: "first line\r\nZoë 山田", NICKNAME: "Annie"})
BOB = contact("Bob Stone", "Stone", ["bob@example.com"], 133000000100000000,
              {MIDDLE: "J", 0x3A4F001E: "Bobby"})   # the nickname kept 8-bit, asked for as UTF-16
CARL = contact("Carl Ng", "Ng", ["carl@example.net"], 133000000200000000, {0x3A16001F: "Ng & Sons"})
DORA = contact("Dora Eck", "Eck", ["dora@example.com"], 133000000300000000)


# ---- running ---------------------------------------------------------------

def reg(*args, check=True):
    return wine(REG, *args, check=check)


def set_library(path):
    reg("add", DLL_KEY, "/ve", "/t", "REG_SZ", "/d", windows_path(path), "/f")


def clean_registry():
    for args in (("delete", IDENTITIES_KEY, "/v", "Last User ID", "/f"),
                 ("delete", r"HKCU\Software\Microsoft\WAB", "/f"),
                 ("delete", r"HKLM\Software\Microsoft\WAB", "/f"),
                 ("delete", HOSTSIM_KEY, "/v", "WabLog", "/f"),
                 ("delete", HOSTSIM_KEY, "/v", "WabQueryRowsFailAfter", "/f")):
        reg(*args, check=False)


class Scene:
    """A folder with our wab32.dll named by DLLPath, the stand-in's log and
    the identities file the current identity's book lives in."""

    def __init__(self):
        self.root = pathlib.Path(tempfile.mkdtemp(prefix="zentavo-wab-"))
        self.log = self.root / "wab.log"
        self.identities = self.root / "identities.wab"
        set_library(BIN / "wab32.dll")
        reg("add", HOSTSIM_KEY, "/v", "WabLog", "/t", "REG_SZ", "/d", windows_path(self.log), "/f")
        reg("add", WAB4_KEY, "/v", "Wab File Name", "/t", "REG_SZ", "/d", windows_path(self.identities), "/f")

    def use_identity(self, identity):
        reg("add", IDENTITIES_KEY, "/v", "Last User ID", "/t", "REG_SZ", "/d", identity, "/f")

    def tool(self, command, file, book=None):
        """Runs zwab-tool; returns its exit code (0 true, 1 false, 2 no open)."""
        args = [command, windows_path(file)] + ([windows_path(book)] if book else [])
        result = wine("zwab-tool.exe", *args, check=False)
        assert result.returncode in (0, 1, 2, 3), f"zwab-tool ended {result.returncode}:\n{result.stdout}{result.stderr}"
        return result.returncode

    def export(self, name, book=None):
        out = self.root / name
        assert self.tool("export", out, book) == 0
        return out.read_bytes()

    def export_of(self, contacts):
        book = self.root / "source.wab"
        write_store(book, {"": contacts})
        return self.export("source.bak", book)

    def log_lines(self):
        return self.log.read_text().splitlines() if self.log.exists() else []

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)


def scene(fn):
    return checks.case(with_scene(Scene)(fn))


def canonical(records):
    return collections.Counter(tuple(entries) for entries in records)


# ---- cases -----------------------------------------------------------------

@scene
def golden_bytes_of_an_empty_book_and_of_one_contact(s):
    write_store(s.root / "empty.wab", {"": []})
    assert s.export("empty.bak", s.root / "empty.wab") == bytes.fromhex("4F4D450000")

    write_store(s.root / "one.wab", {"": [{DISPLAY: "Amy", EMAILS: ["x@y.z", "abc@d.e"]}]})
    data = s.export("one.bak", s.root / "one.wab")
    [entries] = read_export(data)
    assert data[4:6] == bytes([1, 36]), data[4:6].hex()
    # Every column in order; a missing one with type PT_ERROR and no value.
    assert [tag for tag, _ in entries] == [tag if tag in (DISPLAY, EMAILS, OBJECT_TYPE) else (tag & 0xFFFF0000) | PT_ERROR
                                           for tag in COLUMNS]
    sizes = {tag: len(value) for tag, value in entries}
    assert sizes[DISPLAY] == 6 and sizes[(MIDDLE & 0xFFFF0000) | PT_ERROR] == 0
    assert sizes[EMAILS] == 36 and decoded(EMAILS, dict(entries)[EMAILS]) == ["x@y.z", "abc@d.e"]
    # PT_LONG: the value and four zero bytes.
    assert dict(entries)[OBJECT_TYPE] == bytes([6, 0, 0, 0, 0, 0, 0, 0])


@scene
def export_import_export_gives_the_same_records_and_frees_what_it_got(s):
    write_store(s.identities, {IDENTITY_A: [ANN, BOB, CARL]})
    s.use_identity(IDENTITY_A)
    first = s.export("first.bak")
    records = read_export(first)
    assert [as_dict(r)[DISPLAY] for r in records] == ["Ann Lee", "Bob Stone", "Carl Ng"]
    assert as_dict(records[0])[GENDER] == struct.pack("<h", 2)
    assert as_dict(records[1])[NICKNAME] == "Bobby"

    target = s.root / "target.wab"
    assert s.tool("import", s.root / "first.bak", target) == 0
    second = s.export("second.bak", target)
    assert canonical(read_export(second)) == canonical(records)
    log = s.log_lines()
    assert all(line == "end outstanding=0" for line in log if line.startswith("end")), log
    assert not [line for line in log if line.startswith("FreeBuffer")], log

    # A second import adds every contact again.
    assert s.tool("import", s.root / "first.bak", target) == 0
    twice = canonical(read_export(s.export("third.bak", target)))
    assert twice == collections.Counter({key: 2 for key in canonical(records)})


@scene
def the_current_identity_chooses_the_book_and_a_file_name_its_file(s):
    write_store(s.identities, {IDENTITY_A: [ANN, BOB], IDENTITY_B: [CARL], "": [DORA]})
    for identity, names in ((IDENTITY_A, ["Ann Lee", "Bob Stone"]), (IDENTITY_B, ["Carl Ng"])):
        s.use_identity(identity)
        assert [as_dict(r)[DISPLAY] for r in read_export(s.export("id.bak"))] == names
    assert [as_dict(r)[DISPLAY] for r in read_export(s.export("file.bak", s.identities))] == ["Dora Eck"]
    # An import into one identity's book leaves the other sections alone.
    s.use_identity(IDENTITY_B)
    assert s.tool("import", s.root / "file.bak") == 0
    assert [stored_text(c, DISPLAY) for c in read_store(s.identities, IDENTITY_B)] == ["Carl Ng", "Dora Eck"]
    assert [stored_text(c, DISPLAY) for c in read_store(s.identities, IDENTITY_A)] == ["Ann Lee", "Bob Stone"]


@scene
def a_failed_row_query_or_write_fails_the_export_and_keeps_an_earlier_file(s):
    write_store(s.identities, {IDENTITY_A: [ANN, BOB, CARL]})
    s.use_identity(IDENTITY_A)
    out = s.root / "partial.bak"
    try:
        reg("add", HOSTSIM_KEY, "/v", "WabQueryRowsFailAfter", "/t", "REG_DWORD", "/d", "2", "/f")
        assert s.tool("export", out) == 1
        assert not out.exists()
        out.write_bytes(b"an older file")
        assert s.tool("export", out) == 1
        assert out.read_bytes() == b"an older file"
    finally:
        reg("delete", HOSTSIM_KEY, "/v", "WabQueryRowsFailAfter", "/f", check=False)
    assert s.tool("export", out) == 0 and len(read_export(out.read_bytes())) == 3
    # A folder that is not there fails the export too.
    assert s.tool("export", s.root / "missing" / "book.bak") == 1
    assert sorted(p.name for p in s.root.iterdir() if p.name.startswith("partial")) == ["partial.bak"]


@scene
def a_wrong_magic_is_refused_and_changes_nothing(s):
    good = write_export([[(DISPLAY, "Eve".encode("utf-16-le"))]])
    book = s.root / "book.wab"
    write_store(book, {"": [DORA]})
    before = book.read_bytes()
    for name, data in (("letters", b"OMF" + good[3:]), ("fourth", b"OME\x01" + good[4:]), ("short", b"OME")):
        path = s.root / f"{name}.bak"
        path.write_bytes(data)
        assert s.tool("import", path, book) == 1, name
        assert book.read_bytes() == before, name


@scene
def a_truncated_property_fails_after_the_earlier_contacts(s):
    records = read_export(s.export_of([ANN, BOB, CARL]))
    whole = write_export(records[:2])[:-1]
    third = write_export(records[2:])[4:]
    cut = whole + third[:2 + 8 + 3]          # the third record ends inside its display name
    (s.root / "cut.bak").write_bytes(cut)
    book = s.root / "book.wab"
    assert s.tool("import", s.root / "cut.bak", book) == 1
    stored = read_store(book)
    assert [stored_text(c, DISPLAY) for c in stored[:2]] == ["Ann Lee", "Bob Stone"]
    assert stored[1][MIDDLE] == "J".encode("utf-16-le")


@scene
def damaged_counts_and_sizes_fail_without_huge_allocations(s):
    name = (DISPLAY, "Ok".encode("utf-16-le"))
    cases = {
        "list count": struct.pack("<I", 0x7FFFFFFF) + struct.pack("<I", 2) + "ab".encode("utf-16-le"),
        "string length": struct.pack("<II", 1, 0xFFFFFFF0) + b"abcd",
    }
    for label, body in cases.items():
        path = s.root / "damaged.bak"
        path.write_bytes(write_export([[name, (EMAILS, body)]]))
        assert s.tool("import", path, s.root / f"{label}.wab") == 1, label
    # An entry whose size runs past the end of the file.
    data = bytearray(write_export([[name, (SURNAME, "Long".encode("utf-16-le"))]]))
    struct.pack_into("<I", data, 4 + 2 + 8 + 4 + 4, 0xFFFFFFF0)
    (s.root / "size.bak").write_bytes(bytes(data))
    assert s.tool("import", s.root / "size.bak", s.root / "size.wab") == 1


@scene
def placeholder_name_and_force_saved_empty_list(s):
    records = [[((DISPLAY & 0xFFFF0000) | PT_ERROR, b""), (SURNAME, "Solo".encode("utf-16-le"))],
               [(DISPLAY, "Empty".encode("utf-16-le")), (EMAILS, struct.pack("<I", 0))]]
    (s.root / "odd.bak").write_bytes(write_export(records))
    book = s.root / "book.wab"
    assert s.tool("import", s.root / "odd.bak", book) == 0
    solo, empty = read_store(book)
    assert stored_text(solo, DISPLAY) == "ZZZ " and stored_text(solo, SURNAME) == "Solo"
    assert stored_text(empty, DISPLAY) == "Empty" and EMAILS not in empty
    assert "SaveChanges 2 flags=0x4 result=0x00000000" in s.log_lines(), s.log_lines()


@scene
def no_library_means_no_open(s):
    write_store(s.identities, {IDENTITY_A: [ANN]})
    s.use_identity(IDENTITY_A)
    try:
        reg("delete", DLL_KEY, "/f")
        assert s.tool("export", s.root / "none.bak") == 2
        set_library(s.root / "missing.dll")
        assert s.tool("export", s.root / "none.bak") == 2
        assert not (s.root / "none.bak").exists()
    finally:
        set_library(BIN / "wab32.dll")


atexit.register(clean_registry)
clean_registry()
checks.run()
