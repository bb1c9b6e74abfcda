"""Outside checks of the core services: settings files read by Python's
configparser, file modes that Wine gives for device security, copied times
and modes seen by os.stat, and folder deletion next to Linux symlinks."""
import configparser
import os
import shutil

from checks import PREFIX, BUILD, Checks, wine

checks = Checks("core_services_checks")

EXPORT = "zcore-export"
HOST_ROOT = PREFIX / "drive_c" / EXPORT
DEVICE_ROOT = BUILD / "demo-device" / EXPORT
WORK = BUILD / "test-results" / "core-services"

# Every settings row: section, key and the file it lives in outside the U3
# variant ("host": Zentavo.ini in the application-data folder, "device":
# computerIndependent.ini on the device).
SETTINGS = {0: ("Eula", "acceptedInVersions", "host"), 4: ("Settings", "lang", "host")}
for row, key in zip(range(5, 13), ["encryptionHint", "encryptionPassword", "encryptionFileExtension",
                                   "show minimization warning", "show olk compatibility warning",
                                   "show olk password warning", "encryption", "deviceUID"]):
    SETTINGS[row] = ("Settings", key, "device")
for row, key in zip(range(15, 28), ["SyncMsOlk", "SyncMyDocuments", "SyncFolders", "SyncAllPeriodically",
                                    "SyncAllEveryMinutes", "SyncAllEveryHours", "SyncAllEveryDays",
                                    "SyncAllEveryWeeks", "SyncAllEveryMonths", "SyncAllStartDateTime",
                                    "SyncOfflineTriggeringWarning", "SyncAllLastTrigger",
                                    "SigilboxCurrentState"]):
    SETTINGS[row] = ("Sync all", key, "device")
SETTINGS[28] = ("Sigilbox", "SigilboxUserOption", "host")
SETTINGS[29] = ("Sigilbox", "LostAndFoundClassic", "device")
SETTINGS[30] = ("LostAndFound", "WinMailRestoreState", "device")
SETTINGS[31] = ("WinMail", "DeskboltCurrentState", "host")
for row, key in zip(range(32, 51), ["DeskboltDuration", "DeskboltVid", "DeskboltPid", "DeskboltSn",
                                    "DeskboltHint", "DeskboltFontHeight", "DeskboltFontWidth",
                                    "DeskboltFontEscapement", "DeskboltFontOrientation", "DeskboltFontWeight",
                                    "DeskboltFontItalic", "DeskboltFontUnderline", "DeskboltFontStrikeout",
                                    "DeskboltFontCharSet", "DeskboltFontOutPrecision",
                                    "DeskboltFontClipPrecision", "DeskboltFontQuality",
                                    "DeskboltFontPitchAndFamily", "DeskboltFontFaceName"]):
    SETTINGS[row] = ("Deskbolt", key, "host")
SETTINGS[52] = ("Settings", "encryptionAreas", "device")


def winpath(path):
    return "Z:" + str(path).replace("/", "\\")


def run_test(name, **env):
    saved = dict(os.environ)
    os.environ.update(env)
    try:
        result = wine("core_tests.exe", f"--gtest_filter={name}", check=False)
    finally:
        os.environ.clear()
        os.environ.update(saved)
    assert result.returncode == 0 and "[  PASSED  ] 1 test" in result.stdout, result.stdout + result.stderr


def read_ini(path):
    data = path.read_bytes()
    text = data.decode("utf-16") if data[:2] in (b"\xff\xfe", b"\xfe\xff") else data.decode("utf-8-sig")
    parser = configparser.ConfigParser(strict=True, interpolation=None)
    parser.optionxform = str   # keys keep their case
    parser.read_string(text)
    return parser


def clean_exports():
    shutil.rmtree(HOST_ROOT, ignore_errors=True)
    shutil.rmtree(DEVICE_ROOT, ignore_errors=True)


@checks.case
def settings_rows_land_in_their_section_and_file():
    clean_exports()
    run_test("AppConfiguration.WritesEveryRow", ZENTAVO_CORE_EXPORT=EXPORT)
    files = {"host": read_ini(HOST_ROOT / "Vrokmar" / "Zentavo" / "Zentavo.ini"),
             "device": read_ini(DEVICE_ROOT / "ZentavoSettings" / "computerIndependent.ini")}
    expected_keys = {name: 0 for name in files}
    for row, (section, key, where) in SETTINGS.items():
        assert files[where].get(section, key) == f"row-{row}", (row, section, key)
        expected_keys[where] += 1
    face = dict(files["host"].items("Deskbolt"))
    assert face.get("DeskboltFontFaceName") == "row-50"
    extra = [k for k, v in face.items() if v == "row-51"]
    assert len(extra) == 1 and extra[0] not in [SETTINGS[r][1] for r in range(32, 51)], extra
    expected_keys["host"] += 1
    for name, parser in files.items():
        count = sum(len(parser.items(s)) for s in parser.sections())
        assert count == expected_keys[name], (name, count, expected_keys[name])
    clean_exports()


@checks.case
def device_files_get_full_access_host_files_keep_default():
    clean_exports()
    run_test("DeviceSecurity.CreatedFilesOnDeviceAndHost", ZENTAVO_CORE_EXPORT=EXPORT)
    # Wine turns a NULL DACL into mode 777 for files (it keeps no mode for folders).
    for path in [DEVICE_ROOT / "Security" / "my.ini", DEVICE_ROOT / "Security" / "copy.ini"]:
        assert os.stat(path).st_mode & 0o002, f"{path} is not writable by everyone: {oct(os.stat(path).st_mode)}"
    for path in [HOST_ROOT / "Security" / "my.ini", HOST_ROOT / "Security" / "copy.ini"]:
        assert not os.stat(path).st_mode & 0o002, f"{path} got device security: {oct(os.stat(path).st_mode)}"
    clean_exports()


@checks.case
def copies_keep_even_second_times_and_read_only():
    folder = WORK / "copy"
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    src = folder / "source.bin"
    src.write_bytes(b"z" * 700000)
    atime_ns = 1200000001 * 10**9 + 500 * 10**6
    mtime_ns = 1300000003 * 10**9 + 250 * 10**6
    os.utime(src, ns=(atime_ns, mtime_ns))
    os.chmod(src, 0o444)
    dst = folder / "target.bin"
    run_test("FileUtils.CopyNamedByCheckScript", ZENTAVO_CORE_COPY_SRC=winpath(src), ZENTAVO_CORE_COPY_DST=winpath(dst))
    first = os.stat(dst)
    assert first.st_mtime_ns == 1300000002 * 10**9, first.st_mtime_ns
    assert first.st_atime_ns == 1200000000 * 10**9, first.st_atime_ns
    assert first.st_size == 700000
    for path in [dst, folder / "target.bin.progress"]:
        info = os.stat(path)
        assert info.st_mtime_ns == 1300000002 * 10**9, (path, info.st_mtime_ns)
        assert not info.st_mode & 0o222, f"{path} lost its read-only attribute: {oct(info.st_mode)}"
        assert path.read_bytes() == src.read_bytes()
    os.chmod(src, 0o644)
    shutil.rmtree(folder, ignore_errors=True)


@checks.case
def folder_delete_never_follows_symlinks():
    folder = WORK / "delete"
    shutil.rmtree(folder, ignore_errors=True)
    (folder / "tree" / "sub").mkdir(parents=True)
    (folder / "tree" / "sub" / "file.txt").write_text("x")
    (folder / "outside").mkdir()
    (folder / "outside" / "keep.txt").write_text("keep")
    (folder / "tree" / "link").symlink_to("../outside", target_is_directory=True)
    (folder / "tree" / "sub" / "deep-link").symlink_to(folder / "outside", target_is_directory=True)
    run_test("FileUtils.DeleteNamedByCheckScript", ZENTAVO_CORE_DELETE=winpath(folder / "tree") + "\\\\")
    assert (folder / "outside" / "keep.txt").read_text() == "keep"
    assert sorted(p.name for p in (folder / "outside").iterdir()) == ["keep.txt"]
    # Everything but the links is gone; Wine cannot remove a link to a folder,
    # so the links and the folders that hold them may remain.
    left = sorted(str(p.relative_to(folder / "tree")) for p in (folder / "tree").rglob("*"))
    assert set(left) <= {"link", "sub", "sub/deep-link"}, left
    assert not (folder / "tree" / "sub" / "file.txt").exists()
    shutil.rmtree(folder, ignore_errors=True)


REG = PREFIX / "drive_c" / "windows" / "system32" / "reg.exe"   # Wine's own reg
SHELL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders"


def shell_folders():
    out = wine(REG, "query", SHELL_KEY, check=False).stdout
    values = {}
    for line in out.splitlines():
        parts = line.strip().split(None, 2)
        if len(parts) >= 2 and parts[1].startswith("REG_"):
            values[parts[0]] = (parts[1], parts[2] if len(parts) > 2 else "")
    return values


@checks.case
def shell_folder_round_trip_invents_no_values():
    before = shell_folders()
    assert "Favorites" in before, before
    wine(REG, "delete", SHELL_KEY, "/v", "History", "/f", check=False)
    try:
        missing = shell_folders()
        assert "History" not in missing
        run_test("ShellFolders.PrivacyRoundTripLeavesTheKeyAsItWas")
        after = shell_folders()
        assert "History" not in after, after
        assert after == missing, (missing, after)
    finally:
        if "History" in before:
            kind, value = before["History"]
            wine(REG, "add", SHELL_KEY, "/v", "History", "/t", kind, "/d", value, "/f")


checks.run()
