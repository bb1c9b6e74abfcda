"""zdevice-tool's stick commands over the simulated flash devices of a
described tree: identification names the controller type of every family
signature; sector writes land in the stick's image where Python reads them;
a low-level format leaves an image that fsck.fat passes, with the queued
host files in its root as mdir and mtype show them."""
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
            # The SM family's manager is not built here: the unknown controller's serves.
            assert "manager=Unknown" in result.stdout, result.stdout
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


def area_image(image, first, count, out):
    """Sectors first..first+count of a stick's image as an image of their own."""
    with open(image, "rb") as source:
        source.seek(first * 512)
        out.write_bytes(source.read(count * 512))
    return out


def clean_with(area, *names):
    fsck = subprocess.run(["fsck.fat", "-n", str(area)], capture_output=True, text=True)
    assert fsck.returncode == 0, fsck.stdout + fsck.stderr
    listing = subprocess.run(["mdir", "-i", str(area), "::"], capture_output=True, text=True, check=True).stdout
    for name in names:
        assert name in listing, (name, listing)
    return listing


@checks.case
def phison_repartition_login_and_new_password():
    with tempfile.TemporaryDirectory(dir=BUILD) as tmp:
        tmp = pathlib.Path(tmp)
        image = tmp / "stick.img"
        queued = tmp / "Read Me.txt"
        queued.write_text("queued for the public area\n")
        text = flash_stick("PHTOOL01", "P", "phison", image=image, capacity="16M", extra='inject="password Old1"')
        with described_tree(text):
            # 3,000,000 bytes: the public area is rounded up to 27,136 sectors.
            result = tool("repartition", "P", "Old1", "Fresh1", "a hint", "2929", "0", windows_path(queued))
            assert result.returncode == 0 and field(result.stdout, "answer") == "0", result.stdout + result.stderr
            assert field(result.stdout, "secure-first") == "27136", result.stdout
            assert int(field(result.stdout, "steps")) == int(field(result.stdout, "total")), result.stdout
            assert "Fresh1" not in result.stdout + result.stderr
        clean_with(area_image(image, 0, 27136, tmp / "public.img"), "Read Me.txt")
        clean_with(area_image(image, 27136, 32768 - 27136, tmp / "secure.img"))
        # Each run of the tool meets a stick that holds the password it was described with.
        with described_tree(text):
            wrong = tool("login", "P", "Nope")
            assert wrong.returncode == 1 and "error kind=1 code=263" in wrong.stdout, wrong.stdout
            login = tool("login", "P", "Old1")
            assert login.returncode == 0 and field(login.stdout, "logged-in") == "1", login.stdout
            changed = tool("set-password", "P", "Old1", "Other2", "new hint")
            assert changed.returncode == 0, changed.stdout + changed.stderr
            assert tool("logout", "P").returncode == 0


@checks.case
def ktc_repartition_lays_two_small_clean_areas():
    with tempfile.TemporaryDirectory(dir=BUILD) as tmp:
        tmp = pathlib.Path(tmp)
        image = tmp / "stick.img"
        image.write_bytes(b"\xAA" * (1 << 20))
        queued = tmp / "ktc.txt"
        queued.write_text("first area\n")
        os.environ["ZDEVICE_CHIP_TYPE"] = "8"
        try:
            with described_tree(flash_stick("KTTOOL01", "P", "ktc", image=image, capacity="16M")):
                result = tool("repartition", "P", "-", "NewPass1", "-", "4096", "0", windows_path(queued))
                assert result.returncode == 0 and field(result.stdout, "answer") == "1", result.stdout + result.stderr
                assert field(result.stdout, "manager") == "KTC", result.stdout
        finally:
            del os.environ["ZDEVICE_CHIP_TYPE"]
        for first, name in ((0, "first.img"), (128, "second.img")):
            area = area_image(image, first, 128, tmp / name)
            clean_with(area, *(["ktc      txt        11"] if first == 0 else []))
            assert area.read_bytes()[54:62] == b"FAT12   ", name
        # Beyond the two areas the old bytes stay.
        assert image.read_bytes()[256 * 512:257 * 512] == b"\xAA" * 512


checks.run()
