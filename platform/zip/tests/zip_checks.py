"""The zip kit against Info-ZIP and Python's zipfile: archives they make are
extracted by zzip-tool and compared with unzip's output by diff -r; archives
zzip-tool makes pass unzip -t, zipinfo -v, python3 -m zipfile -t and open
with unzip -P."""
import os
import pathlib
import random
import shutil
import subprocess
import tempfile
import zipfile

from checks import Checks, run, wine

checks = Checks("zip_checks")
WORK = pathlib.Path(tempfile.mkdtemp(prefix="zip-checks-"))
UTF8 = dict(os.environ, LC_ALL="C.UTF-8")
NAMES = ("Ünïcödé 名前.txt",)


def winpath(path):
    return "Z:" + str(path).replace("/", "\\")


def make_tree(root):
    rng = random.Random(6)
    (root / "docs" / "deep" / "deeper").mkdir(parents=True)
    (root / "empty").mkdir()
    (root / "docs" / "readme.txt").write_text("zip kit check\n" * 2000)
    (root / "docs" / "deep" / "deeper" / "notes.txt").write_text("".join(rng.choice("abc \n") for _ in range(70000)))
    (root / "bin.dat").write_bytes(rng.randbytes(150000))
    (root / "docs" / "big.txt").write_text("".join(f"line {i} of a longer text\n" for i in range(120000)))
    (root / "zero.bin").write_bytes(b"")
    (root / NAMES[0]).write_text("unicode name\n")
    (root / "docs" / "photo.jpg").write_bytes(rng.randbytes(30000))
    return root


TREE = make_tree(WORK / "tree")


def extract_both(archive, password=None):
    """Ours and unzip's extraction of the archive; returns the two folders."""
    ours, theirs = archive.with_suffix(".ours"), archive.with_suffix(".unzip")
    args = ["-P", password] if password else []
    result = wine("zzip-tool.exe", "extract", winpath(archive), winpath(ours), *args, check=False)
    assert result.returncode == 0, result.stdout + result.stderr
    run("unzip", "-q", *args, "-d", theirs, archive, env=UTF8)
    return ours, theirs


def same_tree(a, b):
    result = run("diff", "-r", a, b, check=False)
    assert result.returncode == 0, result.stdout + result.stderr


def info_zip_case(name, *options, stream=False, password=None):
    archive = WORK / f"{name}.zip"
    if stream:
        # through a pipe, so zip cannot seek back and writes data descriptors
        data = subprocess.run(["zip", "-q", "-r", *options, "-", "."], cwd=TREE, env=UTF8,
                              stdout=subprocess.PIPE, check=True).stdout
        archive.write_bytes(data)
    else:
        run("zip", "-q", "-r", *options, archive, ".", cwd=TREE, env=UTF8)
    ours, theirs = extract_both(archive, password)
    same_tree(ours, theirs)
    same_tree(ours, TREE)
    return archive


@checks.case
def info_zip_deflate_archive():
    info_zip_case("deflate")


@checks.case
def info_zip_stored_archive():
    info_zip_case("stored", "-0")


@checks.case
def info_zip_bzip2_archive():
    archive = info_zip_case("bzip2", "-Z", "bzip2")
    assert "bzipped" in run("zipinfo", "-v", archive).stdout


@checks.case
def info_zip_password_archive():
    info_zip_case("password", "-P", "s3cret!", password="s3cret!")


@checks.case
def info_zip_without_zip64_archive():
    info_zip_case("nozip64", "-fz-")


@checks.case
def info_zip_forced_zip64_archive():
    archive = info_zip_case("zip64", "-fz")
    assert "64-bit sizes" in run("zipinfo", "-v", archive).stdout


@checks.case
def info_zip_streamed_archive():
    archive = info_zip_case("streamed", stream=True)
    assert "extended local header:                          yes" in run("zipinfo", "-v", archive).stdout


@checks.case
def python_zipfile_archive():
    archive = WORK / "python.zip"
    with zipfile.ZipFile(archive, "w") as z:
        for path in sorted(TREE.rglob("*")):
            name = path.relative_to(TREE).as_posix()
            if path.is_dir():
                z.mkdir(name)
            else:
                method = [zipfile.ZIP_DEFLATED, zipfile.ZIP_STORED, zipfile.ZIP_BZIP2][len(name) % 3]
                z.write(path, name, compress_type=method)
    ours, theirs = extract_both(archive)
    same_tree(ours, theirs)
    same_tree(ours, TREE)


def our_archive(name, *options):
    archive = WORK / f"{name}.zip"
    wine("zzip-tool.exe", "create", winpath(archive), winpath(TREE), *options)
    return archive


@checks.case
def our_deflate_archive_passes_unzip_zipinfo_and_python():
    archive = our_archive("ours6", "-l", "6", "-b", "64")   # small buffers: many deflate blocks per file
    assert "No errors detected" in run("unzip", "-t", archive, env=UTF8).stdout
    run("python3", "-m", "zipfile", "-t", archive)
    info = run("zipinfo", "-v", archive, env=UTF8).stdout
    blocks = info.split("Central directory entry #")[1:]
    methods = {b.split("\n\n")[1].strip(): b.split("compression method:")[1].split("\n")[0].strip() for b in blocks}
    assert methods["docs/readme.txt"] == "deflated", methods
    assert methods["docs/photo.jpg"] == "deflated", methods
    assert methods["docs/"] == "none (stored)", methods
    assert NAMES[0] in methods, methods
    with zipfile.ZipFile(archive) as z:
        flags = {i.filename: i.flag_bits & 0x800 for i in z.infolist()}
    assert flags[NAMES[0]] == 0x800 and flags["docs/readme.txt"] == 0, flags
    theirs = WORK / "ours6.unzip"
    run("unzip", "-q", "-d", theirs, archive, env=UTF8)
    same_tree(theirs, TREE)


@checks.case
def archives_made_on_many_threads_equal_one_thread_and_extract_alike():
    single = our_archive("single", "-l", "6", "-b", "64", "-t", "1")
    several = our_archive("several", "-l", "6", "-b", "64", "-t", "4")
    assert single.read_bytes() == several.read_bytes()
    assert "No errors detected" in run("unzip", "-t", several, env=UTF8).stdout
    run("python3", "-m", "zipfile", "-t", several)
    with zipfile.ZipFile(several) as z:
        names = z.namelist()
    # a folder's files, then each subfolder's entry and what it holds
    assert names.index("docs/") < names.index("docs/readme.txt") < names.index("docs/deep/"), names
    one, many = WORK / "single.out", WORK / "several.out"
    for threads, out in (("1", one), ("4", many)):
        result = wine("zzip-tool.exe", "extract", winpath(several), winpath(out), "-t", threads, check=False)
        assert result.returncode == 0, result.stdout + result.stderr
    same_tree(one, TREE)
    same_tree(many, TREE)


@checks.case
def our_stored_archive_is_stored_throughout():
    archive = our_archive("ours0", "-l", "0")
    assert "No errors detected" in run("unzip", "-t", archive, env=UTF8).stdout
    methods = [line.split(":", 1)[1].strip() for line in run("zipinfo", "-v", archive, env=UTF8).stdout.splitlines()
               if line.strip().startswith("compression method:")]
    assert methods and set(methods) == {"none (stored)"}, methods
    run("python3", "-m", "zipfile", "-t", archive)


@checks.case
def our_password_archive_opens_with_unzip_p_in_the_ansi_code_page():
    codepage = int(wine("zzip-tool.exe", "acp").stdout.strip())
    password = "pässwörd"
    archive = our_archive("ourspw", "-P", password)
    ansi = password.encode(f"cp{codepage}").decode("utf-8", "surrogateescape")
    theirs = WORK / "ourspw.unzip"
    run("unzip", "-q", "-P", ansi, "-d", theirs, archive, env=UTF8)
    same_tree(theirs, TREE)
    wrong = run("unzip", "-t", "-P", "wrong", archive, check=False, env=UTF8)
    assert wrong.returncode != 0


@checks.case
def our_archive_after_rename_remove_and_compact():
    archive = our_archive("edited", "-l", "6")
    wine("zzip-tool.exe", "rename", winpath(archive), "docs\\readme.txt", "docs\\a-much-longer-name.txt")
    wine("zzip-tool.exe", "rename", winpath(archive), "bin.dat", "BIN.DAT")
    wine("zzip-tool.exe", "remove", winpath(archive), "docs\\photo.jpg", "zero.bin")
    before = archive.stat().st_size
    for tool in (["unzip", "-tq", archive], ["python3", "-m", "zipfile", "-t", archive]):
        run(*tool, env=UTF8)
    wine("zzip-tool.exe", "compact", winpath(archive))
    assert archive.stat().st_size < before - 30000
    run("unzip", "-tq", archive, env=UTF8)
    run("python3", "-m", "zipfile", "-t", archive)
    with zipfile.ZipFile(archive) as z:
        names = set(z.namelist())
        assert z.read("docs/a-much-longer-name.txt") == (TREE / "docs" / "readme.txt").read_bytes()
    assert "BIN.DAT" in names and "docs/photo.jpg" not in names and "zero.bin" not in names, names


@checks.case
def zip64_directories_with_70000_entries_both_ways():
    theirs = WORK / "many-python.zip"
    with zipfile.ZipFile(theirs, "w") as z:
        for i in range(70000):
            z.writestr(f"d{i % 50}/f{i}.txt", str(i))
    result = wine("zzip-tool.exe", "test", winpath(theirs))
    assert "tested 70000 entries" in result.stdout, result.stdout
    tree = WORK / "many"
    for i in range(70000):
        folder = tree / f"d{i % 50}"
        if i < 50:
            folder.mkdir(parents=True)
        (folder / f"f{i}.txt").write_text(str(i))
    ours = WORK / "many-ours.zip"
    wine("zzip-tool.exe", "create", winpath(ours), winpath(tree), "-l", "0")
    run("unzip", "-tq", ours)
    run("python3", "-m", "zipfile", "-t", ours)
    assert b"PK\x06\x06" in ours.read_bytes()[-200:]   # the count needs the Zip64 end record
    with zipfile.ZipFile(ours) as z:
        assert len(z.infolist()) == 70050
        assert z.read("d7/f12357.txt") == b"12357"


@checks.case
def split_archive_is_refused_with_a_clear_error():
    source = WORK / "split-src"
    source.mkdir()
    (source / "big.bin").write_bytes(random.Random(7).randbytes(300000))
    run("zip", "-q", "-r", "-s", "64k", WORK / "split.zip", ".", cwd=source)
    assert (WORK / "split.z01").exists()
    result = wine("zzip-tool.exe", "test", winpath(WORK / "split.zip"), check=False)
    assert result.returncode == 101 and "split" in result.stdout, result.stdout


@checks.case
def unsafe_names_are_refused_and_nothing_lands_outside():
    archive = WORK / "evil.zip"
    with zipfile.ZipFile(archive, "w") as z:
        for name in ("../evil.txt", "/abs.txt", "C:/drive.txt", "a:b.txt", "ok/../../up.txt", "ok/fine.txt"):
            info = zipfile.ZipInfo("x")
            info.filename = name   # bypasses zipfile's own clean-up of the name
            z.writestr(info, "x")
    dest = WORK / "evil" / "out"
    dest.mkdir(parents=True)
    result = wine("zzip-tool.exe", "extract", winpath(archive), winpath(dest), check=False)
    assert result.returncode == 5, result.stdout
    found = sorted(str(p.relative_to(WORK / "evil")) for p in (WORK / "evil").rglob("*"))
    assert found == ["out", "out/ok", "out/ok/fine.txt"], found


def fifty_entry_archive():
    """An archive of 50 files made by zzip-tool, and their contents by name."""
    source = WORK / "fifty"
    rng = random.Random(50)
    contents = {}
    for i in range(50):
        name = f"d{i % 5}/file{i:02d}.txt"
        data = b"" if i % 17 == 0 else ("".join(rng.choice("ab c\n") for _ in range(rng.randrange(1, 30000)))
                                        .encode() if i % 3 else rng.randbytes(rng.randrange(1, 20000)))
        (source / name).parent.mkdir(parents=True, exist_ok=True)
        (source / name).write_bytes(data)
        contents[name] = data
    archive = WORK / "fifty.zip"
    wine("zzip-tool.exe", "create", winpath(archive), winpath(source))
    return archive, contents


def check_entries(archive, contents):
    """Every file of contents is in the archive with its bytes (zipfile checks each CRC)."""
    with zipfile.ZipFile(archive) as z:
        names = set(z.namelist())
        missing = set(contents) - names
        assert not missing, f"{archive.name} lost {sorted(missing)}"
        for name, data in contents.items():
            assert z.read(name) == data, f"{archive.name}: {name} differs"
        return names


@checks.case
def an_add_killed_at_any_point_keeps_every_earlier_entry():
    base, contents = fifty_entry_archive()
    rng = random.Random(51)
    big = WORK / "big.bin"
    big.write_bytes(rng.randbytes(200000) + b"compressible text\n" * 12000)
    for level in ("0", "6"):
        probe = WORK / f"probe-{level}.zip"
        shutil.copy(base, probe)
        done = wine("zzip-tool.exe", "add", winpath(probe), winpath(big), "new/big.bin", "-l", level, "-b", "16")
        calls = int(done.stdout.split()[-3])
        # 0: after the add, before the directory is written; calls: at the
        # directory's save; every other point in the middle of the add.
        points = sorted({0, 1, 2, calls - 1, calls} | set(range(3, calls - 1, max(1, calls // 4))))
        for point in points:
            archive = WORK / f"killed-{level}-{point}.zip"
            shutil.copy(base, archive)
            killed = wine("zzip-tool.exe", "add", winpath(archive), winpath(big), "new/big.bin", "-l", level,
                          "-b", "16", "-k", point, check=False)
            assert killed.returncode == 9, f"-k {point}: {killed.returncode} {killed.stdout}"
            damaged = archive.read_bytes()
            listing = wine("zzip-tool.exe", "list", winpath(archive)).stdout.splitlines()
            assert set(contents) <= {n.replace("\\", "/") for n in listing[:-1]}, listing
            assert listing[-1] == ("listing complete" if point == calls else "listing incomplete"), listing[-1]
            if point in (1, calls - 1):
                # What an incomplete listing holds comes out whole, and the
                # exit code says that it may not be all.
                out = WORK / f"killed-{level}-{point}.out"
                extracted = wine("zzip-tool.exe", "extract", winpath(archive), winpath(out), check=False)
                assert extracted.returncode == 103, f"-k {point}: {extracted.returncode} {extracted.stdout}"
                assert extracted.stdout.splitlines()[-1] == "listing incomplete", extracted.stdout
                for name, data in contents.items():
                    assert (out / name).read_bytes() == data, name
                shutil.rmtree(out)
            assert archive.read_bytes() == damaged, "a read-only open wrote to the archive"
            repair = wine("zzip-tool.exe", "repair", winpath(archive)).stdout
            assert repair.startswith("intact" if point == calls else "repaired"), repair
            run("unzip", "-tq", archive)
            names = check_entries(archive, contents)
            if point in (0, calls):
                assert "new/big.bin" in names, f"-k {point}: the completed add was lost"
            archive.unlink()


try:
    checks.run()
finally:
    shutil.rmtree(WORK, ignore_errors=True)
