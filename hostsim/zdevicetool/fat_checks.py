"""FAT formatter and volume writer of the device layer, driven by
zdevice-tool.exe over sparse image files and judged by dosfstools
(fsck.fat, mkfs.fat), mtools (minfo, mdir, mtype, mcopy) and a small
struct reader of our own for the raw layout."""
import hashlib
import os
import pathlib
import random
import re
import shutil
import struct
import subprocess
import tempfile

from checks import BUILD, Checks, windows_path, wine

os.environ.update(TZ="UTC", LC_ALL="C.UTF-8", LANG="C.UTF-8", MTOOLS_SKIP_CHECK="1")
checks = Checks("fat_checks")
WORK = pathlib.Path(tempfile.mkdtemp(prefix="fat-", dir=BUILD))
SENTINEL = b"\xAA" * 512


def tool(*args, fail_write=None):
    env_before = os.environ.pop("ZDEVICE_FAIL_WRITE", None)
    if fail_write:
        os.environ["ZDEVICE_FAIL_WRITE"] = str(fail_write)
    try:
        return wine("zdevice-tool.exe", *args, check=False)
    finally:
        os.environ.pop("ZDEVICE_FAIL_WRITE", None)


def fsck(image):
    result = subprocess.run(["fsck.fat", "-n", str(image)], capture_output=True, text=True)
    assert result.returncode == 0, f"fsck.fat -n {image.name}:\n{result.stdout}{result.stderr}"
    return result.stdout


def mtools(command, image, *args):
    result = subprocess.run([command, "-i", str(image), *args], capture_output=True)
    assert result.returncode == 0, f"{command} {args}: {result.stderr.decode(errors='replace')}"
    return result.stdout


def sparse(name, sectors):
    image = WORK / name
    with open(image, "wb") as f:
        f.truncate(sectors * 512)
    return image


class Volume:
    """The layout of a FAT volume as its boot sector describes it."""

    def __init__(self, image, first=0):
        self.image, self.first = image, first
        boot = self.sector(0)
        (self.bps, self.spc, self.reserved, self.fats, root_entries, total16, _media, fat16,
         ) = struct.unpack_from("<HBHBHHBH", boot, 11)
        total32, fat32 = struct.unpack_from("<II", boot, 32)
        self.total = total16 or total32
        self.fat_sectors = fat16 or fat32
        self.root_sectors = (root_entries * 32 + 511) // 512
        self.data = self.reserved + 2 * self.fat_sectors + self.root_sectors
        self.clusters = (self.total - self.data) // self.spc
        self.type = 12 if self.clusters <= 4084 else 16 if self.clusters < 65525 else 32
        self.root_cluster = struct.unpack_from("<I", boot, 44)[0] if self.type == 32 else 0
        self.boot = boot

    def sector(self, n, count=1):
        with open(self.image, "rb") as f:
            f.seek((self.first + n) * 512)
            return f.read(512 * count)

    def fat(self, copy=0):
        return self.sector(self.reserved + copy * self.fat_sectors, self.fat_sectors)

    def entry(self, n):
        fat = self.fat()
        if self.type == 12:
            v = struct.unpack_from("<H", fat, n + n // 2)[0]
            return v >> 4 if n & 1 else v & 0xFFF
        if self.type == 16:
            return struct.unpack_from("<H", fat, n * 2)[0]
        return struct.unpack_from("<I", fat, n * 4)[0] & 0x0FFFFFFF

    def chain(self, first):
        end = {12: 0xFF8, 16: 0xFFF8, 32: 0x0FFFFFF8}[self.type]
        out = [first]
        while (nxt := self.entry(out[-1])) < end:
            out.append(nxt)
        return out

    def root(self):
        """(short name, case flags, [long-name ordinals], long name, first cluster, size) per file."""
        if self.type == 32:
            raw = b"".join(self.sector(self.data + (c - 2) * self.spc, self.spc) for c in self.chain(self.root_cluster))
        else:
            raw = self.sector(self.reserved + 2 * self.fat_sectors, self.root_sectors)
        files, ordinals, parts = [], [], {}
        for at in range(0, len(raw), 32):
            e = raw[at:at + 32]
            if e[0] == 0:
                break
            if e[0] == 0xE5:
                ordinals, parts = [], {}
                continue
            if e[11] == 0x0F:
                ordinals.append(e[0])
                parts[e[0] & 0x1F] = (e[1:11] + e[14:26] + e[28:32]).decode("utf-16-le")
                continue
            name = "".join(parts[k] for k in sorted(parts)).split("\0")[0]
            first = struct.unpack_from("<H", e, 26)[0] | (struct.unpack_from("<H", e, 20)[0] << 16)
            files.append((e[:11].decode("latin-1"), e[12], ordinals, name, first, struct.unpack_from("<I", e, 28)[0]))
            ordinals, parts = [], {}
        return files


FAT_STARTS = {12: b"\xF8\xFF\xFF", 16: b"\xF8\xFF\xFF\xFF",
              32: b"\xF8\xFF\xFF\xFF\xFF\xFF\xFF\x0F\xFF\xFF\xFF\x0F"}


def format_area(name, sectors, first=0, margin=0):
    """Formats an area of a sparse image with sentinel sectors around it."""
    image = sparse(name, first + sectors + margin)
    with open(image, "r+b") as f:
        for lba in list(range(first)) + list(range(first + sectors, first + sectors + margin)):
            f.seek(lba * 512)
            f.write(SENTINEL)
    result = tool("fat-format", windows_path(image), first, sectors)
    assert result.returncode == 0 and "guard=" not in result.stdout, result.stdout + result.stderr
    planned = int(re.search(r"planned=(\d+)", result.stdout).group(1))
    steps = int(re.search(r"steps=(\d+)", result.stdout).group(1))
    assert planned == steps, result.stdout
    for lba in list(range(first)) + list(range(first + sectors, first + sectors + margin)):
        assert Volume(image, lba).sector(0) == SENTINEL, f"sector {lba} outside the area was written"
    return image


# Sizes either side of every type boundary, the smallest area, and large sticks.
SIZES = [64, 128, 2048, 16339, 16340, 16405, 65535, 65536, 262103, 262104, 263156, 1957888, 7831552, 62500000]


@checks.case
def formatted_areas_pass_fsck_and_mtools_at_every_size():
    serials = {}
    for sectors in SIZES:
        image = format_area(f"f{sectors}.img", sectors)
        v = Volume(image)
        out = fsck(image)
        assert f"/{v.clusters} clusters" in out, (sectors, out)
        assert v.total == sectors and v.spc == 4, sectors
        assert v.fat_sectors * 512 * 8 >= (v.clusters + 2) * v.type, (sectors, v.fat_sectors, v.clusters)
        label = v.boot[82:90] if v.type == 32 else v.boot[54:62]
        assert label == f"FAT{v.type}   ".encode(), (sectors, label)
        info = mtools("minfo", image, "::").decode()
        assert f'disk type="FAT{v.type}   "' in info, (sectors, info)
        assert v.fat(0).startswith(FAT_STARTS[v.type]) and v.fat(1).startswith(FAT_STARTS[v.type]), sectors
        if v.type == 32:
            assert v.sector(6) == v.sector(0) and v.sector(7) == v.sector(1), sectors
            assert v.boot[65] == 0, "a fresh FAT32 volume is marked dirty"
            assert struct.unpack_from("<II", v.sector(1), 0)[0] == 0x41615252
        assert "No files" in mtools("mdir", image, "-a", "::").decode(), sectors
        serial_at = 67 if v.type == 32 else 39
        serials.setdefault(v.type, []).append((image, v.boot[serial_at:serial_at + 4]))
        if sectors >= 1957888:
            image.unlink()
    # The type follows the cluster count: where FAT16 would still have a
    # FAT12 count, and where FAT32 would have a FAT16 count, the smaller type
    # takes the area with a larger FAT.
    types = {s: Volume(WORK / f"f{s}.img").type for s in SIZES if s < 1957888}
    assert types[16339] == types[16340] == 12 and types[16405] == types[65535] == 16, types
    assert types[262104] == 16 and types[263156] == 32, types
    for images in serials.values():
        image, serial = images[0]
        tool("fat-format", windows_path(image), 0, Volume(image).total)
        again = Volume(image)
        serial_at = 67 if again.type == 32 else 39
        assert again.boot[serial_at:serial_at + 4] != serial, "two formats gave one serial"
    for image in WORK.glob("f*.img"):
        image.unlink()


@checks.case
def format_stays_inside_its_area_and_refuses_areas_too_small():
    format_area("inner.img", 2048, first=100, margin=40)
    area = WORK / "area.img"
    with open(WORK / "inner.img", "rb") as f:
        f.seek(100 * 512)
        area.write_bytes(f.read(2048 * 512))
    fsck(area)
    image = sparse("small.img", 200)
    before = image.read_bytes()
    result = tool("fat-format", windows_path(image), 100, 63)
    assert result.returncode == 1 and "guard=" not in result.stdout, result.stdout
    assert image.read_bytes() == before


def host_file(name, size, seed=0):
    path = WORK / "host" / name
    path.parent.mkdir(exist_ok=True)
    path.write_bytes(random.Random(f"{name}{seed}").randbytes(size))
    return path


def copy(image, *paths, first=0, fail_write=None):
    v = Volume(image, first)
    return tool("fat-copy", windows_path(image), first, v.total, *[windows_path(p) for p in paths],
                fail_write=fail_write)


def agree(image, paths):
    """mtype finds every host file by its name and gives its bytes back."""
    for path in paths:
        data = mtools("mtype", image, f"::{path.name}")
        assert hashlib.md5(data).hexdigest() == hashlib.md5(path.read_bytes()).hexdigest(), path.name
    fsck(image)


def images():
    """A fresh image of each type, ours and mkfs.fat's with 4 sectors per cluster."""
    made = {}
    for kind, sectors in ((12, 8000), (16, 65536), (32, 300000)):
        made[f"ours{kind}"] = format_area(f"ours{kind}.img", sectors)
        theirs = WORK / f"mkfs{kind}.img"
        theirs.unlink(missing_ok=True)
        subprocess.run(["mkfs.fat", "-F", str(kind), "-s", "4", "-C", str(theirs), str(sectors // 2)],
                       check=True, capture_output=True)
        made[f"mkfs{kind}"] = theirs
    return made


@checks.case
def written_files_read_back_with_mtools_and_deletes_pick_the_right_file():
    cluster = 2048
    files = [host_file("Readme.txt", 100), host_file("Photo of the summer.jpeg", 5 * cluster + 7),
             host_file("ABCDEFGHIJKLMNOPQRSTUV.txt", cluster), host_file("empty.txt", 0),
             host_file("Photo of the summer A.txt", 3000), host_file("Photo of the summer B.txt", 10),
             host_file("a+b;c.txt", 33)]
    for label, image in images().items():
        result = copy(image, *files)
        assert result.returncode == 0, (label, result.stdout, result.stderr)
        steps = int(re.search(r"steps=(\d+)", result.stdout).group(1))
        assert steps == sum(2 + -(-p.stat().st_size // 5120) for p in files), (label, result.stdout)
        agree(image, files)
        root = {f[3] or f[0]: f for f in Volume(image).root()}
        short, flags, ordinals, _, _, _ = root["Readme.txt"]
        assert short == "README  TXT" and len(ordinals) == 1, root["Readme.txt"]
        short, _, ordinals, _, _, _ = root["Photo of the summer.jpeg"]
        assert short == "PHOTOO~1JPE" and ordinals == [0x42, 0x01], root["Photo of the summer.jpeg"]
        assert [o for o in root["ABCDEFGHIJKLMNOPQRSTUV.txt"][2]] == [0x43, 0x02, 0x01]
        assert root["ABCDEFGHIJKLMNOPQRSTUV.txt"][5] == cluster
        assert root["EMPTY   TXT"][1:] == (0x18, [], "", 0, 0), root["EMPTY   TXT"]
        assert root["a+b;c.txt"][0] == "A_B_C~1 TXT", root["a+b;c.txt"]
        assert len(set(f[0] for f in root.values())) == len(root), "two files share a short name"

        # Lower case alone needs no long name: the case flags tell it.
        assert copy(image, host_file("readme.txt", 50)).returncode == 0
        root = {f[3] or f[0]: f for f in Volume(image).root()}
        assert "Readme.txt" not in root, "the older copy stays"
        short, flags, ordinals, name, _, _ = root["README  TXT"]
        assert (flags, ordinals, name) == (0x18, [], ""), root["README  TXT"]

        # Of two names with one prefix the named one goes; mcopy's files too.
        free_before = fsck(image)
        theirs = host_file("made by mcopy.txt", 4500)
        mtools("mcopy", image, str(theirs), "::made by mcopy.txt")
        result = tool("fat-delete", windows_path(image), 0, Volume(image).total,
                      "Photo of the summer B.txt", "made by mcopy.txt", "PHOTOO~1.JPE")
        assert result.returncode == 0, (label, result.stdout, result.stderr)
        names = {f[3] or f[0] for f in Volume(image).root()}
        assert "Photo of the summer A.txt" in names and "Photo of the summer B.txt" not in names, names
        assert "made by mcopy.txt" not in names and "Photo of the summer.jpeg" not in names, names
        agree(image, [WORK / "host" / "Photo of the summer A.txt", WORK / "host" / "readme.txt"])
        assert tool("fat-delete", windows_path(image), 0, Volume(image).total, "nothing.txt").returncode == 1
        assert free_before != fsck(image)


@checks.case
def full_fat32_root_cluster_continues_in_a_new_cluster():
    image = format_area("root32.img", 300000)
    files = [host_file(f"Holiday picture number {i:02}.txt", 40 + i) for i in range(30)]
    assert copy(image, *files).returncode == 0
    v = Volume(image)
    assert len(v.chain(v.root_cluster)) >= 2, "the root never grew"
    agree(image, files)


@checks.case
def full_volume_and_foreign_geometry_leave_the_image_untouched():
    image = format_area("tiny.img", 128)
    small = host_file("fits.txt", 3000)
    assert copy(image, small).returncode == 0
    before = image.read_bytes()
    result = copy(image, host_file("too big.bin", 40 * 2048))
    assert result.returncode == 1, result.stdout
    assert image.read_bytes() == before, "a full volume changed the image"
    agree(image, [small])

    big = WORK / "s64.img"
    big.unlink(missing_ok=True)
    subprocess.run(["mkfs.fat", "-F", "12", "-s", "64", "-C", str(big), "65536"], check=True, capture_output=True)
    before = big.read_bytes()
    result = tool("fat-copy", windows_path(big), 0, 131072, windows_path(small))
    assert result.returncode == 1 and big.read_bytes() == before, result.stdout


@checks.case
def a_failed_write_at_any_point_leaves_a_clean_volume():
    payload = host_file("Failing copy.bin", 3 * 2048 + 1)
    for kind, sectors in ((12, 8000), (32, 300000)):
        image = format_area(f"fail{kind}.img", sectors)
        keep = host_file("keep.txt", 700)
        assert copy(image, keep).returncode == 0
        pristine = image.read_bytes()
        whole = copy(image, payload)
        writes = int(re.search(r"writes=(\d+)", whole.stdout).group(1))
        for nth in range(1, writes + 1):
            image.write_bytes(pristine)
            result = copy(image, payload, fail_write=nth)
            assert result.returncode == 1, (kind, nth, result.stdout)
            out = fsck(image)
            names = {f[3] or f[0] for f in Volume(image).root()}
            assert "Failing copy.bin" not in names, (kind, nth, names)
            assert out.split(",")[-1] == fsck_of(pristine, image).split(",")[-1], (kind, nth, out)
            agree(image, [keep])
        image.unlink()


def fsck_of(data, like):
    other = like.with_suffix(".orig")
    other.write_bytes(data)
    try:
        return fsck(other)
    finally:
        other.unlink()


try:
    checks.run()
finally:
    shutil.rmtree(WORK, ignore_errors=True)
