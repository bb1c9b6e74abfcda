"""Checks of the encryption folder against outside tools: the password
verifiers against Python's hashlib and the legacy digests against iconv and
md5sum; a digest of an older version replaced after one login, after which
it is found in no file of the device or the Wine prefix (grep -r); a
screenshot of the prompt; the drive-space tracker's figures for the demo
drive E: against df."""
import configparser
import hashlib
import pathlib
import tempfile

from checks import PREFIX, BUILD, Checks, run, wine, windows_path
from encryption_runs import finish, held_on_screen, legacy_digest, run_tests

checks = Checks("encryption_checks")
DEVICE = BUILD / "demo-device"
PASSWORDS = ["Secret-1", "p\u00e4ssw\u00f6rd", "\U0001D11E clef", "abcdefghijklmnopqrst", "\u5bc6\u7801"]


def check_verifier(password, verifier):
    name, count, salt, key = verifier.split("$")
    assert name == "pbkdf2-sha256" and count == "100000", verifier
    assert len(salt) == 32 and len(key) == 64, verifier
    expected = hashlib.pbkdf2_hmac("sha256", password.encode("utf-16-le"), bytes.fromhex(salt), int(count))
    assert key == expected.hex(), f"{password!r}: {verifier}"
    return salt


@checks.case
def verifiers_and_digests_match_outside_tools():
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        (tmp / "in.txt").write_text("".join(p + "\n" for p in PASSWORDS), encoding="utf-8")
        wine("zpassword-tool.exe", windows_path(tmp / "in.txt"), windows_path(tmp / "out.txt"))
        lines = (tmp / "out.txt").read_text().splitlines()
    assert len(lines) == len(PASSWORDS), lines
    salts = set()
    for password, line in zip(PASSWORDS, lines):
        digest, verifier = line.split(" ")
        assert digest == legacy_digest(password), f"{password!r}: {digest}"
        salts.add(check_verifier(password, verifier))
    assert len(salts) == len(PASSWORDS), "every verifier has a salt of its own"


@checks.case
def legacy_digest_is_gone_after_one_login():
    password = "\u00dcbung-\U0001D11E-42"
    digest = legacy_digest(password)
    with tempfile.TemporaryDirectory() as tmp:
        device = pathlib.Path(tmp)
        ini = device / "ZentavoSettings" / "computerIndependent.ini"
        ini.parent.mkdir()
        ini.write_text(f"[Settings]\r\nencryptionPassword={digest}\r\n")
        finish(run_tests("Prompt.UpgradeForTheOutsideCheck", {"ZENTAVO_UPGRADE_INI": windows_path(ini)}))
        parser = configparser.ConfigParser()
        parser.read_string(ini.read_bytes().decode("latin-1"))
        check_verifier(password, parser["Settings"]["encryptionPassword"])
        for where in (device, PREFIX):
            found = run("grep", "-r", "-l", "-i", digest, where, check=False)
            assert found.returncode == 1, f"the digest is still in {found.stdout}{found.stderr}"


@checks.case
def prompt_on_screen():
    screen, (left, top, right, bottom) = held_on_screen("Prompt.HeldForTheScreenshot", "prompt", "encryption_prompt",
                                                        (423, 153))
    # The password edit (60, 83, 150 x 20) shows dots for the three typed letters.
    edit = {screen.pixel(x, y) for x in range(left + 64, left + 120) for y in range(top + 86, top + 100)}
    assert len(edit) > 1, "nothing in the password edit"


@checks.case
def demo_drive_figures_match_df():
    with tempfile.TemporaryDirectory() as tmp:
        out = pathlib.Path(tmp) / "disk.txt"
        finish(run_tests("DiskSize.FiguresForTheOutsideCheck",
                         {"ZENTAVO_DISK_DRIVE": "E", "ZENTAVO_DISK_OUT": windows_path(out)}))
        total, free, cluster = map(int, out.read_text().split())
    size, avail = run("df", "-B1", "--output=size,avail", DEVICE).stdout.split("\n")[1].split()
    assert total == int(size), f"total {total}, df {size}"
    assert abs(free - int(avail)) <= int(avail) // 100, f"free {free}, df {avail}"
    assert cluster >= 512 and cluster & (cluster - 1) == 0, cluster


checks.run()
