"""The Folder Synchronization page against outside tools, on the scenes of
sync_pages_tests (a pair added through the folder-pair dialog, then
synchronised): diff -r finds the device copy in Personal Data\\My Folders\\
<identifier> equal to the computer folder; the pair's .ini and the area's
LastFolderSync read back through configparser; a compressed pair's archive
passes unzip -t and its files unpack to the computer files' md5; with data
encryption on, the archive passes unzip -t only with the password. Screenshots
of the page with its row stay in build/screenshots/folder_sync_page.png and
folder_sync_zip.png, the folder-pair dialog with its pictures and direction
buttons in folder_pair_dialog.png."""
import configparser
import hashlib
import pathlib
import subprocess
import tempfile

from checks import (BUILD, Checks, ini_text, odd_pixels, run, screenshot_until, wait_for_file, windows_path,
                    wine_process)

checks = Checks("folder_sync_checks")
SHOTS = BUILD / "screenshots"
USER = "S-1-5-21-folders"


def ini(path):
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read_string(ini_text(path))
    return parser


def scene(test, name, inspect):
    """Runs one test of sync_pages_tests up to its handshake, hands the
    window rectangle and the scene folder to inspect, then lets it end."""
    work = pathlib.Path(tempfile.mkdtemp(prefix="zentavo-folders-"))
    ready = work / "shot"
    proc = wine_process("sync_pages_tests.exe", f"--gtest_filter={test}",
                        env={"ZENTAVO_FOLDERSYNC_SHOT": windows_path(ready),
                             "ZENTAVO_FOLDERSYNC_ROOT": windows_path(work)},
                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    handshake = pathlib.Path(f"{ready}.{name}")
    try:
        text = wait_for_file(handshake, proc, complete=lambda t: t.endswith("end\n"))
        lines = {l.split(" ", 1)[0]: l.split(" ", 1)[1] for l in text.splitlines()[:-1]}
        window = list(map(int, lines["window"].split()))
        root = work / lines["root"].replace("/", "\\").split("\\")[-1]
        inspect(window, root)
    finally:
        pathlib.Path(f"{handshake}.done").write_text("done")
        output, _ = proc.communicate(timeout=180)
    assert proc.returncode == 0 and "[  PASSED  ] 1 test" in output, output


def row_is_drawn(window, name):
    # The list's first row: page frame at y 51, list at 12, 16, header above.
    x, y = window[0], window[1]
    row = (x + 16, y + 51 + 16 + 22, x + 12 + 300, y + 51 + 16 + 40)

    def wrong_in(screen):
        return [] if odd_pixels(screen, row) >= 20 else ["the list shows no row"]
    SHOTS.mkdir(parents=True, exist_ok=True)
    screen, wrong = screenshot_until(SHOTS / f"{name}-screen.png", wrong_in, 10)
    assert screen is not None and not wrong, wrong
    screen.save_cut(SHOTS / f"{name}.png", *window)


@checks.case
def added_pair_arrives_in_my_folders():
    def inspect(window, root):
        computer = root / "computer" / "Reports"
        copy = root / "Personal Data" / "My Folders" / "Reports"
        result = run("diff", "-r", str(computer), str(copy), check=False)
        assert result.returncode == 0, result.stdout + result.stderr
        profile = ini(root / "Settings" / "My Folders" / "Reports.ini")
        assert profile[USER]["SyncRule"] == "2" and profile[USER]["Path"].endswith("\\computer\\Reports")
        assert profile["Settings"]["Checked"] == "1"
        area = ini(root / "Settings" / "MyFolders.ini")
        assert area["LastFolderSync"]["Time"] == profile["Settings"]["Time"]
        assert area["LastFolderSync"]["Date"] == profile["Settings"]["Date"]
        row_is_drawn(window, "folder_sync_page")
    scene("FolderSyncHost.AddSynchronizeRenameAndDelete", "page", inspect)


@checks.case
def compressed_pair_is_a_sound_archive():
    def inspect(window, root):
        computer = root / "computer" / "Reports"
        archive = root / "Personal Data" / "My Folders" / "Packed.zip"
        result = run("unzip", "-t", str(archive), check=False)
        assert result.returncode == 0, result.stdout
        for name in ("a.txt", "sub/b.txt"):
            unpacked = run("unzip", "-p", str(archive), name, text=False).stdout
            assert hashlib.md5(unpacked).hexdigest() == hashlib.md5((computer / name).read_bytes()).hexdigest(), name
        row_is_drawn(window, "folder_sync_zip")
    scene("FolderSyncHost.CompressedPairSynchronisesIntoItsArchive", "zip", inspect)


@checks.case
def encrypted_pair_archive_needs_the_password():
    def inspect(window, root):
        archive = root / "Personal Data" / "My Folders" / "Vault.zip"
        sealed = run("unzip", "-t", "-P", "wrong", str(archive), check=False)
        assert sealed.returncode != 0, sealed.stdout
        result = run("unzip", "-t", "-P", "s3cret pass", str(archive), check=False)
        assert result.returncode == 0, result.stdout
        for name, content in (("a.txt", b"alpha\n"), ("sub/b.txt", b"b" * 70000)):
            unpacked = run("unzip", "-p", "-P", "s3cret pass", str(archive), name, text=False).stdout
            assert hashlib.md5(unpacked).hexdigest() == hashlib.md5(content).hexdigest(), name
    scene("FolderSyncHost.EncryptedPairTogglesCompressionUnderThePassword", "vault", inspect)


@checks.case
def folder_pair_dialog_draws_its_pictures():
    def inspect(window, root):
        x, y = window[0], window[1]
        # Places in the dialog: the device and computer pictures, the three
        # direction buttons and the Desktop picture.
        parts = {"device picture": (326, 185, 141, 140), "computer picture": (47, 185, 141, 140),
                 "direction buttons": (221, 203, 74, 106), "desktop picture": (233, 114, 50, 50)}

        def wrong_in(screen):
            return [name for name, (px, py, w, h) in parts.items()
                    if odd_pixels(screen, (x + px, y + py, x + px + w, y + py + h)) < w * h // 10]
        SHOTS.mkdir(parents=True, exist_ok=True)
        screen, wrong = screenshot_until(SHOTS / "folder_pair_dialog-screen.png", wrong_in, 10)
        assert screen is not None and not wrong, wrong
        screen.save_cut(SHOTS / "folder_pair_dialog.png", *window)
    scene("FolderSyncHost.DesktopPairAndItsDialog", "dialog", inspect)


checks.run()
