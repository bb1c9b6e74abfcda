"""Checks of the Manage Encrypted Data page against outside tools: working
copies that the page decrypted equal their originals by md5sum and carry no
header (the header reader of storage/tests/data); after Encrypt All every
one has a valid 41-byte header again and its body decrypts with openssl
(AES-128-ECB, key the MD5 of the password's UTF-16LE code units, computed
by iconv and md5sum) back to the original's md5sum; a screenshot of the
page."""
import pathlib
import subprocess
import sys
import tempfile

from checks import Checks, ROOT, run, windows_path
from encryption_runs import finish, held_on_screen, legacy_digest, run_tests

sys.path.insert(0, str(ROOT / "storage" / "tests" / "data"))
from enc_header import SIZE, read_header  # noqa: E402

checks = Checks("encrypted_data_checks")
PASSWORD = "Secret-1"
WORKING = {"c.pdf": "My Documents", "report.enc.txt": "My Documents", "working.txt": "My Documents",
           "draft.txt": "My Folders/Projects"}


def md5sum(path):
    return run("md5sum", path).stdout.split()[0]


def is_header(data):
    if len(data) < SIZE:
        return False
    header = read_header(data)
    return header["headerSize"] == SIZE and header["marker"] == b"----" and header["terminator"] == 0


@checks.case
def decrypted_copies_are_the_originals_and_encrypt_all_restores_valid_files():
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        env = {"ZENTAVO_MED_DIR": windows_path(tmp)}
        finish(run_tests("ManageEncryptedData.DecryptRowsTwoAndFive", env))
        data, originals = tmp / "data", tmp / "originals"
        for name in ("c.pdf", "report.enc.txt"):
            copy = data / WORKING[name] / name
            assert copy.exists() and not (copy.parent / (name + ".enc")).exists(), name
            assert md5sum(copy) == md5sum(originals / name), name
            assert not is_header(copy.read_bytes()), f"{name} still has a header"
        finish(run_tests("ManageEncryptedData.EncryptAllPutsEveryWorkingCopyBack", env))
        for name, folder in WORKING.items():
            stored = data / folder / (name + ".enc")
            assert stored.exists() and not (data / folder / name).exists(), name
            encrypted = stored.read_bytes()
            assert is_header(encrypted), f"{name}: no valid header"
            header = read_header(encrypted)
            original = (originals / name).read_bytes()
            assert header["cipherKind"] == 2 and header["plainSize"] == len(original), (name, header)
            result = subprocess.run(["openssl", "enc", "-d", "-aes-128-ecb", "-nopad", "-K", legacy_digest(PASSWORD)],
                                    input=encrypted[SIZE:], capture_output=True, timeout=60)
            assert result.returncode == 0, result.stderr
            plain = tmp / (name + ".plain")
            plain.write_bytes(result.stdout[:header["plainSize"]])
            assert md5sum(plain) == md5sum(originals / name), name


@checks.case
def page_on_screen():
    screen, (left, top, right, bottom) = held_on_screen("ManageEncryptedData.HeldForTheScreenshot", "page",
                                                        "manage_encrypted_data", (512, 346))
    # The encrypted list (210, 28, 281 x 130) shows text: dark pixels in it.
    dark = [(x, y) for x in range(left + 214, left + 480) for y in range(top + 32, top + 150)
            if sum(screen.pixel(x, y)) < 200]
    assert len(dark) > 50, "nothing written in the encrypted list"
    # Inside the group boxes, beside the tree and the decrypted list, the
    # page's own light background shows (not the screen behind the page).
    for x0, y0, y1 in ((14, 60, 150), (14, 220, 300)):
        strip = [screen.pixel(x, y) for x in range(left + x0, left + x0 + 3) for y in range(top + y0, top + y1)]
        assert all(sum(p) > 450 for p in strip), f"dark pixels inside a group box at x {x0}"


checks.run()
