"""The Outlook state files checked against files built here with Python's
struct from the format tables: privpmstg.ppi (versions 2, 1 and 0),
privpstg.ppi with account records of both versions, mgrsstg.ppi; checksums
against zlib.crc32; encrypted copies against openssl; accounts in the
registry against Wine's reg. Everything is written on the demo drive E:."""
import datetime
import hashlib
import os
import pathlib
import random
import re
import shutil
import struct
import subprocess
import sys
import time
import zlib

from checks import BUILD, PREFIX, Checks, kill_program, wine, wine_process

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[3] / "storage" / "tests" / "data"))
from enc_header import SIZE as HEADER_SIZE, make_header, password_row, read_header  # noqa: E402
from olk_records import (ACCOUNT, NUMBERS, TAIL, TEXTS, accounts_bytes, code_units, entry_id, flag,  # noqa: E402
                         i32, profiles_file, string, u32)

checks = Checks("outlook_state_checks")
NAME = f"olkstate-checks-{os.getpid()}"
work = BUILD / "demo-device" / NAME          # E:\<NAME> to the programs
REG = PREFIX / "drive_c" / "windows" / "system32" / "reg.exe"
SCRATCH_KEY = f"Software\\Vrokmar\\Zentavo\\Tests\\{NAME}"


def on_e(name):
    return f"E:\\{NAME}\\{name}"


def tool(*args, check=True):
    return wine("zolkstate-tool.exe", *args, check=check)


# --- privpmstg.ppi

SIGNATURES = {2: b"0002QJPPMISTG", 1: b"0001QJPPMISTG", 0: b"QJPPMISTG"}


def item(eid, low=0, high=0, read=0):
    return {"id": eid, "low": low, "high": high, "read": read}


def folder(cpath, cid, dpath, did, rule, pairs=(), children=None):
    return {"cpath": cpath, "cid": cid, "dpath": dpath, "did": did, "rule": rule, "pairs": list(pairs),
            "children": children}


def item_bytes(it, version):
    data = entry_id(it["id"])
    if version:
        data += u32(it["high"]) + u32(it["low"]) + u32(it["read"])   # high part first
    return data


def folder_bytes(f, version):
    data = (string(f["cpath"]) + entry_id(f["cid"]) + string(f["dpath"]) + entry_id(f["did"]) + i32(f["rule"]) +
            flag(f["children"] is not None) + i32(len(f["pairs"])))
    for computer, device in f["pairs"]:
        data += item_bytes(computer, version) + item_bytes(device, version)
    if f["children"] is not None:
        children = sorted(f["children"], key=lambda c: code_units(c["cpath"]))
        data += i32(len(children)) + b"".join(folder_bytes(c, version) for c in children)
    return data


def mappings_file(profiles, version):
    data = SIGNATURES[version] + i32(len(profiles))
    for computer, device, folders in profiles:
        data += string(computer) + string(device) + i32(len(folders))
        data += b"".join(folder_bytes(f, version) for f in folders)
    return data


def folder_dump(f, depth, version):
    def side(it):
        values = (it["low"], it["high"], it["read"]) if version else (0, 0, 0)
        return "\t".join([it["id"].hex() or "-", *map(str, values)])

    lines = ["\t".join(["folder", str(depth), f["cpath"], f["cid"].hex() or "-", f["dpath"], f["did"].hex() or "-",
                        str(f["rule"]), str(int(f["children"] is not None)), str(len(f["pairs"]))])]
    lines += [f"pair\t{side(c)}\t{side(d)}" for c, d in f["pairs"]]
    for child in sorted(f["children"] or [], key=lambda c: code_units(c["cpath"])):
        lines += folder_dump(child, depth + 1, version)
    return lines


def mappings_dump(profiles, version):
    lines = []
    for computer, device, folders in profiles:
        lines.append(f"profile\t{computer}\t{device}\t{len(folders)}")
        for f in folders:
            lines += folder_dump(f, 0, version)
    return "".join(line + "\n" for line in lines)


def zeroed(profiles):
    """The model as a version 0 file gives it back: items without values."""
    def zero_folder(f):
        pairs = [(item(c["id"]), item(d["id"])) for c, d in f["pairs"]]
        children = None if f["children"] is None else [zero_folder(c) for c in f["children"]]
        return folder(f["cpath"], f["cid"], f["dpath"], f["did"], f["rule"], pairs, children)
    return [(c, d, [zero_folder(f) for f in folders]) for c, d, folders in profiles]


MAPPINGS = [
    ("Outlook", "Reisen", [
        folder("Persönliche Ordner\\Posteingang", bytes(range(1, 25)), "Private Folders\\Posteingang",
               bytes(range(100, 124)), 1,
               pairs=[(item(b"\x00\x01\x02", 0x80000000, 0xFFFFFFFF, 1), item(b"\xff" * 46, 7, 0x01C7A2B3, 0)),
                      (item(b"ab", 1, 2, 0), item(b"cd", 3, 4, 1))],
               children=[
                   # given out of order: the file holds them by their path's code units
                   folder("Persönliche Ordner\\Posteingang\\Zeta", b"\x10\x11", "Private Folders\\Zeta", b"\x20",
                          5, children=[folder("Persönliche Ordner\\Posteingang\\Zeta\\日本", b"\x30", "P\\日本",
                                              b"\x31", 2, pairs=[(item(b"\x41", 9, 8, 1), item(b"\x42", 7, 6, 0))])]),
                   folder("Persönliche Ordner\\Posteingang\\Alpha", b"\x12", "Private Folders\\Alpha", b"", 0),
                   folder("Persönliche Ordner\\Posteingang\\Ärger", b"\x13", "Private Folders\\Ärger", b"\x14", 4,
                          children=[]),
               ]),
        folder("Persönliche Ordner\\Kontakte", b"\x50" * 70, "", b"", 3),
    ]),
    ("Work 😀", "", []),
]


def mapping_round_trip(version, model, expected_model):
    source, out, dump = work / f"in-v{version}.ppi", work / f"out-v{version}.ppi", work / f"dump-v{version}.txt"
    source.write_bytes(mappings_file(model, version))
    result = tool("mappings", on_e(source.name), on_e(out.name), on_e(dump.name))
    assert "read 0 write 0" in result.stdout, result.stdout
    assert dump.read_text(encoding="utf-8") == mappings_dump(model, version)
    assert out.read_bytes() == mappings_file(expected_model, 2), f"version {version} written back differs"
    # Wine turns the device's NULL DACL into a mode everyone may use: the
    # execute bits tell it from a file of default security.
    assert out.stat().st_mode & 0o111 == 0o111, oct(out.stat().st_mode)
    assert source.stat().st_mode & 0o111 != 0o111, "a file written here should have the default mode"


@checks.case
def mappings_of_every_version_load_and_are_written_as_version_2():
    mapping_round_trip(2, MAPPINGS, MAPPINGS)
    mapping_round_trip(1, MAPPINGS, MAPPINGS)
    mapping_round_trip(0, MAPPINGS, zeroed(MAPPINGS))


@checks.case
def foreign_cut_and_deeply_nested_mapping_files_are_damaged():
    good = mappings_file(MAPPINGS, 2)

    def nested(levels):
        # Each level a folder with one child, the last one without: built
        # level by level (the writer above would recurse as deep).
        parts = []
        for level in range(levels - 1, 0, -1):
            parent = folder_bytes(folder(f"S\\{level}", b"\x01", f"D\\{level}", b"\x02", 1, children=[]), 2)
            parts.append(parent[:-4] + i32(1))
        parts.append(folder_bytes(folder("S\\0", b"\x01", "D\\0", b"\x02", 1), 2))
        return SIGNATURES[2] + i32(1) + string("Outlook") + string("Reisen") + i32(1) + b"".join(parts)

    cases = {"foreign": b"0003QJPPMISTG" + good[13:], "short": good[:9], "cut": good[:-1],
             "huge-count": good[:13] + i32(0x7FFFFFFF) + good[17:], "trailing": good + b"\0",
             "deep": nested(5000)}
    for name, data in cases.items():
        (work / name).write_bytes(data)
        result = tool("mappings", on_e(name), on_e(name + ".out"), on_e(name + ".dump"), check=False)
        assert result.returncode == 1 and "read -7" in result.stdout, (name, result.stdout)
        assert not (work / (name + ".out")).exists(), name
    # Nesting as deep as a real folder tree goes is read whole.
    (work / "nested").write_bytes(nested(40))
    result = tool("mappings", on_e("nested"), on_e("nested.out"), on_e("nested.dump"))
    assert "read 0 write 0" in result.stdout, result.stdout
    assert (work / "nested.out").read_bytes() == nested(40)
    result = tool("mappings", on_e("absent"), on_e("absent.out"), on_e("absent.dump"), check=False)
    assert "read 1" in result.stdout, result.stdout


@checks.case
def killed_while_saving_the_mappings_file_is_old_or_new():
    rng = random.Random(53)
    pairs = [(item(rng.randbytes(70), i, i + 1, i % 2), item(rng.randbytes(70), i, 7, 1)) for i in range(4000)]
    big = [("Outlook", "Reisen", [folder("S\\Inbox", b"\x01", "D\\Inbox", b"\x02", 1, pairs)]),
           ("Work", "Last", [folder("S\\Sent", b"\x03", "D\\Sent", b"\x04", 1, pairs[:2000])])]
    whole, fewer = mappings_file(big, 2), mappings_file(big[:1], 2)
    folder_path = work / "kill"
    folder_path.mkdir()
    (folder_path / "in.ppi").write_bytes(whole)
    target = folder_path / "privpmstg.ppi"
    midway = 0
    for round_ in range(8):
        target.unlink(missing_ok=True)
        proc = wine_process("zolkstate-tool.exe", "mappings-rewrite", on_e("kill\\in.ppi"),
                            on_e("kill\\privpmstg.ppi"), 100000, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
        end = time.time() + 60
        while not target.exists() and time.time() < end and proc.poll() is None:
            time.sleep(0.05)
        time.sleep(rng.uniform(0.05, 0.6))
        kill_program(proc)
        assert target.read_bytes() in (whole, fewer), f"round {round_}: the file is cut"
        leftovers = [p.name for p in folder_path.iterdir() if p.name.endswith(".ztmp")]
        midway += bool(leftovers)
    assert midway >= 1, "no kill came while the file was being written"
    # The next save takes the leftovers away.
    assert "read 0 write 0" in tool("mappings", on_e("kill\\in.ppi"), on_e("kill\\privpmstg.ppi"),
                                    on_e("kill\\dump")).stdout
    assert sorted(p.name for p in folder_path.iterdir()) == ["dump", "in.ppi", "privpmstg.ppi"]
    assert target.read_bytes() == whole


# --- accounts

def as_read(a, version):
    """What an account record of this version gives back."""
    a = dict(a)
    if version < 2:
        a.update({name: 0 for name in TAIL})
    elif a["smtpTimeout"] == 0 and a["timeout"] != 0:
        a["smtpTimeout"] = a["timeout"]
    return a


def account_dump(a, name=None):
    lines = [f"name={name or a['accountName']}"] + [f"{k}={a[k]}" for k in TEXTS] + [f"{k}={a[k]}" for k in NUMBERS]
    return "".join(line + "\n" for line in lines)


def parse_dump(text):
    return dict(line.split("=", 1) for line in text.splitlines() if "=" in line)


@checks.case
def account_records_of_both_versions_round_trip():
    second = dict(ACCOUNT, accountName="Büro", smtpTimeout=90, pop3Port=110, displayName="")
    for version in (0, 2):
        source, out, dump = work / f"acc-v{version}", work / f"acc-v{version}.out", work / f"acc-v{version}.txt"
        source.write_bytes(accounts_bytes([ACCOUNT, second], version))
        result = tool("accounts", on_e(source.name), version, on_e(out.name), on_e(dump.name))
        assert "read 0 write 0" in result.stdout, result.stdout
        expected = [as_read(ACCOUNT, version), as_read(second, version)]
        assert dump.read_text(encoding="utf-8") == "".join("account\n" + account_dump(a) for a in expected)
        assert out.read_bytes() == accounts_bytes(expected, version), version
    # Ports are 16-bit: the high half of the stored value is dropped.
    source = work / "acc-port"
    source.write_bytes(accounts_bytes([ACCOUNT], 2, ports=(0x00010019, 0x7FFF01BB)))
    tool("accounts", on_e(source.name), 2, on_e("acc-port.out"), on_e("acc-port.txt"))
    values = parse_dump((work / "acc-port.txt").read_text(encoding="utf-8"))
    assert (values["pop3Port"], values["smtpPort"]) == ("25", "443"), values


# --- privpstg.ppi

STORES = [("Private Folders", "ppstf_0.pst", "MSUPST MS", bytes(range(30))),
          ("Archiv Ä", "ppstf_1.pst", "MSPST MS", b"")]


def profiles_dump(profiles, version):
    text = ""
    for name, stores, accounts in profiles:
        text += f"profile\t{name}\n"
        text += "".join(f"store\t{d}\t{f}\t{s}\t{e.hex() or '-'}\n" for d, f, s, e in stores)
        text += "".join("account\n" + account_dump(as_read(a, version)) for a in accounts)
    return text


@checks.case
def device_profiles_are_written_at_version_2_and_read_at_2_or_0():
    second = dict(ACCOUNT, accountName="Zweit", timeout=0)
    profiles = [("Reisen", STORES, [ACCOUNT, second]), ("Leer", [], []), ("Nur Konto", [], [second])]
    for version in (2, 0):
        source, out, dump = work / f"pst-v{version}", work / f"pst-v{version}.out", work / f"pst-v{version}.txt"
        source.write_bytes(profiles_file(profiles, version))
        result = tool("profiles", on_e(source.name), on_e(out.name), on_e(dump.name))
        assert "read 0 write 0" in result.stdout, (version, result.stdout)
        assert dump.read_text(encoding="utf-8") == profiles_dump(profiles, version), version
        read_back = [(n, s, [as_read(a, version) for a in accounts]) for n, s, accounts in profiles]
        assert out.read_bytes() == profiles_file(read_back, 2), version
    # A cut, foreign or lengthened file is damaged as a whole: no profile of
    # it is kept (a list cut short would be saved over the whole one).
    data = profiles_file(profiles, 2)
    first = len(profiles_file(profiles[:1], 2))
    cases = [data[:first + 3], data[:-1], data[:11], b"QJPPISTX" + data[8:], data + b"\0", b""]
    for number, damaged in enumerate(cases):
        (work / "pst-cut").write_bytes(damaged)
        result = tool("profiles", on_e("pst-cut"), on_e("pst-cut.out"), on_e("pst-cut.txt"), check=False)
        assert result.returncode == 1 and result.stdout.startswith("read -7"), (number, result.stdout)
        assert (work / "pst-cut.txt").read_text(encoding="utf-8") == "", number


# --- mgrsstg.ppi

def manager_file(max_message, max_attachment, after, high, low, conflict):
    return b"0001QJMGRSTG" + struct.pack("<IIiIIi", max_message, max_attachment, after, high, low, conflict)


@checks.case
def manager_state_is_36_bytes_and_short_or_odd_files_keep_values():
    tool("settings-save", on_e(""), 1048576, 0xFFFFFFFF, 1, 0x01C72D4C, 0x8A1B2C3D, 2)
    saved = (work / "mgrsstg.ppi").read_bytes()
    assert saved == manager_file(1048576, 0xFFFFFFFF, 1, 0x01C72D4C, 0x8A1B2C3D, 2), saved.hex()
    assert len(saved) == 36
    tool("settings-save", on_e(""), 0, 0, 0, 0, 0, 0)
    assert (work / "mgrsstg.ppi").read_bytes() == manager_file(0, 0, 0, 0, 0, 0)
    # Markers the tool sets before loading: 11 22 1 44 33 55.
    cases = [
        (manager_file(5, 6, 2, 7, 8, 1), "5 6 1 7 8 1 result 0"),
        (manager_file(5, 6, -1, 7, 8, 2), "5 6 0 7 8 2 result 0"),
        (manager_file(5, 6, 0, 7, 8, 0)[:20], "5 6 1 44 33 55 result -1"),
        (manager_file(5, 6, 0, 7, 8, 0)[:12], "11 22 1 44 33 55 result -1"),
        (b"0002QJMGRSTG" + bytes(24), "11 22 1 44 33 55 result 0"),
        (b"0001QJMG", "11 22 1 44 33 55 result 0"),
        (None, "11 22 1 44 33 55 result 0"),
    ]
    for data, expected in cases:
        path = work / "mgrsstg.ppi"
        if data is None:
            path.unlink()
        else:
            path.write_bytes(data)
        result = tool("settings-load", on_e(""))
        assert result.stdout.strip() == expected, (data, result.stdout)


# --- CRC-32 and identity records

@checks.case
def crc32_matches_zlib():
    rng = random.Random(53)
    buffers = [b"abc", b"\xff", b""] + [rng.randbytes(rng.randrange(0, 400)) for _ in range(1000)]
    (work / "crc.in").write_bytes(b"".join(u32(len(b)) + b for b in buffers))
    values = tool("crc", on_e("crc.in")).stdout.split()
    assert values[:3] == ["352441c2", "ff000000", "00000000"], values[:3]
    assert values == [f"{zlib.crc32(b):08x}" for b in buffers]


def tagged(tag, value):
    return f"<{tag}>:{value}<end>"


def filetime(moment):
    return (moment - datetime.datetime(1601, 1, 1)) // datetime.timedelta(microseconds=1) * 10


START = datetime.datetime(2007, 1, 1, 9, 5, 7, 89000)
IDENTITIES = [
    ("mail\tHallo\tAnna\tSMTP\tanna@example.org\t1\t3\tZed\tz@x\tSMTP\t1\tBob\tb@x\tSMTP\t2\tAl\ta@x\tEX"
     "\t1\tAmy\tamy@x\tSMTP\t4\tIgnored\ti@x\tSMTP",
     tagged("PR_SUBJECT", "Hallo") + tagged("PR_SENDER_NAME", "Anna") + tagged("PR_SENDER_ADDRTYPE", "SMTP") +
     tagged("PR_SENDER_EMAIL_ADDRESS", "anna@example.org") + "<RECIPS>:<MAPI_TO>:" +
     "".join(tagged("DN", n) + tagged("EA", e) + tagged("AT", t) for n, e, t in
             [("Amy", "amy@x", "SMTP"), ("Bob", "b@x", "SMTP"), ("Al", "a@x", "EX"), ("Zed", "z@x", "SMTP")]) +
     "<end><end>"),
    ("mail\t\t\t\t\t0", tagged("PR_SUBJECT", "") + tagged("PR_SENDER_NAME", "") + tagged("PR_SENDER_ADDRTYPE", "") +
     tagged("PR_SENDER_EMAIL_ADDRESS", "") + "<RECIPS>:<end>"),
    ("mail\tx\t\t\t\t1", tagged("PR_SUBJECT", "x") + tagged("PR_SENDER_NAME", "") + tagged("PR_SENDER_ADDRTYPE", "") +
     tagged("PR_SENDER_EMAIL_ADDRESS", "") + "<RECIPS>:<MAPI_TO>:<end><end>"),
    ("contact\tVrokmar\tK.\tMüller\tJörg", tagged("PR_COMPANY_NAME", "Vrokmar") + tagged("PR_MIDDLE_NAME", "K.") +
     tagged("PR_SURNAME", "Müller") + tagged("PR_GIVEN_NAME", "Jörg")),
    (f"appointment\tReview\t{filetime(START)}", tagged("PR_SUBJECT", "Review") +
     tagged("PR_START_DATE", "20070101-090507089")),
    ("appointment\tReview\t", tagged("PR_SUBJECT", "Review") + tagged("PR_START_DATE", "")),
    ("subject\tSteuern 2007", tagged("PR_SUBJECT", "Steuern 2007")),
    ("subject\tGrüße – 日本語 😀", tagged("PR_SUBJECT", "Grüße – 日本語 😀")),
]


@checks.case
def identity_values_are_crc32_of_the_utf16le_records():
    (work / "identity.in").write_text("".join(line + "\n" for line, _ in IDENTITIES), encoding="utf-8")
    tool("identity", on_e("identity.in"), on_e("identity.out"))
    rows = (work / "identity.out").read_text(encoding="utf-8").splitlines()
    assert len(rows) == len(IDENTITIES), rows
    for row, (line, expected) in zip(rows, IDENTITIES):
        value, text = row.split("\t", 1)
        assert text == expected, (line, text)
        assert value == f"{zlib.crc32(expected.encode('utf-16-le')):08x}", line


# --- encrypted device storage

PASSWORD = "Geheim 7"


def aes_key(password):
    return hashlib.md5(password.encode("utf-16-le")).hexdigest()


def openssl(*args, data):
    result = subprocess.run(["openssl", "enc", *args, "-K", aes_key(PASSWORD)], input=data, capture_output=True,
                            timeout=120)
    assert result.returncode == 0, result.stderr.decode(errors="replace")
    return result.stdout


def encrypted(plain):
    """An AES-128 file of the storage layer, built with openssl."""
    return make_header(2, len(plain)) + openssl("-e", "-aes-128-ecb", "-nopad", data=plain + bytes(-len(plain) % 16))


def decrypted(data):
    header = read_header(data)
    assert header["headerSize"] == 41 and header["cipherKind"] == 2, header
    return openssl("-d", "-aes-128-ecb", "-nopad", data=data[HEADER_SIZE:])[:header["plainSize"]]


def storage(op, name, password=PASSWORD, extension=".enc"):
    return tool("storage", op, on_e(name), password, f"E:\\{NAME}", extension, check=False)


PLAIN = random.Random(7).randbytes(5000)


@checks.case
def storage_encrypts_for_openssl_and_decrypts_openssl_files():
    for extension in (".enc", "-"):
        folder = work / ("store-ext" if extension != "-" else "store-plain")
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir()
        name = f"{folder.name}\\privpmstg.ppi"
        (folder / "privpmstg.ppi").write_bytes(PLAIN)
        assert storage("enc", name, extension=extension).returncode == 0
        stored = folder / ("privpmstg.ppi.enc" if extension != "-" else "privpmstg.ppi")
        assert sorted(p.name for p in folder.iterdir()) == [stored.name], list(folder.iterdir())
        assert decrypted(stored.read_bytes()) == PLAIN
        stored.write_bytes(encrypted(PLAIN[:777]))
        assert storage("dec", name, extension=extension).returncode == 0
        assert sorted(p.name for p in folder.iterdir()) == ["privpmstg.ppi"]
        assert (folder / "privpmstg.ppi").read_bytes() == PLAIN[:777]


@checks.case
def storage_without_password_touches_nothing():
    folder = work / "nopass"
    folder.mkdir()
    (folder / "a.ppi").write_bytes(PLAIN)
    (folder / "b.ppi.enc").write_bytes(encrypted(PLAIN))
    before = subprocess.run(["sha256sum", "a.ppi", "b.ppi.enc"], cwd=folder, capture_output=True, text=True).stdout
    for op, name in (("enc", "a.ppi"), ("dec", "a.ppi"), ("dec", "b.ppi"), ("enc", "b.ppi")):
        assert storage(op, f"nopass\\{name}", password="").returncode == 0, (op, name)
    after = subprocess.run(["sha256sum", "a.ppi", "b.ppi.enc"], cwd=folder, capture_output=True, text=True).stdout
    assert before == after and sorted(p.name for p in folder.iterdir()) == ["a.ppi", "b.ppi.enc"]


@checks.case
def storage_refuses_a_password_row_6_does_not_verify():
    """Encrypted state files, one under each name, are left byte for byte
    (md5sum) by a decryption under a wrong password; the right one, which
    row 6 verifies, decrypts them."""
    folder = work / "wrongpass"
    folder.mkdir()
    (folder / "privpmstg.ppi.enc").write_bytes(encrypted(PLAIN))
    (folder / "ppstf_1.pst").write_bytes(encrypted(PLAIN[:999]))
    row = password_row(PASSWORD)
    names = ["ppstf_1.pst", "privpmstg.ppi.enc"]

    def md5s():
        return subprocess.run(["md5sum", *names], cwd=folder, capture_output=True, text=True, check=True).stdout

    before = md5s()
    for name in ("privpmstg.ppi", "ppstf_1.pst"):
        result = tool("storage-checked", "dec", on_e(f"wrongpass\\{name}"), "Geheim 8", f"E:\\{NAME}", ".enc", row,
                      check=False)
        assert result.returncode == 1 and result.stdout.strip() == "failed", (name, result.stdout)
    assert md5s() == before and sorted(p.name for p in folder.iterdir()) == names
    for name in ("privpmstg.ppi", "ppstf_1.pst"):
        assert tool("storage-checked", "dec", on_e(f"wrongpass\\{name}"), PASSWORD, f"E:\\{NAME}", ".enc",
                    row).returncode == 0
    assert (folder / "privpmstg.ppi").read_bytes() == PLAIN
    assert (folder / "ppstf_1.pst").read_bytes() == PLAIN[:999]


# (operation, what lies under the plain name, what lies under ".enc", ok?, what lies there afterwards);
# "plain" and "enc" are PLAIN as it is and encrypted, "other" another plain text.
HALF_RENAMED = [
    ("dec", "enc", None, True, ("plain", None)),      # encrypted in place, the rename never came
    ("dec", None, "plain", True, ("plain", None)),    # decrypted in place, the rename never came
    ("dec", "plain", None, True, ("plain", None)),
    ("dec", None, "enc", True, ("plain", None)),
    ("dec", None, None, True, (None, None)),
    ("dec", "other", "enc", False, ("other", "enc")),  # both names: nothing is touched
    ("enc", "enc", None, True, (None, "enc")),
    ("enc", None, "plain", True, (None, "enc")),
    ("enc", "plain", None, True, (None, "enc")),
    ("enc", None, "enc", True, (None, "enc")),
    ("enc", "other", "enc", False, ("other", "enc")),
]


@checks.case
def half_renamed_pairs_are_recovered_never_misread():
    def content(kind):
        return {"plain": PLAIN, "other": PLAIN[:100], "enc": encrypted(PLAIN)}[kind]

    for index, (op, plain_kind, enc_kind, ok, (plain_after, enc_after)) in enumerate(HALF_RENAMED):
        folder = work / f"half{index}"
        folder.mkdir()
        plain, enc = folder / "mgrsstg.ppi", folder / "mgrsstg.ppi.enc"
        if plain_kind:
            plain.write_bytes(content(plain_kind))
        if enc_kind:
            enc.write_bytes(content(enc_kind))
        before = {p.name: p.read_bytes() for p in folder.iterdir()}
        result = storage(op, f"half{index}\\mgrsstg.ppi")
        row = HALF_RENAMED[index]
        assert (result.returncode == 0) == ok, (row, result.stdout)
        if not ok:
            assert {p.name: p.read_bytes() for p in folder.iterdir()} == before, row
            continue
        assert plain.exists() == (plain_after is not None) and enc.exists() == (enc_after is not None), row
        if plain_after:
            assert plain.read_bytes() == content(plain_after), row
        if enc_after:
            assert decrypted(enc.read_bytes()) == PLAIN, row
        assert sorted(p.name for p in folder.iterdir()) == sorted(
            n for n, kind in (("mgrsstg.ppi", plain_after), ("mgrsstg.ppi.enc", enc_after)) if kind), row


# --- accounts in the registry

def reg(*args, check=True):
    return wine(REG, *args, check=check)


def reg_values(key):
    values = {}
    for line in reg("query", f"HKCU\\{key}").stdout.splitlines():
        match = re.match(r"^ {4}(.+?) {4}(REG_[A-Z_]+)(?: {4}(.*))?$", line.rstrip("\r"))
        if match:
            values[match.group(1)] = (match.group(2), match.group(3) or "")
    return values


def binary_text(text):
    return ("REG_BINARY", (text.encode("utf-16-le") + b"\0\0").hex().upper())


def dword(value):
    return ("REG_DWORD", hex(value))


@checks.case
def accounts_round_trip_through_the_registry_in_both_forms():
    ascii_account = dict(ACCOUNT, displayName="Joerg Mueller", organization="Vrokmar", pop3UseSsl=1,
                         smtpUseSpa=1, timeout=0)
    (work / "one-account").write_bytes(accounts_bytes([ACCOUNT], 2))
    (work / "one-ascii").write_bytes(accounts_bytes([ascii_account], 2))
    try:
        # Profile form (Outlook 2002 and later), zeros left out.
        key = SCRATCH_KEY + "\\profile"
        tool("account-reg-write", key, 10, 0, on_e("one-account"))
        values = reg_values(key)
        expected = {
            "Account Name": binary_text("Privat"), "Display Name": binary_text("Jörg Müller"),
            "Email": binary_text("joerg@example.org"), "POP3 Server": binary_text("pop.example.org"),
            "SMTP Server": binary_text("smtp.example.org"), "POP3 User": binary_text("joerg"),
            "POP3 Use SPA": dword(1), "SMTP Use Auth": dword(1), "SMTP Auth Method": dword(2),
            "SMTP User": binary_text("jm"), "SMTP Use SSL": dword(1), "Organization": binary_text("Vrokmar GmbH"),
            "POP3 Port": dword(995), "SMTP Port": dword(587), "Reply Email": binary_text("antwort@example.org"),
            "Timeout": dword(60), "Leave on Server": dword(1),
        }
        assert values == expected, values
        tool("account-reg-read", key, 10, on_e("reg-profile.txt"))
        read = parse_dump((work / "reg-profile.txt").read_text(encoding="utf-8"))
        for name in ("accountName", "displayName", "organization", "replyEmail", "smtpUser", "pop3Port", "timeout"):
            assert read[name] == str(ACCOUNT[name]), (name, read[name])
        # Written with zeros, the zero values are there too.
        tool("account-reg-write", key, 10, 1, on_e("one-account"))
        values = reg_values(key)
        assert values["POP3 Use SSL"] == dword(0) and values["SMTP Use SPA"] == dword(0), values
        # Ports keep the low 16 bits of what the registry holds.
        reg("add", f"HKCU\\{key}", "/v", "POP3 Port", "/t", "REG_DWORD", "/d", "0x00010019", "/f")
        tool("account-reg-read", key, 10, on_e("reg-port.txt"))
        assert parse_dump((work / "reg-port.txt").read_text(encoding="utf-8"))["pop3Port"] == "25"

        # Outlook 2000 form: ANSI strings, its own names and order.
        key = SCRATCH_KEY + "\\omi"
        reg("add", f"HKCU\\{key}", "/v", "SMTP Port", "/t", "REG_DWORD", "/d", "2525", "/f")
        zero_ports = dict(ascii_account, smtpPort=0, smtpUser="")
        (work / "zero-ports").write_bytes(accounts_bytes([zero_ports], 2))
        tool("account-reg-write", key, 9, 0, on_e("zero-ports"))
        values = reg_values(key)
        expected = {
            "Account Name": ("REG_SZ", "Privat"), "Connection Flags": dword(4), "Connection Type": dword(3),
            "Expire Days": dword(14), "Leave Mail On Server": dword(1), "POP3 Port": dword(995),
            "POP3 Prompt for Password": dword(1), "POP3 Secure Connection": dword(1),
            "POP3 Server": ("REG_SZ", "pop.example.org"), "POP3 Use Sicily": dword(1),
            "POP3 User Name": ("REG_SZ", "joerg"), "Remove When Deleted": dword(1),
            "SMTP Display Name": ("REG_SZ", "Joerg Mueller"), "SMTP Email Address": ("REG_SZ", "joerg@example.org"),
            "SMTP Organization Name": ("REG_SZ", "Vrokmar"), "SMTP Port": dword(2525),   # untouched
            "SMTP Reply To Email Address": ("REG_SZ", "antwort@example.org"), "SMTP Secure Connection": dword(1),
            "SMTP Server": ("REG_SZ", "smtp.example.org"), "SMTP Use Sicily": dword(1),
            "SMTP User Name": ("REG_SZ", ""),
        }
        assert values == expected, values
        tool("account-reg-read", key, 9, on_e("reg-omi.txt"))
        read = parse_dump((work / "reg-omi.txt").read_text(encoding="utf-8"))
        assert read["accountName"] == "Privat" and read["displayName"] == "Joerg Mueller", read
        assert read["smtpUseAuth"] == "1" and read["pop3PromptPassword"] == "1" and read["smtpPort"] == "2525", read
    finally:
        reg("delete", f"HKCU\\{SCRATCH_KEY}", "/f", check=False)


shutil.rmtree(work, ignore_errors=True)
work.mkdir(parents=True)
try:
    checks.run()
finally:
    shutil.rmtree(work, ignore_errors=True)
