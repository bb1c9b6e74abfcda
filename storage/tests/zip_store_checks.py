"""Archives of the zip wrapper and the zip file system checked by tools
nobody here wrote: unzip -t, python -m zipfile -t, zipinfo, unzip -p,
diff -r and sha256sum."""
import os
import pathlib
import shutil
import struct
import tempfile
import zipfile

from checks import Checks, run, windows_path, wine

checks = Checks("storage_zip_checks")
work = pathlib.Path(tempfile.mkdtemp(prefix="zstore-checks-"))
host_temp = work / "host-temp"
host_temp.mkdir()
source = work / "src" / "tree"
archive = work / "tree.zip"

FILES = {
    "readme.txt": b"hello\n" * 100,
    "empty.dat": b"",
    "photos/holiday.JPG": os.urandom(20000),
    "photos/track.mp3": os.urandom(5000),
    "photos/notes.txt": b"caption\n" * 300,
    "docs/deep/er/notes.txt": b"notes\n" * 1000,
    "docs/spaced name.txt": b"x",
    "intl/Gr\u00fc\u00dfe.txt": "Gr\u00fc\u00dfe".encode(),
}
EMPTY_FOLDERS = ["empty folder", "docs/deep/er/emptier"]


def tool(*args, check=True):
    return wine("zstore-tool.exe", "-t", windows_path(host_temp), *args, check=check)


def sha256(path):
    return run("sha256sum", path).stdout.split()[0]


def make_tree():
    for name, data in FILES.items():
        path = source / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
    for name in EMPTY_FOLDERS:
        (source / name).mkdir(parents=True, exist_ok=True)


def build_archive(path):
    if path.exists():
        path.unlink()
    tool("add", windows_path(path), windows_path(source))


def entry_data_offset(path, name):
    """Where the entry's data begins in the archive file."""
    with zipfile.ZipFile(path) as z:
        info = z.getinfo(name)
    with open(path, "rb") as f:
        f.seek(info.header_offset)
        header = f.read(30)
    name_length, extra_length = struct.unpack("<HH", header[26:30])
    return info.header_offset + 30 + name_length + extra_length, info


@checks.case
def tree_goes_in_and_back_unchanged_and_outside_tools_accept_the_archive():
    build_archive(archive)
    assert "No errors detected" in run("unzip", "-t", archive).stdout
    run("python3", "-m", "zipfile", "-t", archive)
    verbose = run("zipinfo", "-v", archive).stdout
    methods = {}
    for block in verbose.split("Central directory entry #")[1:]:
        name = next(line.strip() for line in block.splitlines()[2:] if line.strip())
        for line in block.splitlines():
            if "compression method:" in line:
                methods[name] = line.split(":", 1)[1].strip()
    assert methods["tree/photos/holiday.JPG"] == "none (stored)", methods
    assert methods["tree/photos/track.mp3"] == "none (stored)", methods
    assert methods["tree/photos/notes.txt"].startswith("deflated"), methods

    ours = work / "ours"
    tool("extract", windows_path(archive), windows_path(ours))
    run("diff", "-r", source, ours / "tree")
    theirs = work / "theirs"
    run("unzip", "-q", archive, "-d", theirs)
    run("diff", "-r", source, theirs / "tree")


@checks.case
def listings_are_the_direct_children_that_zipinfo_shows():
    names = run("zipinfo", "-1", archive).stdout.splitlines()
    for folder in ("", "tree", "tree/photos", "tree/docs/deep/er", "tree/empty folder"):
        prefix = folder + "/" if folder else ""
        expected = set()
        for name in names:
            rest = name[len(prefix):] if name.startswith(prefix) else ""
            if rest and "/" not in rest.rstrip("/"):
                expected.add(rest.replace("/", "\\"))
        args = ["list", windows_path(archive)] + ([folder.replace("/", "\\")] if folder else [])
        listed = set(tool(*args).stdout.splitlines())
        assert listed == expected, (folder, listed, expected)


@checks.case
def reading_leaves_archive_and_host_temp_unchanged():
    before = sha256(archive)
    out = work / "read.out"
    tool("read", windows_path(archive), "tree\\docs\\deep\\er\\notes.txt", windows_path(out))
    assert out.read_bytes() == FILES["docs/deep/er/notes.txt"]
    assert sha256(archive) == before
    assert list(host_temp.iterdir()) == []


@checks.case
def writing_replaces_the_entry():
    data = b"rewritten through a working copy\n" * 50
    incoming = work / "write.in"
    incoming.write_bytes(data)
    tool("write", windows_path(archive), "tree\\readme.txt", windows_path(incoming))
    assert run("unzip", "-p", archive, "tree/readme.txt", text=False).stdout == data
    assert "No errors detected" in run("unzip", "-t", archive).stdout
    assert list(host_temp.iterdir()) == []


@checks.case
def move_and_new_time_show_in_zipinfo():
    tool("move", windows_path(archive), "tree\\docs\\spaced name.txt", "tree\\docs\\moved.txt")
    names = run("zipinfo", "-1", archive).stdout.splitlines()
    assert "tree/docs/moved.txt" in names and "tree/docs/spaced name.txt" not in names, names
    tool("settime", windows_path(archive), "tree\\docs\\moved.txt", "20190714093044")
    line = run("zipinfo", "-T", archive, "tree/docs/moved.txt").stdout
    assert "20190714.093044" in line, line
    run("python3", "-m", "zipfile", "-t", archive)


@checks.case
def one_flipped_byte_fails_that_entry_only():
    broken = work / "broken.zip"
    build_archive(broken)
    offset, info = entry_data_offset(broken, "tree/photos/holiday.JPG")
    assert info.compress_type == zipfile.ZIP_STORED
    data = bytearray(broken.read_bytes())
    data[offset + info.file_size // 2] ^= 0x01
    broken.write_bytes(bytes(data))
    assert "bad CRC" in run("unzip", "-t", broken, check=False).stdout

    out = work / "broken-out"
    result = tool("extract", windows_path(broken), windows_path(out), check=False)
    assert result.returncode == 1, result.stdout
    for name, content in FILES.items():
        target = out / "tree" / name
        if name == "photos/holiday.JPG":
            assert not target.exists()
        else:
            assert target.read_bytes() == content, name
    for name in EMPTY_FOLDERS:
        assert (out / "tree" / name).is_dir(), name


make_tree()
try:
    checks.run()
finally:
    shutil.rmtree(work, ignore_errors=True)
