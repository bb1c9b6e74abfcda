"""A compression toggle under the real progress dialog: a screenshot of the
dialog while the toggle works (build/screenshots/storage_toggle.png), then
the archive it made checked with unzip -t and, unpacked by unzip, compared
with the folder it replaced by diff -r."""
import pathlib
import shutil
import subprocess
import tempfile

from checks import BUILD, Checks, run, screenshot_until, wait_for_file, windows_path, wine_process
from dialog_shot import dialog_wrong

checks = Checks("storage_toggle_screens")
SHOTS = BUILD / "screenshots"


def make_tree(root):
    (root / "sub" / "deep").mkdir(parents=True)
    (root / "hollow").mkdir()
    (root / "a.txt").write_text("alpha\n")
    (root / "empty.bin").write_bytes(b"")
    (root / "sub" / "big.bin").write_bytes(bytes((i * 7919) % 251 for i in range(900000)))
    (root / "sub" / "deep" / "photo.jpg").write_bytes(bytes(range(256)) * 40)
    (root / "sub" / "\u00fcbung.txt").write_text("unicode name\n")


@checks.case
def toggle_dialog_on_screen_and_archive_matches_the_folder():
    work = pathlib.Path(tempfile.mkdtemp(prefix="zentavo-toggle-"))
    try:
        folder = work / "device" / "Reports"
        make_tree(folder)
        expected = work / "expected"
        shutil.copytree(folder, expected)
        proc = wine_process("storage_screen_tests.exe", "--gtest_filter=ToggleScreen.*",
                            env={"ZENTAVO_SCREEN_DIR": windows_path(work)}, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True)
        try:
            text = wait_for_file(work / "toggle.txt", proc, seconds=120, complete=lambda t: t.endswith("\n"))
            rect = list(map(int, text.split()[1:5]))
            SHOTS.mkdir(parents=True, exist_ok=True)
            screen, wrong = screenshot_until(work / "screen.png", lambda s: dialog_wrong(s, rect), 10)
            if screen is not None:
                screen.save_cut(SHOTS / "storage_toggle.png", *rect)
        finally:
            (work / "toggle.go").touch()
            output, _ = proc.communicate(timeout=300)
        assert not wrong, wrong
        assert proc.returncode == 0 and "[  PASSED  ] 1 test" in output, output
        archive = work / "device" / "Reports.zip"
        assert not folder.exists(), "the device folder goes once the archive holds it"
        assert "No errors detected" in run("unzip", "-t", archive).stdout
        out = work / "unzipped"
        run("unzip", "-q", archive, "-d", out)
        run("diff", "-r", expected, out)
    finally:
        shutil.rmtree(work, ignore_errors=True)


checks.run()
