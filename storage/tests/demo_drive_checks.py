"""The data areas of the demo device E: (build/demo-device) encrypted and
decrypted through the encryption engine, with ".enc" names as the program
uses them, while the Windows Mail area's folder does not exist (a fresh
device has none for the mail program it never used), and a My Folders pair's
compression toggled, each under the real progress dialog (DemoDriveTest in
storage_screen_tests), checked between the steps with outside tools: the
headers of the encrypted files by tests/data/enc_header.py (the areas'
extension filters leave their backups and settings plain), one body
decrypted by openssl, the re-packed archives by unzip -P (and without the
password), the trees by diff -r and md5sum, the toggle's archive by unzip
-t; a screenshot of the toggle's dialog (build/screenshots/demo_toggle.png).
The areas' folders are made afresh and removed at the end."""
import hashlib
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import zipfile

from checks import BUILD, Checks, run, screenshot_until, wait_for_file, windows_path, wine_process
from dialog_shot import dialog_wrong

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent / "data"))
from enc_header import SIZE, read_header  # noqa: E402

checks = Checks("storage_demo_drive_checks")
DEVICE = pathlib.Path(os.environ.get("ZENTAVO_DEVICE") or BUILD / "demo-device")
DATA, SETTINGS = DEVICE / "Personal Data", DEVICE / "ZentavoSettings"
PASSWORD = "Sesame-42"
SHOTS = BUILD / "screenshots"

# Area folder -> {file: content}; names the filter keeps plain end in "*".
AREAS = {
    DATA / "My Folders" / "Work": {"plan.txt": b"plan\n", "deep/sheet.xls": bytes(range(256)) * 300,
                                   "empty.bin": b"", "\u00fcbung.txt": b"unicode name\n"},
    SETTINGS / "Safe browsing": {"history.dat": b"visited\n" * 500},
    SETTINGS / "My Favorites": {"My Favorites.ini*": b"[Favorites]\n", "favourite.archive": b"links" * 99},
    SETTINGS / "Outlook Express": {"mail.dbx": bytes((i * 31) % 256 for i in range(70000)),
                                   "Backup.DSC2*": b"kept backup", "week.dsc*": b"kept too"},
    DATA / "Outlook": {"Outlook.pst": bytes((i * 7) % 251 for i in range(50000)), "rules.xml*": b"<rules/>",
                       "sign.srs*": b"signature"},
}
ARCHIVES = {DATA / "My Documents.zip": {"letter.txt": b"Dear reader\n", "photos/cat.jpg": bytes(range(256)) * 20},
            DATA / "My Folders" / "Reports.zip": {"q1.txt": b"first quarter\n"}}
MADE = [DATA / "My Folders", DATA / "My Documents.zip", DATA / "Outlook"] + \
       [SETTINGS / name for name in ("Safe browsing", "My Favorites", "Outlook Express", "Windows Mail")]


def clean():
    for path in MADE:
        if path.is_dir():
            shutil.rmtree(path, ignore_errors=True)
        elif path.exists():
            path.unlink()


def make_areas():
    clean()
    for folder, files in AREAS.items():
        for name, data in files.items():
            path = folder / name.rstrip("*")
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(data)
    for archive, entries in ARCHIVES.items():
        with zipfile.ZipFile(archive, "w", zipfile.ZIP_DEFLATED) as zf:
            for name, body in entries.items():
                zf.writestr(name, body)


def tree_digest(folder):
    """md5sum of every file below the folder, by relative path."""
    files = sorted(p for p in folder.rglob("*") if p.is_file())
    out = run("md5sum", *[p.relative_to(folder) for p in files], cwd=folder).stdout if files else ""
    return out


def step(name, work, screenshot=None):
    proc = wine_process("storage_screen_tests.exe", "--gtest_filter=DemoDrive.*",
                        env={"ZENTAVO_DEMO_STEP": name, "ZENTAVO_SCREEN_DIR": windows_path(work),
                             "ZENTAVO_DEMO_ENC": "1"},
                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    wrong = []
    try:
        if screenshot:
            text = wait_for_file(work / "toggle.txt", proc, seconds=120, complete=lambda t: t.endswith("\n"))
            rect = list(map(int, text.split()[1:5]))
            SHOTS.mkdir(parents=True, exist_ok=True)
            screen, wrong = screenshot_until(work / "screen.png", lambda s: dialog_wrong(s, rect), 10)
            if screen is not None:
                screen.save_cut(SHOTS / screenshot, *rect)
    finally:
        if screenshot:
            (work / "toggle.go").touch()
        output, _ = proc.communicate(timeout=600)
    if wrong and (work / "screen.png").exists():
        shutil.copy(work / "screen.png", SHOTS / ("whole-" + screenshot))
    assert not wrong, (wrong, os.environ.get("DISPLAY"))
    assert proc.returncode == 0 and "[  PASSED  ] 1 test" in output, output
    return [line for line in output.splitlines() if line.startswith("result ")]


def aes128_key():
    return hashlib.md5(PASSWORD.encode("utf-16-le")).hexdigest()


@checks.case
def areas_encrypted_and_decrypted_then_a_pair_toggled_on_the_demo_drive():
    work = pathlib.Path(tempfile.mkdtemp(prefix="zentavo-demo-"))
    try:
        make_areas()
        original = work / "original"
        for folder in AREAS:
            shutil.copytree(folder, original / folder.relative_to(DEVICE))
        digests = {folder: tree_digest(folder) for folder in AREAS}

        results = step("encrypt", work)
        assert len(results) == 6 and all(line.endswith(" ok") for line in results), results
        for folder, files in AREAS.items():
            for name, data in files.items():
                if name.endswith("*"):
                    stored = (folder / name.rstrip("*")).read_bytes()
                    assert stored == data, f"{folder.name}/{name} must stay plain"
                    continue
                assert not (folder / name).exists(), f"{folder.name}/{name} left beside its encrypted form"
                stored = (folder / (name + ".enc")).read_bytes()
                header = read_header(stored)
                assert header["headerSize"] == 41 and header["cipherKind"] == 2, (name, header)
                assert header["marker"] == b"----" and header["plainSize"] == len(data), (name, header)
        assert not (SETTINGS / "Windows Mail").exists(), "a missing area gets no folder"
        mail = SETTINGS / "Outlook Express" / "mail.dbx.enc"
        body = subprocess.run(["openssl", "enc", "-d", "-aes-128-ecb", "-nopad", "-K", aes128_key()],
                              input=mail.read_bytes()[SIZE:], capture_output=True, check=True).stdout
        assert body[:70000] == AREAS[SETTINGS / "Outlook Express"]["mail.dbx"]
        for archive, entries in ARCHIVES.items():
            assert "No errors detected" in run("unzip", "-P", PASSWORD, "-t", archive).stdout, archive
            assert run("unzip", "-P", "wrong", "-t", archive, check=False).returncode != 0, archive
            out = work / "unzipped" / archive.stem
            out.mkdir(parents=True)
            run("unzip", "-q", "-P", PASSWORD, archive, "-d", out)
            for name, data in entries.items():
                assert (out / name).read_bytes() == data, (archive, name)

        results = step("decrypt", work)
        assert len(results) == 6 and all(line.endswith(" ok") for line in results), results
        for folder in AREAS:
            run("diff", "-r", original / folder.relative_to(DEVICE), folder)
            assert tree_digest(folder) == digests[folder], folder
        for archive, entries in ARCHIVES.items():
            assert "No errors detected" in run("unzip", "-t", archive).stdout, archive
            with zipfile.ZipFile(archive) as zf:
                for name, data in entries.items():
                    assert zf.read(name) == data, (archive, name)

        pair = DATA / "My Folders" / "Work"
        assert step("compress", work, screenshot="demo_toggle.png") == ["result toggle ok"]
        archive = DATA / "My Folders" / "Work.zip"
        assert not pair.exists(), "the device folder goes once the archive holds it"
        assert "No errors detected" in run("unzip", "-t", archive).stdout
        out = work / "toggled"
        run("unzip", "-q", archive, "-d", out)
        run("diff", "-r", original / pair.relative_to(DEVICE), out)

        assert step("decompress", work) == ["result toggle ok"]
        assert not archive.exists(), "the archive goes once the folder is back"
        run("diff", "-r", original / pair.relative_to(DEVICE), pair)
        assert tree_digest(pair) == digests[pair]
    finally:
        clean()
        shutil.rmtree(work, ignore_errors=True)


checks.run()
