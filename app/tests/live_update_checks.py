"""Live update against an update source served by Python's http.server on
127.0.0.1: a throwaway CA and signing certificates made with openssl, the
programs signed with osslsigncode (whose verify must agree with our check),
the dialog driven through app_tests (LiveUpdateRun.DISABLED_Drive, which
answers the boxes and reports what happened) and, at the end, the real
program on E: from the About page to the new program started from E:."""
import contextlib
import functools
import hashlib
import http.server
import os
import pathlib
import shutil
import socket
import struct
import subprocess
import tempfile
import threading
import time

import checks as checkslib
from checks import (BIN, BUILD, PREFIX, ROOT, Checks, described_tree, ini_text, prefix_processes, run, shown_windows,
                    stick, wait_until, wine, wine_command, windows_path)

checks = Checks("live_update_checks")
# These checks are about other steps of the start: no launcher options dialog.
checkslib.skip_launcher_options()
WORK = pathlib.Path(tempfile.mkdtemp(prefix="zentavo-liveupdate-"))
SERVED = WORK / "served" / "QvX-Zentavo-FD3"
HOST = WORK / "host"
SOURCE_KEY = "HKCU\\Software\\Vrokmar\\Zentavo"
RUNONCE_KEY = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce"
OWN = 0x03000300

LATEST = "You have the latest version"
NO_INFORMATION = "Cannot find the live update information"
QUESTION = "There is a new version available. Do you want to install it?"
INSTALLING = "Download completed successfully! Installing new Files.\\nThis will restart the application."
FAILED = "Upgrade failed"


def md5(path):
    return hashlib.md5(pathlib.Path(path).read_bytes()).hexdigest()


VERDICTS = ("accepted", "not-trusted", "other-publisher", "own-unsigned", "cannot-check")


def verdict(name, running):
    """UpdateCertTool's verdict on a file against the running program."""
    out = wine("UpdateCertTool.exe", "check", windows_path(name), windows_path(running), check=False).stdout
    return next((line.strip() for line in out.splitlines() if line.strip() in VERDICTS), out)


def version_file(magic, version, extra):
    return struct.pack("<4sII", magic, version, extra)


# --- certificates and signed programs

EXTENSIONS = """[ca]
basicConstraints=critical,CA:TRUE
keyUsage=critical,keyCertSign,cRLSign
subjectKeyIdentifier=hash
[signer]
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=codeSigning
subjectKeyIdentifier=hash
authorityKeyIdentifier=keyid
"""


@functools.cache
def pki():
    """Two throwaway CAs, both trusted in this prefix's Root store, each with
    a code-signing certificate: "signer" (ours) and "stranger" (another
    publisher). Returns the folder with the signed programs."""
    keys = WORK / "pki"
    keys.mkdir()
    (keys / "ext.cnf").write_text(EXTENSIONS)
    for ca, signer in (("ca", "signer"), ("other", "stranger")):
        run("openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", keys / f"{ca}.key",
            "-out", keys / f"{ca}.pem", "-days", "30", "-subj", f"/CN=Zentavo test {ca} CA",
            "-config", keys / "ext.cnf", "-extensions", "ca")
        run("openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", keys / f"{signer}.key",
            "-out", keys / f"{signer}.csr", "-subj", f"/O=Zentavo test/CN={signer}")
        run("openssl", "x509", "-req", "-in", keys / f"{signer}.csr", "-CA", keys / f"{ca}.pem",
            "-CAkey", keys / f"{ca}.key", "-CAcreateserial", "-out", keys / f"{signer}.pem", "-days", "20",
            "-extfile", keys / "ext.cnf", "-extensions", "signer")
        run("openssl", "x509", "-in", keys / f"{ca}.pem", "-outform", "DER", "-out", keys / f"{ca}.der")
        wine("UpdateCertTool.exe", "trust", windows_path(keys / f"{ca}.der"))
    (keys / "roots.pem").write_text((keys / "ca.pem").read_text() + (keys / "other.pem").read_text())

    files = WORK / "programs"
    files.mkdir()

    def sign(source, signer, out):
        run("osslsigncode", "sign", "-certs", keys / f"{signer}.pem", "-key", keys / f"{signer}.key",
            "-in", source, "-out", files / out)

    sign(BIN / "Zentavo.exe", "signer", "Zentavo-signed.exe")
    sign(BIN / "UpdateFixture.exe", "signer", "fixture-signed.exe")
    sign(BIN / "UpdateFixture.exe", "stranger", "fixture-stranger.exe")
    shutil.copy(BIN / "UpdateFixture.exe", files / "fixture-unsigned.exe")
    shutil.copy(BIN / "Zentavo.exe", files / "Zentavo-unsigned.exe")
    # One byte of the code changed after signing.
    tampered = bytearray((files / "fixture-signed.exe").read_bytes())
    tampered[0x600] ^= 0xFF
    (files / "fixture-tampered.exe").write_bytes(bytes(tampered))
    # 40 MB that is no program at all.
    (files / "large.exe").write_bytes(os.urandom(40 << 20))
    return files


def programs():
    return pki()


# --- the update source

class Source(http.server.SimpleHTTPRequestHandler):
    requested = []

    def log_message(self, *args):
        pass

    def do_GET(self):
        Source.requested.append(self.path)
        super().do_GET()

    def copyfile(self, source, outputfile):
        # In paced blocks, as a distant server sends: a download on this
        # machine would otherwise come whole between two progress reports.
        while block := source.read(1 << 20):
            outputfile.write(block)
            outputfile.flush()
            time.sleep(0.05)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@functools.cache
def server():
    SERVED.mkdir(parents=True, exist_ok=True)
    httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0),
                                            functools.partial(Source, directory=str(SERVED.parent)))
    threading.Thread(target=httpd.serve_forever, daemon=True).start()
    return httpd.server_address[1]


def set_source(address):
    wine_command("reg", "add", SOURCE_KEY, "/v", "LiveUpdateSource", "/t", "REG_SZ", "/d", address, "/f")


def serve(version=None, program=None):
    shutil.rmtree(SERVED, ignore_errors=True)
    SERVED.mkdir(parents=True)
    if version is not None:
        (SERVED / "Zentavo.ver").write_bytes(version)
    if program is not None:
        shutil.copy(program, SERVED / "Zentavo.exe")
    Source.requested = []
    set_source(f"http://127.0.0.1:{server()}/{SERVED.name}/")


@contextlib.contextmanager
def stick_on_e(old_program):
    """E: mapped to a folder of its own that holds the old program."""
    with described_tree(stick("ZLIVE01", "E"), mapped="E") as (_, folders):
        shutil.copy(old_program, folders["E"] / "Zentavo.exe")
        yield folders["E"]


def drive(device, answer="yes", main="1", free=None, running=None, flags=None, logout="ok"):
    """Runs the dialog once; its report as a list of lines."""
    shutil.rmtree(HOST, ignore_errors=True)
    HOST.mkdir()
    report = WORK / "report.txt"
    report.unlink(missing_ok=True)
    settings = {
        "LIVEUPDATE_REPORT": windows_path(report), "LIVEUPDATE_HOST": windows_path(HOST), "LIVEUPDATE_DRIVE": "E",
        "LIVEUPDATE_ANSWER": answer, "LIVEUPDATE_MAIN": main, "LIVEUPDATE_LOGOUT": logout,
        "LIVEUPDATE_RUNNING": windows_path(running or programs() / "Zentavo-signed.exe"),
    }
    if free is not None:
        settings["LIVEUPDATE_FREE"] = str(free)
    if flags is not None:
        settings["LIVEUPDATE_FLAGS"] = str(flags)
    os.environ.update(settings)
    try:
        wine("app_tests.exe", "--gtest_also_run_disabled_tests", "--gtest_filter=LiveUpdateRun.DISABLED_Drive")
    finally:
        for name in settings:
            os.environ.pop(name, None)
    return report.read_text(encoding="utf-8").splitlines()


def boxes(report):
    return [line[4:] for line in report if line.startswith("box ")]


def leftovers(device):
    return sorted(p.name for p in device.iterdir() if p.name not in ("Zentavo.exe", "ZentavoSettings"))


@checks.case
def osslsigncode_verify_agrees_with_our_check():
    files = programs()
    keys = WORK / "pki"
    own = files / "Zentavo-signed.exe"
    seen = {}
    for name in ("Zentavo-signed.exe", "fixture-signed.exe", "fixture-stranger.exe", "fixture-unsigned.exe",
                 "fixture-tampered.exe", "Zentavo-unsigned.exe"):
        verify = run("osslsigncode", "verify", "-CAfile", keys / "roots.pem", "-in", files / name, check=False)
        trusted = verify.returncode == 0
        ours = verdict(files / name, own)
        seen[name] = (trusted, ours)
        assert (ours in ("accepted", "other-publisher")) == trusted, (name, ours, verify.stdout + verify.stderr)
        ours_signer = trusted and "Subject: /O=Zentavo test/CN=signer" in verify.stdout
        assert (ours == "accepted") == ours_signer, (name, ours, verify.stdout)
    assert seen["fixture-signed.exe"] == (True, "accepted"), seen
    assert seen["fixture-stranger.exe"] == (True, "other-publisher"), seen
    assert seen["fixture-tampered.exe"] == (False, "not-trusted"), seen
    # A running program without a signature accepts nothing.
    ours = verdict(files / "fixture-signed.exe", files / "Zentavo-unsigned.exe")
    assert ours == "own-unsigned", ours


@checks.case
def version_files_decide_whether_to_ask():
    rows = [
        (version_file(b"VER.", OWN, 0), LATEST),
        (version_file(b"VER.", OWN, 1), QUESTION),
        (version_file(b"VER.", OWN + 0x100, 0), QUESTION),
        (version_file(b"VER.", OWN - 0x100, 7), LATEST),
        (version_file(b"VER.", 0x04000000, 0)[:11], LATEST),
        (version_file(b"VER,", 0x04000000, 0), LATEST),
    ]
    with stick_on_e(programs() / "Zentavo-signed.exe") as device:
        before = md5(device / "Zentavo.exe")
        for data, shown in rows:
            serve(data, programs() / "fixture-signed.exe")
            report = drive(device, answer="no")
            assert boxes(report) == [shown], (data, report)
            assert report[-1] == "result 2", (data, report)
            # Nothing but the version file was fetched; it is gone again.
            assert Source.requested == [f"/{SERVED.name}/Zentavo.ver"], (data, Source.requested)
            assert sorted(os.listdir(HOST / "Liveupdate")) == [], (data, os.listdir(HOST / "Liveupdate"))
            assert not any(line.startswith(("before-update", "end-for-update")) for line in report), report
        assert md5(device / "Zentavo.exe") == before


@checks.case
def unreachable_source_shows_195():
    with stick_on_e(programs() / "Zentavo-signed.exe") as device:
        set_source(f"http://127.0.0.1:{free_port()}/QvX-Zentavo-FD3/")
        report = drive(device)
        assert boxes(report) == [NO_INFORMATION] and report[-1] == "result 2", report


@checks.case
def main_window_answering_0_downloads_nothing_and_keeps_running():
    with stick_on_e(programs() / "Zentavo-signed.exe") as device:
        before = md5(device / "Zentavo.exe")
        serve(version_file(b"VER.", OWN, 1), programs() / "fixture-signed.exe")
        report = drive(device, main="0")
        assert boxes(report) == [QUESTION], report
        assert report[-3:] == ["before-update -> 0", "end-for-update 0", "result 2"], report
        assert Source.requested == [f"/{SERVED.name}/Zentavo.ver"], Source.requested
        assert md5(device / "Zentavo.exe") == before and leftovers(device) == []


@checks.case
def device_that_cannot_log_out_keeps_its_program():
    with stick_on_e(programs() / "Zentavo-signed.exe") as device:
        before = md5(device / "Zentavo.exe")
        serve(version_file(b"VER.", OWN, 1), programs() / "fixture-signed.exe")
        report = drive(device, flags=3, logout="fail")
        assert boxes(report) == [QUESTION, "Failed to prepare device for upgrade."], report
        assert report[-3:] == ["end-for-update 0", "adapter Logout", "result 2"], report
        assert Source.requested == [f"/{SERVED.name}/Zentavo.ver"], Source.requested
        assert md5(device / "Zentavo.exe") == before and leftovers(device) == []


@checks.case
def signed_update_replaces_the_program_and_restarts():
    with stick_on_e(programs() / "Zentavo-signed.exe") as device:
        served = programs() / "fixture-signed.exe"
        serve(version_file(b"VER.", OWN + 1, 0), served)
        # A stick with a private area: logged out before the copy.
        report = drive(device, flags=3)
        assert boxes(report) == [QUESTION, INSTALLING], report
        events = [line for line in report if not line.startswith(("box ", "percent "))]
        assert events == ["before-update -> 1", "end-for-update 1", "adapter Logout", "result 1"], report
        assert md5(device / "Zentavo.exe") == md5(served)
        assert leftovers(device) == [], leftovers(device)


@checks.case
def refused_downloads_change_nothing_and_are_deleted():
    files = programs()
    cases = [(files / name, files / "Zentavo-signed.exe") for name in
             ("fixture-unsigned.exe", "fixture-stranger.exe", "fixture-tampered.exe")]
    # A running program without a signature refuses even a good download.
    cases.append((files / "fixture-signed.exe", files / "Zentavo-unsigned.exe"))
    with stick_on_e(files / "Zentavo-signed.exe") as device:
        before = md5(device / "Zentavo.exe")
        for served, running in cases:
            serve(version_file(b"VER.", OWN, 1), served)
            report = drive(device, running=running)
            assert boxes(report) == [QUESTION, FAILED], (served.name, report)
            # The restart is still made.
            assert report[-2:] == ["end-for-update 1", "result 1"], (served.name, report)
            assert "adapter Logout" not in report, report
            assert f"/{SERVED.name}/Zentavo.exe" in Source.requested, Source.requested
            assert md5(device / "Zentavo.exe") == before, served.name
            assert leftovers(device) == [], (served.name, leftovers(device))
            assert not (HOST / "Liveupdate" / "Zentavo.exe").exists(), served.name


@checks.case
def large_download_counts_up_to_100():
    with stick_on_e(programs() / "Zentavo-signed.exe") as device:
        serve(version_file(b"VER.", OWN, 1), programs() / "large.exe")
        report = drive(device)
        percents = [int(line.split()[1]) for line in report if line.startswith("percent ")]
        assert len(percents) >= 3 and percents[-1] == 100, percents
        assert all(a < b for a, b in zip(percents, percents[1:])), percents
        assert all(0 <= p <= 100 for p in percents), percents
        # 40 MB of no program: refused like any unsigned file.
        assert boxes(report)[-1] == FAILED, report


@checks.case
def too_little_space_names_the_root_and_fails():
    files = programs()
    # The old program is small; the signed update is the whole suite.
    with stick_on_e(files / "fixture-signed.exe") as device:
        before = md5(device / "Zentavo.exe")
        serve(version_file(b"VER.", OWN, 1), files / "Zentavo-signed.exe")
        report = drive(device, free=1000)
        assert "free E:\\" in report, report
        assert boxes(report) == [QUESTION, "There is not enough space on drive E:\\ for applying the update.",
                                 FAILED], report
        assert report[-2:] == ["end-for-update 1", "result 1"], report
        assert md5(device / "Zentavo.exe") == before and leftovers(device) == []


# --- the real program from E:

def host_folder():
    users = [p for p in (PREFIX / "drive_c" / "users").iterdir() if p.name != "Public"]
    return users[0] / "Temp" / "Zentavo"


def settings_file():
    users = [p for p in (PREFIX / "drive_c" / "users").iterdir() if p.name != "Public"]
    return users[0] / "AppData" / "Roaming" / "Vrokmar" / "Zentavo" / "Zentavo.ini"


def main_window():
    return next((w for w in shown_windows("Zentavo") if w[2:] == (681, 778)), None)


def box_window():
    return next((w for w in shown_windows("Zentavo") if w[2:] != (681, 778) and w[2] > 100), None)


def stop_leftovers():
    for pid, _ in prefix_processes(b"Zentavo.exe", b"-lE"):
        try:
            os.kill(pid, 9)
        except ProcessLookupError:
            pass


@checks.case
def about_page_updates_the_program_on_e_and_starts_it_from_there():
    files = programs()
    served = files / "fixture-signed.exe"
    serve(version_file(b"VER.", OWN, 1), served)
    settings = settings_file()
    settings.parent.mkdir(parents=True, exist_ok=True)
    settings.write_text("[Eula]\r\nacceptedInVersions=3.0.3.0\r\n")
    wine_command("reg", "add", RUNONCE_KEY, "/f")
    with stick_on_e(files / "Zentavo-signed.exe") as device:
        program = subprocess.Popen([str(ROOT / "scripts" / "wine-run.sh"), "E:\\Zentavo.exe"], cwd=device,
                                   env=dict(os.environ, ZENTAVO_BUILD=str(BUILD)),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            assert wait_until(lambda: main_window() is not None, 120, pause=0.5), "no main window"
            left, top = main_window()[:2]

            # About (the ninth page button), then its update button; the
            # pages are built after the first paint, so both clicks repeat
            # until the progress dialog shows.
            def start_update():
                run("xdotool", "mousemove", left + 6 + 75, top + 38 + 50 + 64 * 8 + 32, "click", "1")
                run("xdotool", "mousemove", left + 162 + 195 + 19, top + 38 + 102 + 19, "click", "1")
                return wait_until(lambda: shown_windows("Updating") or box_window(), 5, pause=0.5)
            assert wait_until(start_update, 90, pause=0), "the update did not start"

            # The question and the closing message: Enter takes Yes, then OK;
            # the main window then ends with 900 and the start-up starts E:.
            started = device / "update-started.txt"
            answered = []

            def answer_boxes():
                if started.exists():
                    return True
                box = box_window()
                if box:
                    run("xdotool", "key", "Return")
                    answered.append(box)
                    wait_until(lambda: box_window() != box, 10, pause=0.2)
                return False
            assert wait_until(answer_boxes, 180, pause=0.5), f"the new program did not start ({answered})"
            assert len(answered) >= 2, answered
            assert wait_until(lambda: started.read_bytes().decode("utf-16-le") == "E:\\Zentavo.exe", 10), \
                started.read_bytes()
            assert run("md5sum", device / "Zentavo.exe").stdout.split()[0] == md5(served)
            assert f"/{SERVED.name}/Zentavo.exe" in Source.requested
            assert wait_until(lambda: not prefix_processes(b"-lE"), 60), prefix_processes(b"-lE")
        finally:
            if program.poll() is None:
                program.kill()
            stop_leftovers()
            shutil.rmtree(host_folder(), ignore_errors=True)
            settings.unlink(missing_ok=True)
            wine_command("reg", "delete", RUNONCE_KEY, "/v", "Zentavo cleanup", "/f", check=False)


@checks.case
def leave_nothing_behind():
    wine_command("reg", "delete", SOURCE_KEY, "/v", "LiveUpdateSource", "/f", check=False)
    shutil.rmtree(WORK, ignore_errors=True)


checks.run()
