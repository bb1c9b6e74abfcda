"""Zentavo.exe started from a device drive, its agreement record and
screenshots of the agreement dialog and the about page."""
import configparser
import contextlib
import hashlib
import os
import pathlib
import re
import shutil
import tempfile
import time
import zipfile

import subprocess

import checks as checkslib
from checks import PREFIX, ini_text, BIN, BUILD, ROOT, Checks, described_tree, run, screenshot_gallery, stick, wait_until, wine

checks = Checks("app_checks")
# These checks are about other steps of the start: no launcher options dialog.
checkslib.skip_launcher_options()
PAYLOAD = BUILD / "resources" / "app" / "payload.zip"
SHOTS = BUILD / "screenshots"


def user_folder():
    users = [p for p in (PREFIX / "drive_c" / "users").iterdir() if p.name != "Public"]
    assert len(users) == 1, users
    return users[0]


def host_folder():
    return user_folder() / "Temp" / "Zentavo"


def settings_file():
    return user_folder() / "AppData" / "Roaming" / "Vrokmar" / "Zentavo" / "Zentavo.ini"


@contextlib.contextmanager
def kept_settings():
    path = settings_file()
    before = path.read_bytes() if path.exists() else None
    try:
        yield path
    finally:
        if before is None:
            path.unlink(missing_ok=True)
        else:
            path.write_bytes(before)


def write_agreement_record(path, record):
    config = configparser.ConfigParser()
    config.optionxform = str
    config["Eula"] = {"acceptedInVersions": record}
    path.parent.mkdir(parents=True, exist_ok=True)
    with open(path, "w", newline="\r\n") as f:
        config.write(f, space_around_delimiters=False)


def read_agreement_record(path):
    config = configparser.ConfigParser()
    if pathlib.Path(path).exists():
        config.read_string(ini_text(path))
    return config.get("Eula", "acceptedInVersions", fallback=None)


def md5(path):
    return hashlib.md5(pathlib.Path(path).read_bytes()).hexdigest()


@contextlib.contextmanager
def device_drive(letter):
    """A folder with the program and a Lost And Found text, mapped as drive letter."""
    with tempfile.TemporaryDirectory() as device:
        device = pathlib.Path(device)
        shutil.copy2(BIN / "Zentavo.exe", device / "Zentavo.exe")
        (device / "Lost And Found.txt").write_text("If found, please call 555-0100.\r\n")
        link = PREFIX / "dosdevices" / f"{letter}:"
        link.unlink(missing_ok=True)
        link.symlink_to(device)
        try:
            yield device
        finally:
            link.unlink(missing_ok=True)


def wine_command(*args, env=None):
    """Runs a Windows command line (a drive path or a program of Wine) under
    the project's prefix; the CompletedProcess."""
    return subprocess.run([str(ROOT / "scripts" / "wine-run.sh"), *args], capture_output=True, text=True,
                          timeout=300, env=dict(os.environ, ZENTAVO_BUILD=str(BUILD), **(env or {})))


def host_copies(letter):
    """Ids of the relaunched copies of this prefix (their command line is "-l<letter>")."""
    found = []
    for proc in pathlib.Path("/proc").glob("[0-9]*"):
        try:
            line = (proc / "cmdline").read_bytes().replace(b"\0", b" ").strip()
            environment = (proc / "environ").read_bytes()
        except OSError:
            continue
        if line == f"-l{letter}".encode() and f"WINEPREFIX={PREFIX}".encode() in environment:
            found.append(int(proc.name))
    return found


@contextlib.contextmanager
def host_copy_ends(letter):
    """Waits for the relaunched copy to end; one left behind by a failure is stopped."""
    try:
        yield
    finally:
        if not wait_until(lambda: not host_copies(letter), 60):
            for pid in host_copies(letter):
                os.kill(pid, 9)




@checks.case
def start_from_device_unpacks_copies_and_relaunches_with_its_letter():
    host = host_folder()
    shutil.rmtree(host, ignore_errors=True)
    with kept_settings() as settings, device_drive("r") as device, host_copy_ends("R"), \
            described_tree(stick("ZAPP01", "R")) as (tree, _), tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        write_agreement_record(settings, "3.0.3.0")
        # Windows has the RunOnce key; a fresh Wine prefix may lack it.
        wine_command("reg", "add", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", "/f")
        result = wine_command("R:\\Zentavo.exe", env={"WINEDEBUG": "+process"})
        assert result.returncode == 0, result.returncode
        # The host copy runs 3 s before its clean-up: keep what the device's
        # process left in the host working folder.
        snapshot = tmp / "host"
        shutil.copytree(host, snapshot)
        started = re.findall(r'CreateProcessInternalW app L"([^"]*Zentavo\.exe)" cmdline L"([^"]*)"', result.stdout + result.stderr)
        started = [(app.replace("\\\\", "\\"), line) for app, line in started]
        assert any(app.endswith("\\Temp\\Zentavo\\Zentavo.exe") and line == "-lR" for app, line in started), started

        assert md5(snapshot / "Zentavo.exe") == md5(device / "Zentavo.exe")
        assert (snapshot / "Lost And Found.txt").read_bytes() == (device / "Lost And Found.txt").read_bytes()
        assert (device / "Lost And Found.txt").exists(), "the device keeps its Lost And Found text"
        assert (snapshot / "dependencies.zip").read_bytes() == PAYLOAD.read_bytes()
        assert (snapshot / "Temp").is_dir()
        process = configparser.ConfigParser()
        process.read_string(ini_text(snapshot / "process.ini"))
        assert process.get("process", "needsCleanup") == "1" and process.getint("process", "pid") > 0

        unpacked = tmp / "unzip"
        run("unzip", "-q", PAYLOAD, "-d", unpacked)
        members = tmp / "members"
        members.mkdir()
        for name in os.listdir(unpacked):
            if (unpacked / name).is_dir():
                shutil.copytree(snapshot / name, members / name)
            else:
                shutil.copy2(snapshot / name, members / name)
        run("diff", "-r", unpacked, members)
        assert (snapshot / "Deskbolt.dll").is_file() and (snapshot / "Desk-bolt pictures" / "01.jpg").is_file()

        # The copy on the host runs the main window until the stick is
        # pulled; then it ends and cleans up: only its own running program
        # file stays behind, for the RunOnce value to remove at the next
        # logon (by the folder's quoted path).
        runonce_set = lambda: "Zentavo cleanup" in wine_command(
            "reg", "query", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce").stdout
        assert wait_until(runonce_set, 60), "the host copy did not reach its main window"
        wine("hostsim_device.exe", "unplug", "Z:" + str(tree).replace("/", "\\"), "ZAPP01")
        assert wait_until(lambda: not (host / "process.ini").exists(), 60), "no clean-up"
        assert not (host / "dependencies.zip").exists() and not (host / "Temp").exists()
        assert (device / "Lost And Found.txt").exists()
        assert wait_until(lambda: not host_copies("R"), 60), "the host copy did not end"
        assert not (host / "Deskbolt.dll").exists(), "the lock library was not unloaded and deleted"
        runonce = wine_command("reg", "query", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce")
        line = next((l for l in runonce.stdout.splitlines() if "Zentavo cleanup" in l), "")
        if (host / "Zentavo.exe").exists():
            assert line.rstrip().endswith('\\Temp\\Zentavo"') and "rd /s /q" in line, line
        else:
            assert not line, line
        if line:
            wine_command("reg", "delete", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce", "/v",
                         "Zentavo cleanup", "/f")


@checks.case
def payload_carries_the_lock_library_and_its_default_pictures():
    with zipfile.ZipFile(PAYLOAD) as payload:
        assert payload.testzip() is None
        assert payload.read("Deskbolt.dll") == (BIN / "Deskbolt.dll").read_bytes()
        pictures = sorted(n for n in payload.namelist() if n.startswith("Desk-bolt pictures/"))
        assert pictures == ["Desk-bolt pictures/%02d.jpg" % n for n in range(1, 11)], pictures
        decoded = []
        for name in pictures:
            # netpbm's decoder reads them: 640 x 480, more than one colour.
            result = subprocess.run(["jpegtopnm"], input=payload.read(name), capture_output=True, check=True)
            header, pixels = result.stdout.split(b"\n", 3)[:3], result.stdout.split(b"\n", 3)[3]
            assert header == [b"P6", b"640 480", b"255"], (name, header)
            assert len(pixels) == 640 * 480 * 3 and len(set(pixels[i:i + 3] for i in range(0, len(pixels), 3 * 97))) > 3, name
            decoded.append(pixels)
        assert len(set(decoded)) == len(decoded), "every picture is its own"


@checks.case
def accepting_adds_this_version_to_the_record():
    with kept_settings() as settings:
        for before, after in (("3.0.2.0", "3.0.2.0;3.0.3.0"), ("", "3.0.3.0")):
            write_agreement_record(settings, before)
            wine("app_tests.exe", "--gtest_also_run_disabled_tests",
                 "--gtest_filter=ProgramRun.DISABLED_AcceptTheAgreement")
            assert read_agreement_record(settings) == after, (before, read_agreement_record(settings))


def near(colour, expected, tolerance=24):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, expected))


def gallery_probe(wanted):
    def probe(screen, lines):
        points = {name: (int(x), int(y)) for name, x, y in (line.split() for line in lines[1:])}
        wrong = []
        for name, test in wanted.items():
            colour = screen.pixel(*points[name])
            if not test(colour):
                wrong.append(f"{name} at {points[name]} is {colour}")
        return wrong
    return probe


def show_page(page, out, wanted):
    os.environ["ZENTAVO_GALLERY_PAGE"] = page
    try:
        _, wrong = screenshot_gallery("app_gallery.exe", out, gallery_probe(wanted), 8)
    finally:
        del os.environ["ZENTAVO_GALLERY_PAGE"]
    assert not wrong, wrong


@checks.case
def agreement_dialog_screenshot():
    show_page("eula", SHOTS / "agreement.png", {
        "text": lambda c: near(c, (255, 255, 255)),
        "accept": lambda c: not near(c, (255, 255, 255), 8) and not near(c, (0, 0, 0), 40),
    })


@checks.case
def about_page_screenshot():
    show_page("about", SHOTS / "about.png", {
        "header": lambda c: c[2] > c[0] + 30,
        "button": lambda c: not near(c, (0, 0, 0), 40),
        "text": lambda c: near(c, (255, 255, 255)),
    })


checks.run()
