"""Checks of the data-area encryption engine with outside tools: a folder
encrypted under the extension filter of the mail backups, its files'
headers read by storage/tests/data/enc_header.py and one body decrypted by openssl,
then decrypted back and compared by diff -r; "My Documents.zip" re-packed
with the password passes unzip -P and fails without it, and comes back to
an archive unzip -t reads without one."""
import hashlib
import pathlib
import shutil
import subprocess
import sys
import tempfile
import zipfile

from checks import ROOT, Checks, run, wine, windows_path

sys.path.insert(0, str(ROOT / "storage" / "tests" / "data"))
from enc_header import SIZE, password_row, read_header  # noqa: E402

checks = Checks("storage_crypt_area_checks")
PASSWORD = "S\u00e9same-42"
# Zip passwords stay ASCII here: how other characters become bytes differs
# between zip tools.
ZIP_PASSWORD = "Sesame-42"


def area(command, path, *extra, password=PASSWORD, check=True, enc=True):
    return wine("zcryptarea-tool.exe", *(["--enc"] if enc else []), command, windows_path(path), password, *extra,
                check=check)


def aes128_key():
    return hashlib.md5(PASSWORD.encode("utf-16-le")).hexdigest()


@checks.case
def folder_under_filter_headers_openssl_and_round_trip():
    for enc in (True, False):
        with tempfile.TemporaryDirectory() as tmp:
            tmp = pathlib.Path(tmp)
            folder = tmp / "Outlook Express"
            (folder / "sub").mkdir(parents=True)
            files = {"mail.dbx": bytes((i * 31) % 256 for i in range(100000)), "Backup.DSC2": b"kept backup",
                     "a.dsc": b"kept too", "noext": b"no extension stays plain", "sub/inner.txt": b"inner file\n",
                     "notes.enc": b"a user's own file whose name ends in .enc\n"}
            for name, data in files.items():
                (folder / name).write_bytes(data)
            original = tmp / "original"
            shutil.copytree(folder, original)
            assert area("encfolder", folder, "dsc;dsc2", enc=enc).stdout.strip() == "ok"
            for name, data in files.items():
                if name in ("mail.dbx", "sub/inner.txt", "notes.enc"):
                    stored = folder / (name + ".enc" if enc else name)
                    assert not enc or not (folder / name).exists(), f"{name} left beside its encrypted form"
                    header = read_header(stored.read_bytes())
                    assert header["headerSize"] == 41 and header["cipherKind"] == 2, (name, header)
                    assert header["marker"] == b"----" and header["plainSize"] == len(data), (name, header)
                else:
                    assert (folder / name).read_bytes() == data, f"{name} must stay plain"
            stored = folder / ("mail.dbx.enc" if enc else "mail.dbx")
            body = subprocess.run(["openssl", "enc", "-d", "-aes-128-ecb", "-nopad", "-K", aes128_key()],
                                  input=stored.read_bytes()[SIZE:], capture_output=True, check=True).stdout
            assert body[:len(files["mail.dbx"])] == files["mail.dbx"]
            assert area("decfolder", folder, enc=enc).stdout.strip() == "ok"
            run("diff", "-r", original, folder)


@checks.case
def wrong_password_under_row_6_leaves_every_file():
    """Under the program's check against settings row 6, decrypting a
    folder (and My Documents) with a wrong password is refused and every
    file stays byte for byte (md5sum); the right password decrypts."""
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        folder = tmp / "Windows Mail"
        (folder / "sub").mkdir(parents=True)
        for name, data in {"a.eml": b"first mail\n" * 300, "sub/b.eml": bytes(range(256)) * 9}.items():
            (folder / name).write_bytes(data)
        original = tmp / "original"
        shutil.copytree(folder, original)
        assert area("encfolder", folder).stdout.strip() == "ok"
        row = password_row(PASSWORD)

        def md5s():
            return run("bash", "-c", "find . -type f | sort | xargs -d '\\n' md5sum", cwd=folder).stdout

        before = md5s()
        for command in ("decfolder", "decdocs"):
            result = wine("zcryptarea-tool.exe", "--enc", "--stored", row, command, windows_path(folder), "wrong",
                          check=False)
            assert result.returncode == 1, (command, result.stdout)
            assert "Password is empty or does not match." in result.stdout, (command, result.stdout)
        assert md5s() == before
        assert wine("zcryptarea-tool.exe", "--enc", "--stored", row, "decfolder", windows_path(folder),
                    PASSWORD).stdout.strip() == "ok"
        run("diff", "-r", original, folder)


@checks.case
def my_documents_archive_repacked_with_password_and_back():
    with tempfile.TemporaryDirectory() as tmp:
        data = pathlib.Path(tmp) / "data"
        data.mkdir()
        archive = data / "My Documents.zip"
        contents = {"letter.txt": b"Dear reader\n", "photos/cat.jpg": bytes(range(256)) * 20}
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as zf:
            for name, body in contents.items():
                zf.writestr(name, body)
        assert area("encdocs", data, password=ZIP_PASSWORD).stdout.strip() == "ok"
        assert "No errors detected" in run("unzip", "-P", ZIP_PASSWORD, "-t", archive).stdout
        assert run("unzip", "-P", "wrong", "-t", archive, check=False).returncode != 0
        assert area("decdocs", data, password=ZIP_PASSWORD).stdout.strip() == "ok"
        assert "No errors detected" in run("unzip", "-t", archive).stdout
        with zipfile.ZipFile(archive) as zf:
            for name, body in contents.items():
                assert zf.read(name) == body, name


@checks.case
def archive_under_another_password_is_reported_by_name():
    """My Documents.zip made by zip under another password is not taken as
    already encrypted: the run fails naming the archive and the password,
    and the archive stays byte for byte; under its own password the run
    has nothing to do."""
    with tempfile.TemporaryDirectory() as tmp:
        data = pathlib.Path(tmp) / "data"
        src = pathlib.Path(tmp) / "src"
        (src / "photos").mkdir(parents=True)
        (src / "letter.txt").write_bytes(b"Dear reader\n")
        (src / "photos" / "cat.jpg").write_bytes(bytes(range(256)) * 20)
        data.mkdir()
        archive = data / "My Documents.zip"
        run("zip", "-q", "-r", "-P", "Other-7", archive, ".", cwd=src)
        before = run("md5sum", archive).stdout
        result = area("encdocs", data, password=ZIP_PASSWORD, check=False)
        assert result.returncode == 1, result.stdout
        assert windows_path(archive) in result.stdout and "Password is empty or does not match." in result.stdout, \
            result.stdout
        assert run("md5sum", archive).stdout == before
        assert area("encdocs", data, password="Other-7").stdout.strip() == "ok"
        assert run("md5sum", archive).stdout == before


checks.run()
