"""zdevice-tool's stick commands over the simulated flash devices of a
described tree: identification names the controller type of every family
signature; sector writes land in the stick's image where Python reads them;
a low-level format leaves an image that fsck.fat passes, with the queued
host files in its root as mdir and mtype show them; re-partitions of every
built family leave areas that fsck.fat passes, and the controllers keep
their passwords between tool runs."""
import os
import pathlib
import re
import subprocess
import tempfile

from checks import BUILD, Checks, described_tree, windows_path, wine

os.environ.update(TZ="UTC", LC_ALL="C.UTF-8", LANG="C.UTF-8", MTOOLS_SKIP_CHECK="1")
checks = Checks("flash_checks")


def flash_stick(serial, letter, family, image=None, capacity="16M", extra=""):
    disk = f"disk vendor=Vrokmar product=\"Flash {serial}\" serial={serial} number={ord(letter) - 60} " \
           f"family={family} capacity={capacity} {extra}"
    if image:
        disk += f' image="{windows_path(image)}"'
    return (f"device serial={serial} vid=13fe pid=1d00 name=\"USB Mass Storage Device\"\n"
            f"{disk}\nvolume letter={letter} type=2\n")


def tool(*args):
    return wine("zdevice-tool.exe", *args, check=False)


def field(output, name):
    found = re.search(rf"^(?:.* )?{name}=(\S+)", output, re.M)
    return found.group(1) if found else None


# family, tree extras, expected controller type; a letter each from LETTERS
# (the simulated stick answers "\\.\X:" before Windows is asked).
LETTERS = "FGHIJKLMNOPQRSTUVWXY"
IDENTIFY = [
    ("oti", "", 3),
    ("lexar", "", 4),
    ("st", "", 5),                              # 02 02 00 1F
    ("st", "signature=02021F00", 5),            # the last probe of 02 02 1F 00
    ("sm", "", 6),                              # 00 01 1F 53
    ("sm", "signature=00011F73", 6),
    ("sm", "signature=02021F73", 6),
    ("phison", "", 7),                          # 00 01 1F 00
    ("phison", "signature=00002300", 7),
    ("usbest", "", 9),                          # after Phison refuses, by "UT" at byte 36
    ("usbestltt", "", 11),
    ("usbestguest", "signature=00002300", 12),
    ("skymedi", "", 10),
    ("generic", "", 1),                         # a signature no route names
    ("generic", "signature=02021F00", 1),       # every probe refused
    ("lexar", "signature=00011F53", 1),         # the SM probe only: refused
]


@checks.case
def every_family_signature_names_its_controller_type():
    letters = LETTERS[:len(IDENTIFY)]
    text = "".join(flash_stick(f"ID{i:04d}", letter, family, extra=extra)
                   for i, ((family, extra, _), letter) in enumerate(zip(IDENTIFY, letters)))
    with described_tree(text):
        for (family, extra, expected), letter in zip(IDENTIFY, letters):
            result = tool("identify", letter)
            assert field(result.stdout, "type") == str(expected), (family, extra, result.stdout, result.stderr)
        # The vendor text comes from INQUIRY bytes 8-15, blanks cut.
        assert 'vendor="Vrokmar"' in result.stdout, result.stdout
        # Preset 1: any signature is an unknown controller, without probes.
        assert field(tool("identify", letters[0], "1").stdout, "type") == "1"


@checks.case
def a_zero_signature_is_not_usable_and_a_missing_stick_does_not_open():
    text = flash_stick("ZERO0001", "P", "generic", extra="signature=00000000") + \
           flash_stick("GONE0001", "Q", "generic").replace("USB Mass Storage Device\"", "x\" present=no")
    with described_tree(text):
        result = tool("identify", "P")
        assert result.returncode == 1 and field(result.stdout, "type") == "0", result.stdout
        result = tool("identify", "Q")
        assert result.returncode == 1 and "cannot open" in result.stdout + result.stderr, result.stdout


@checks.case
def written_sectors_land_in_the_image_and_read_back():
    with tempfile.TemporaryDirectory(dir=BUILD) as tmp:
        tmp = pathlib.Path(tmp)
        image = tmp / "stick.img"
        data = bytes(range(256)) * 20 + b"tail"          # 5124 bytes: 11 sectors, the last one padded
        (tmp / "in.bin").write_bytes(data)
        with described_tree(flash_stick("RW000001", "P", "sm", image=image, capacity="4M")):
            result = tool("write", "P", "100", windows_path(tmp / "in.bin"))
            assert result.returncode == 0 and "sectors=11" in result.stdout, result.stdout
            assert "manager=SM" in result.stdout, result.stdout
            result = tool("read", "P", "100", "11", windows_path(tmp / "out.bin"))
            assert result.returncode == 0, result.stdout
        raw = image.read_bytes()
        assert len(raw) == 4 << 20
        assert raw[100 * 512:100 * 512 + len(data)] == data
        assert raw[100 * 512 + len(data):111 * 512] == bytes(11 * 512 - len(data))
        assert (tmp / "out.bin").read_bytes() == raw[100 * 512:111 * 512]
        # A write past the stick's end fails and says so.
        with described_tree(flash_stick("RW000001", "P", "sm", image=image, capacity="4M")):
            result = tool("write", "P", str((4 << 20) // 512 - 2), windows_path(tmp / "in.bin"))
            assert result.returncode == 1 and "result=failed" in result.stdout, result.stdout


@checks.case
def low_format_leaves_a_clean_fat_holding_the_queued_files():
    with tempfile.TemporaryDirectory(dir=BUILD) as tmp:
        tmp = pathlib.Path(tmp)
        image = tmp / "stick.img"
        image.write_bytes(b"\xAA" * (1 << 20))            # an old, unformatted start
        first = tmp / "Lost And Found.txt"
        first.write_text("Owner: Ann Archer\n")
        second = tmp / "notes.bin"
        second.write_bytes(os.urandom(70000))
        with described_tree(flash_stick("LF000001", "P", "generic", image=image, capacity="32M")):
            result = tool("low-format", "P", windows_path(first), windows_path(second),
                          windows_path(tmp / "missing.txt"))
            assert result.returncode == 0 and "result=ok" in result.stdout, result.stdout + result.stderr
            assert field(result.stdout, "replug") == "1", result.stdout
            # The format's 200 progress steps plus the FAT writes and the files.
            assert int(field(result.stdout, "steps")) > 200, result.stdout
        fsck = subprocess.run(["fsck.fat", "-n", str(image)], capture_output=True, text=True)
        assert fsck.returncode == 0, fsck.stdout + fsck.stderr
        listing = subprocess.run(["mdir", "-i", str(image), "::"], capture_output=True, text=True, check=True).stdout
        assert "Lost And Found.txt" in listing, listing
        assert re.search(r"^notes\s+bin\s+70000 ", listing, re.M), listing
        assert "missing" not in listing.lower(), listing
        copied = subprocess.run(["mtype", "-i", str(image), "::notes.bin"], capture_output=True, check=True).stdout
        assert copied == second.read_bytes()


@checks.case
def low_format_whose_host_file_does_not_fit_reports_failure():
    with tempfile.TemporaryDirectory(dir=BUILD) as tmp:
        tmp = pathlib.Path(tmp)
        image = tmp / "stick.img"
        big = tmp / "big.bin"
        big.write_bytes(os.urandom(6 << 20))
        with described_tree(flash_stick("LF000002", "P", "generic", image=image, capacity="4M")):
            result = tool("low-format", "P", windows_path(big))
            assert result.returncode == 1 and "result=failed" in result.stdout, result.stdout
        fsck = subprocess.run(["fsck.fat", "-n", str(image)], capture_output=True, text=True)
        assert fsck.returncode == 0, fsck.stdout + fsck.stderr


@checks.case
def a_write_protected_stick_refuses_the_format():
    with tempfile.TemporaryDirectory(dir=BUILD) as tmp:
        image = pathlib.Path(tmp) / "stick.img"
        text = flash_stick("WP000001", "P", "generic", image=image, capacity="4M", extra='inject="writeprotect 1"')
        with described_tree(text):
            result = tool("low-format", "P")
            assert result.returncode == 1 and "error kind=1 code=262" in result.stdout, result.stdout


def cut_area(image, first, count, out):
    """The sectors of one area as an image file of its own."""
    with open(image, "rb") as source:
        source.seek(first * 512)
        out.write_bytes(source.read(count * 512))
    return out


def assert_clean_fat(area_image, files=()):
    fsck = subprocess.run(["fsck.fat", "-n", str(area_image)], capture_output=True, text=True)
    assert fsck.returncode == 0, fsck.stdout + fsck.stderr
    listing = subprocess.run(["mdir", "-i", str(area_image), "::"], capture_output=True, text=True,
                             check=True).stdout
    for name in files:
        assert name in listing, (name, listing)
    return listing


# SM re-partitions of a fresh 16 MB stick (32768 sectors): secure KB, CD KB,
# mode; the areas expected (kind, first, count, FAT or not) and the answer.
# Secure sizes round down to 512 KB, CD sizes to 1024 sectors.
SM_LAYOUTS = [
    ("no CD, no secure area", 0, 0, 0, [(1, 0, 32768, True)], 0),
    ("no CD, 3000 KB secure", 3000, 0, 0, [(2, 0, 5120, True), (1, 5120, 27648, True)], 0),
    ("CD as FAT", 1024, 2000, 1, [(4, 0, 3072, True), (1, 3072, 27648, True), (2, 30720, 2048, True)], 1),
    ("CD as ISO", 1024, 2000, 2, [(4, 0, 3072, False), (1, 3072, 27648, True), (2, 30720, 2048, True)], 1),
]


@checks.case
def sm_repartition_lays_clean_areas_with_the_queued_files():
    with tempfile.TemporaryDirectory(dir=BUILD) as tmp:
        tmp = pathlib.Path(tmp)
        note = tmp / "Read Me First.txt"
        note.write_text("Owner: Ann Archer\n")
        blob = tmp / "data.bin"
        blob.write_bytes(os.urandom(30000))
        iso = tmp / "disc.iso"
        iso.write_bytes(os.urandom(2048 * 3 + 700))       # a last partial block
        for i, (name, secure_kb, cd_kb, mode, areas, answer) in enumerate(SM_LAYOUTS):
            image = tmp / f"sm{i}.img"
            image.write_bytes(b"\xAA" * (1 << 20))        # an old, unformatted start
            with described_tree(flash_stick(f"SMRP{i:04d}", "P", "sm", image=image, capacity="16M")):
                result = tool("repartition", "P", str(secure_kb), str(cd_kb), str(mode), "password=Secret1",
                              "hint=the usual", f"iso={windows_path(iso)}", windows_path(note),
                              windows_path(blob))
            assert result.returncode == 0 and "result=ok" in result.stdout, (name, result.stdout, result.stderr)
            assert field(result.stdout, "answer") == str(answer), (name, result.stdout)
            assert "Secret1" not in result.stdout + result.stderr
            # The host files go into the CD area when it is FAT, else the public area.
            file_area = 4 if mode == 1 else 1
            for kind, first, count, fat in areas:
                area = cut_area(image, first, count, tmp / f"area{i}-{kind}.img")
                if fat:
                    files = ["Read Me First.txt", "data"] if kind == file_area and mode != 2 else []
                    assert_clean_fat(area, files)
                else:
                    raw = area.read_bytes()
                    size = iso.stat().st_size
                    assert raw[:size] == iso.read_bytes(), name
                    assert raw[size:4 * 2048] == bytes(4 * 2048 - size), "the last block is zero-filled"
            if mode != 2:
                continue
            # The ISO area equals the file (cmp on the area's first bytes).
            size = iso.stat().st_size
            head = tmp / "iso-head.bin"
            head.write_bytes((tmp / f"area{i}-4.img").read_bytes()[:size])
            assert subprocess.run(["cmp", str(head), str(iso)]).returncode == 0


@checks.case
def sm_repartition_refuses_a_missing_iso_image_before_writing():
    with tempfile.TemporaryDirectory(dir=BUILD) as tmp:
        tmp = pathlib.Path(tmp)
        image = tmp / "sm.img"
        before = b"\xAA" * (1 << 20)
        image.write_bytes(before)
        with described_tree(flash_stick("SMISO001", "P", "sm", image=image, capacity="16M")):
            result = tool("repartition", "P", "0", "2048", "2", f"iso={windows_path(tmp / 'none.iso')}")
        assert result.returncode == 1 and "result=failed" in result.stdout, result.stdout
        assert image.read_bytes()[:len(before)] == before, "nothing written"


# Re-partitions of a fresh 8 MB stick (16384 sectors) by the families that
# lay the public area from sector 0 with the host files and the secure area
# after it: family, tree extras, secure KB, CD KB, the FAT areas (first,
# count, host files). USBest takes whole blocks of 256 sectors for the
# public area and keeps the CD area at the end.
PUBLIC_SECURE_LAYOUTS = [
    ("lexar", "", 0, 0, [(0, 16384, True)]),
    ("lexar", "", 2048, 0, [(0, 12288, True), (12288, 4096, False)]),
    ("skymedi", "", 0, 0, [(0, 16384, True)]),
    ("skymedi", "", 2048, 0, [(0, 12288, True), (12288, 4096, False)]),
    ("phison", "", 2048, 0, [(0, 12288, True), (12288, 4096, False)]),
    ("phison", "", 0, 0, [(0, 14336, True), (14336, 2048, False)]),   # raised to 2048 sectors
    ("usbest", "", 0, 0, [(0, 16384, True)]),
    ("usbest", "", 2048, 0, [(0, 12288, True), (12288, 4096, False)]),
    ("usbest", "", 3000, 1024, [(0, 8192, True), (8192, 6144, False)]),
    ("usbest", "chipid=55543032", 2048, 0, [(0, 12288, True), (12288, 4096, False)]),   # UT02: no hidden area
    ("usbest", "chipid=55543131", 2048, 0, [(0, 12288, True), (12288, 4096, False)]),   # UT11: alternate write
]


@checks.case
def repartitions_lay_clean_public_and_secure_areas():
    with tempfile.TemporaryDirectory(dir=BUILD) as tmp:
        tmp = pathlib.Path(tmp)
        note = tmp / "Read Me First.txt"
        note.write_text("Owner: Ann Archer\n")
        for i, (family, extra, secure_kb, cd_kb, areas) in enumerate(PUBLIC_SECURE_LAYOUTS):
            case = (family, extra, secure_kb, cd_kb)
            image = tmp / f"{family}{i}.img"
            image.write_bytes(b"\xAA" * (1 << 20))
            with described_tree(flash_stick(f"PSRP{i:04d}", "P", family, image=image, capacity="8M", extra=extra)):
                result = tool("repartition", "P", str(secure_kb), str(cd_kb), "0", "password=Secret1", "hint=usual",
                              windows_path(note))
            assert result.returncode == 0 and field(result.stdout, "answer") == "0", \
                (case, result.stdout, result.stderr)
            assert field(result.stdout, "manager").lower() == family, (case, result.stdout)
            assert "Secret1" not in result.stdout + result.stderr
            for first, count, files in areas:
                area = cut_area(image, first, count, tmp / f"area{i}-{first}.img")
                listing = assert_clean_fat(area, ["Read Me First.txt"] if files else [])
                if not files:
                    assert "Read Me" not in listing, listing


@checks.case
def the_controllers_keep_password_and_hint_between_tool_runs():
    with tempfile.TemporaryDirectory(dir=BUILD) as tmp:
        tmp = pathlib.Path(tmp)
        for i, family in enumerate(["sm", "lexar", "skymedi", "usbest"]):
            image = tmp / f"{family}.img"
            with described_tree(flash_stick(f"KEEP{i:04d}", "P", family, image=image, capacity="8M")):
                result = tool("repartition", "P", "2048", "0", "0", "password=Secret1", "hint=usual")
                assert field(result.stdout, "answer") == "0", (family, result.stdout)
                result = tool("login", "P", "Wrong1")
                assert result.returncode == 1 and "error kind=1 code=263" in result.stdout, (family, result.stdout)
                assert tool("login", "P", "Secret1").returncode == 0, family
                # One over the limit: refused before any command.
                result = tool("login", "P", "x" * {"skymedi": 17, "usbest": 13}.get(family, 12))
                assert "code=273" in result.stdout, (family, result.stdout)
                if family != "skymedi":       # a Skymedi hint lives in its manager only
                    assert tool("set-hint", "P", "new hint").returncode == 0, family
                    assert 'hint="new hint"' in tool("open", "P").stdout, family


@checks.case
def phison_tool_repartitions_logs_in_and_changes_the_password():
    with tempfile.TemporaryDirectory(dir=BUILD) as tmp:
        tmp = pathlib.Path(tmp)
        image = tmp / "phison.img"
        image.write_bytes(b"\xAA" * (1 << 20))
        note = tmp / "Read Me.txt"
        note.write_text("queued for the public area\n")
        # Described locked with Old1; the controller keeps what it is told
        # from then on.
        text = flash_stick("PHTOOL01", "P", "phison", image=image, capacity="16M", extra='inject="password Old1"')
        with described_tree(text):
            # 2929 KB: the public area is rounded up to 27,136 sectors.
            result = tool("repartition", "P", "2929", "0", "0", "current=Old1", "password=Fresh1", "hint=a hint",
                          windows_path(note))
            assert result.returncode == 0 and field(result.stdout, "answer") == "0", result.stdout + result.stderr
            assert field(result.stdout, "manager") == "Phison", result.stdout
            assert "Fresh1" not in result.stdout + result.stderr and "Old1" not in result.stdout
            assert_clean_fat(cut_area(image, 0, 27136, tmp / "public.img"), ["Read Me.txt"])
            listing = assert_clean_fat(cut_area(image, 27136, 32768 - 27136, tmp / "secure.img"))
            assert "Read Me" not in listing, listing
            wrong = tool("login", "P", "Old1")
            assert wrong.returncode == 1 and "error kind=1 code=263" in wrong.stdout, wrong.stdout
            assert tool("login", "P", "Fresh1").returncode == 0
            changed = tool("set-password", "P", "Other2", "current=Fresh1", "hint=new hint")
            assert changed.returncode == 0, changed.stdout + changed.stderr
            assert tool("login", "P", "Fresh1").returncode == 1
            assert tool("login", "P", "Other2").returncode == 0
            assert 'hint="new hint"' in tool("open", "P").stdout
            assert tool("logout", "P").returncode == 0


def ktc_tool(*args):
    os.environ["ZDEVICE_CHIP_TYPE"] = "8"
    try:
        return tool(*args)
    finally:
        del os.environ["ZDEVICE_CHIP_TYPE"]


@checks.case
def ktc_tool_lays_two_small_areas_and_keeps_to_the_current_password():
    with tempfile.TemporaryDirectory(dir=BUILD) as tmp:
        tmp = pathlib.Path(tmp)
        image = tmp / "ktc.img"
        image.write_bytes(b"\xAA" * (1 << 20))
        note = tmp / "ktc.txt"
        note.write_text("first area\n")
        with described_tree(flash_stick("KTTOOL01", "P", "ktc", image=image, capacity="16M")):
            # Identification never names KTC: without the pick the stick is
            # driven as an unknown controller.
            assert field(tool("open", "P").stdout, "manager") == "Unknown"
            result = ktc_tool("repartition", "P", "4096", "0", "0", "password=abcde", windows_path(note))
            assert result.returncode == 0 and field(result.stdout, "answer") == "1", result.stdout + result.stderr
            assert field(result.stdout, "manager") == "KTC", result.stdout
            for first, files in ((0, ["ktc      txt        11"]), (128, [])):
                area = cut_area(image, first, 128, tmp / f"area{first}.img")
                assert_clean_fat(area, files)
                assert area.read_bytes()[54:62] == b"FAT12   ", first
            assert image.read_bytes()[256 * 512:257 * 512] == b"\xAA" * 512, "beyond the two areas"
            assert "code=263" in ktc_tool("login", "P", "abcdf").stdout
            assert ktc_tool("login", "P", "abcde").returncode == 0
            # A wrong current password writes nothing.
            before = image.read_bytes()
            result = ktc_tool("repartition", "P", "0", "0", "0", "current=wrong", "password=Next22")
            assert result.returncode == 1 and "code=263" in result.stdout, result.stdout
            assert image.read_bytes() == before
            result = ktc_tool("repartition", "P", "0", "0", "0", "current=abcde", "password=Next22")
            assert field(result.stdout, "answer") == "1", result.stdout
            assert ktc_tool("login", "P", "Next22").returncode == 0
            assert ktc_tool("login", "P", "abcde").returncode == 1
            # A current password of 6 characters would cut the new one the
            # controller keeps: the block is not sent, nothing is written.
            before = image.read_bytes()
            result = ktc_tool("repartition", "P", "0", "0", "0", "current=Next22", "password=abc")
            assert result.returncode == 1 and "code=273" in result.stdout, result.stdout
            assert image.read_bytes() == before
            assert ktc_tool("login", "P", "Next22").returncode == 0


@checks.case
def usbest_tool_changes_the_password_it_checks_on_the_host():
    with tempfile.TemporaryDirectory(dir=BUILD) as tmp:
        image = pathlib.Path(tmp) / "usbest.img"
        with described_tree(flash_stick("UBPW0001", "P", "usbest", image=image, capacity="16M")):
            assert field(tool("repartition", "P", "4096", "0", "0", "password=Secret1", "hint=usual").stdout,
                         "answer") == "0"
            changed = tool("set-password", "P", "Other22", "current=Secret1", "hint=newer")
            assert changed.returncode == 0, changed.stdout + changed.stderr
            assert "Other22" not in changed.stdout + changed.stderr
            assert tool("login", "P", "Secret1").returncode == 1
            assert tool("login", "P", "Other22").returncode == 0
            opened = tool("open", "P").stdout
            assert 'hint="newer"' in opened and field(opened, "flags") == "3", opened
            assert tool("logout", "P").returncode == 0


# ST sticks of 16 MB (32768 sectors), firmware 16 and 17: protected with a
# 4 MB secure area, logged out and in, then re-partitioned without a secure
# area. (answer on firmware 16, on 17) and the public sectors formatted; a
# firmware-17 device never takes a public area over the whole device.
ST_STEPS = [
    ("protect", ["4096", "0", "0", "password=Secret1", "hint=blue"], ("1", "1"), (24575, 24575), 8192),
    ("unprotect", ["0", "0", "0", "current=Secret1"], ("1", "0"), (32767, 32766), 0),
]


@checks.case
def st_sticks_are_protected_logged_into_and_repartitioned():
    with tempfile.TemporaryDirectory(dir=BUILD) as tmp:
        tmp = pathlib.Path(tmp)
        note = tmp / "Read Me First.txt"
        note.write_text("Owner: Ann Archer\n")
        for firmware in (16, 17):
            image = tmp / f"st{firmware}.img"
            image.write_bytes(b"\xAA" * (1 << 20))
            tree = flash_stick(f"STFW{firmware:04d}", "P", "st", image=image, capacity="16M",
                               extra=f'inject="firmware {firmware}"')
            with described_tree(tree):
                for step, (name, args, answers, public, secure) in enumerate(ST_STEPS):
                    result = tool("repartition", "P", *args, windows_path(note))
                    assert result.returncode == 0, (firmware, name, result.stdout, result.stderr)
                    assert field(result.stdout, "manager") == "ST", result.stdout
                    assert field(result.stdout, "answer") == answers[firmware == 17], (firmware, name, result.stdout)
                    assert field(result.stdout, "replug") == "0", (firmware, name, result.stdout)
                    assert "Secret1" not in result.stdout + result.stderr
                    count = public[firmware == 17]
                    assert_clean_fat(cut_area(image, 0, count, tmp / f"public{firmware}-{step}.img"),
                                     ["Read Me First.txt"])
                    if secure:
                        listing = assert_clean_fat(cut_area(image, 24576, secure, tmp / f"secure{firmware}.img"))
                        assert "Read Me" not in listing, listing
                    if name != "protect":
                        continue
                    opened = tool("open", "P").stdout
                    assert re.search(r'serial="[0-9A-F]{32}"', opened), opened
                    assert f'hint="{"blue" if firmware == 17 else ""}"' in opened, (firmware, opened)
                    assert tool("logout", "P").returncode == 0, firmware
                    result = tool("login", "P", "Wrong1")
                    assert result.returncode == 1 and "error kind=1 code=263" in result.stdout, result.stdout
                    assert tool("login", "P", "Secret1").returncode == 0, firmware
                    result = tool("login", "P", "x" * 17)
                    assert "code=273" in result.stdout, result.stdout


# OTI re-partitions of one 16 MB stick in turn: secure KB, CD KB, the
# answer (1 when three areas come or go) and the areas (first, count, with
# the host file or not). Secure area first, then the CD area, then the
# public area, one sector short of the end.
OTI_STEPS = [
    ("1", "0", "0", [], "0", [(0, 32767, True)]),
    ("3", "4096", "0", ["password=Pw1", "hint=blue"], "0", [(0, 8192, False), (8192, 24575, True)]),
    ("7", "2048", "1024", ["current=Pw1", "password=Pw1"], "1",
     [(0, 4096, False), (4096, 2048, True), (6144, 26623, False)]),
    ("3 again", "3072", "0", ["current=Pw1", "password=Pw2"], "1", [(0, 6144, False), (6144, 26623, True)]),
    ("1 again", "0", "0", ["current=Pw2"], "0", [(0, 32767, True)]),
]


@checks.case
def oti_repartitions_lay_targets_one_three_and_seven():
    with tempfile.TemporaryDirectory(dir=BUILD) as tmp:
        tmp = pathlib.Path(tmp)
        note = tmp / "Read Me First.txt"
        note.write_text("Owner: Ann Archer\n")
        image = tmp / "oti.img"
        image.write_bytes(b"\xAA" * (1 << 20))
        with described_tree(flash_stick("OTIR0001", "P", "oti", image=image, capacity="16M")):
            for step, (name, secure_kb, cd_kb, options, answer, areas) in enumerate(OTI_STEPS):
                result = tool("repartition", "P", secure_kb, cd_kb, "0", *options, windows_path(note))
                assert result.returncode == 0, (name, result.stdout, result.stderr)
                assert field(result.stdout, "manager") == "OTI", result.stdout
                assert field(result.stdout, "answer") == answer, (name, result.stdout)
                assert field(result.stdout, "replug") == "0", (name, result.stdout)
                for first, count, files in areas:
                    area = cut_area(image, first, count, tmp / f"oti{step}-{first}.img")
                    listing = assert_clean_fat(area, ["Read Me First.txt"] if files else [])
                    if not files:
                        assert "Read Me" not in listing, (name, first, listing)
            # Nine characters are refused before the device is asked.
            result = tool("login", "P", "123456789")
            assert result.returncode == 1 and "code=273" in result.stdout, result.stdout


checks.run()
