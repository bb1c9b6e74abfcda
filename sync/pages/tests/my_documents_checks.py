"""The My Documents page against outside tools, on the scenes of
sync_pages_tests. The fixture My Documents holds a Linux symlink "Outside"
to a folder beside it: it gets no row and its files stay as they were
(md5sum). After Music (ticked, Rock not) was synchronised towards the
device, Music's own files are equal on the device (md5sum), Rock and the
shortcut are absent, the hidden folder that was ticked and unticked is
still hidden (Wine's attrib) and the area file reads back through
configparser. A compressed area is a sound archive (zipfile). Screenshots of
both views stay in build/screenshots/my_documents_computer.png,
my_documents_device.png and my_documents_archive.png."""
import configparser
import pathlib
import re
import shutil
import subprocess
import tempfile
import zipfile

from checks import (BUILD, Checks, face_shown, ini_text, odd_pixels, run, screenshot_until, wait_for_file, windows_path,
                    wine_command, wine_process)

checks = Checks("my_documents_checks")
SHOTS = BUILD / "screenshots"
USER = "S-1-5-21-mydocs"


def ini(path):
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read_string(ini_text(path))
    return parser


def md5(path):
    return run("md5sum", str(path)).stdout.split()[0]


# The direction buttons on the page (left, top) and the skin's faces of each:
# normal, hover, pressed, checked.
DIRECTIONS = {(114, 262): (201, 202, 200, 501), (219, 262): (204, 205, 206, 499), (326, 262): (207, 208, 203, 500)}


def tree_is_drawn(window, name):
    """The tree's rows (page at y 51, tree at 81, 16) are drawn, and the
    direction buttons show their arrow faces with no caption over them."""
    x, y = window[0], window[1]
    rows = (x + 90, y + 51 + 16 + 22, x + 81 + 400, y + 51 + 16 + 80)

    def wrong_in(screen):
        wrong = [] if odd_pixels(screen, rows) >= 40 else ["the tree shows no row"]
        return wrong + [f"the direction button at {left},{top} is not its arrow face alone"
                        for (left, top), faces in DIRECTIONS.items()
                        if not face_shown(screen, (x + left, y + 51 + top, x + left + 74, y + 51 + top + 31), faces)]
    SHOTS.mkdir(parents=True, exist_ok=True)
    screen, wrong = screenshot_until(SHOTS / f"{name}-screen.png", wrong_in, 10)
    assert screen is not None and not wrong, wrong
    screen.save_cut(SHOTS / f"{name}.png", *window)


def scene(test, inspections, prepare=None):
    """Runs one test of sync_pages_tests on a fixture folder of ours and
    hands each handshake's window, root and rows to its inspection."""
    work = pathlib.Path(tempfile.mkdtemp(prefix="zentavo-mydocs-"))
    if prepare:
        prepare(work)
    ready = work / "shot"
    proc = wine_process("sync_pages_tests.exe", f"--gtest_filter={test}",
                        env={"ZENTAVO_MYDOCS_SHOT": windows_path(ready), "ZENTAVO_MYDOCS_ROOT": windows_path(work)},
                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    try:
        for name, inspect in inspections:
            handshake = pathlib.Path(f"{ready}.{name}")
            try:
                text = wait_for_file(handshake, proc, seconds=120, complete=lambda t: t.endswith("end\n"))
                lines = {l.split(" ", 1)[0]: l.split(" ", 1)[1] if " " in l else "" for l in text.splitlines()[:-1]}
                window = list(map(int, lines["window"].split()))
                rows = dict(r.split("=", 1) for r in lines["rows"].split("|") if r)
                inspect(window, work, rows)
            finally:
                pathlib.Path(f"{handshake}.done").write_text("done")
    finally:
        output, _ = proc.communicate(timeout=300)
    assert proc.returncode == 0 and "[  PASSED  ] 1 test" in output, output
    return work


def attrib_letters(path):
    """The attribute letters Wine's attrib shows for a path."""
    result = wine_command("cmd", "/c", "attrib", windows_path(path))
    line = next(l for l in result.stdout.splitlines() if l.strip())
    return line[:line.index("Z:")].replace(" ", "")


@checks.case
def ticked_music_reaches_the_device_and_links_stay_out():
    outside_files = {}

    def prepare(work):
        outside = work / "outside"
        outside.mkdir()
        (outside / "keep.txt").write_bytes(b"outside the documents\n")
        documents = work / "computer" / "My Documents"
        documents.mkdir(parents=True)
        (documents / "Outside").symlink_to(outside, target_is_directory=True)
        outside_files["keep.txt"] = md5(outside / "keep.txt")

    def after_run(window, root, rows):
        computer = root / "computer" / "My Documents"
        device = root / "device" / "Personal Data" / "My Documents"
        for name in ("a.txt", "b.bin"):
            assert md5(device / "Music" / name) == md5(computer / "Music" / name), name
        assert not (device / "Music" / "Rock").exists(), "the unticked subfolder was copied"
        assert not (device / "Music" / "player.lnk").exists(), "the shortcut was copied"
        assert not (device / "Outside").exists(), "the link's folder was copied"
        assert "\\Outside" not in rows, rows
        assert rows.get("\\Music") == "0.3" and "\\Music\\Rock" in rows, rows
        assert "H" in attrib_letters(computer / "Secret"), "ticking took the hidden folder's look"
        area = ini(root / "device" / "Settings" / "My Documents" / "My Documents.ini")
        assert area[USER]["SyncRule"] == "2", dict(area[USER])
        assert area["Settings"]["Checked"] == "1"
        assert re.fullmatch(r"\d\d-[A-Z][a-z]{2}-\d{4}", area["Settings"]["Date"]), area["Settings"]["Date"]
        assert re.fullmatch(r"\d\d:\d\d:\d\d", area["Settings"]["Time"]), area["Settings"]["Time"]
        tree_is_drawn(window, "my_documents_computer")

    def device_view(window, root, rows):
        assert set(rows) == {"", "\\Music"}, rows
        tree_is_drawn(window, "my_documents_device")

    work = scene("MyDocumentsHost.TreeTicksSynchronizeViewsAndDelete",
                 [("computer", after_run), ("device", device_view)], prepare)
    assert md5(work / "outside" / "keep.txt") == outside_files["keep.txt"]
    assert sorted(p.name for p in (work / "outside").iterdir()) == ["keep.txt"]
    shutil.rmtree(work)


@checks.case
def compressed_area_is_a_sound_archive():
    def inspect(window, root, rows):
        archive = root / "device" / "Personal Data" / "My Documents.zip"
        with zipfile.ZipFile(archive) as z:
            assert z.testzip() is None
            assert z.read("Letters/l.txt") == b"dear\n", z.namelist()
        assert not (root / "device" / "Personal Data" / "My Documents").exists()
        assert "\\Letters" in rows, rows
        tree_is_drawn(window, "my_documents_archive")
    shutil.rmtree(scene("MyDocumentsHost.ArchiveFoundAtLoadTicksCompressionWithoutConverting",
                        [("archive", inspect)]))


checks.run()
