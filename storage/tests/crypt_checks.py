"""Encrypted files checked by tools nobody here wrote: the bodies decrypt with
openssl (AES-128/256-ECB, 3DES-112-CBC), keys computed with Python's hashlib,
headers parsed by the reader in tests/data; and files built by openssl and
Python decrypt with our tool."""
import hashlib
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

from checks import PREFIX, Checks, wine

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent / "data"))
from enc_header import SIZE, make_header, read_header  # noqa: E402

checks = Checks("storage_crypt_checks")
SALT = "Yp#4Wd!rQ8z+"
PASSWORD = "correct horse"
SIZES = (0, 1000, 1024, 1025, 2048)
work = pathlib.Path(tempfile.mkdtemp(prefix="zcrypt-checks-"))


def winpath(path):
    return "Z:" + str(path).replace("/", "\\")


def md5_utf16(text):
    return hashlib.md5(text.encode("utf-16-le")).hexdigest()


def aes_key(algorithm, password):
    first = md5_utf16(password)
    return first if algorithm == 0x6612 else first + md5_utf16(first + SALT)


def tool(command, algorithm, source, target, *extra, check=True):
    return wine("zcrypt-tool.exe", command, f"{algorithm:x}", PASSWORD, winpath(source), winpath(target),
                *extra, check=check)


def openssl(*args, data):
    """openssl enc over bytes (checks.run works on text)."""
    result = subprocess.run(["openssl", "enc", *args], input=data, capture_output=True, timeout=300)
    assert result.returncode == 0, result.stderr.decode(errors="replace")
    return result.stdout


def plain_file(size):
    path = work / f"plain-{size}"
    if not path.exists():
        path.write_bytes(os.urandom(size))
    return path


@checks.case
def aes_bodies_decrypt_with_openssl_and_headers_parse():
    for algorithm, cipher in ((0x6612, "-aes-128-ecb"), (0x6613, "-aes-256-ecb")):
        for size in SIZES:
            plain = plain_file(size)
            encrypted = work / f"aes-{algorithm:x}-{size}.enc"
            tool("enc", algorithm, plain, encrypted)
            data = encrypted.read_bytes()
            assert len(data) == SIZE + (size + 15) // 16 * 16, (algorithm, size, len(data))
            header = read_header(data)
            assert header["headerSize"] == 41 and header["marker"] == b"----" and header["terminator"] == 0
            assert header["cipherKind"] == (2 if algorithm == 0x6612 else 3)
            assert header["plainSize"] == size
            body = openssl("-d", cipher, "-nopad", "-K", aes_key(algorithm, PASSWORD), data=data[SIZE:])
            assert body[:size] == plain.read_bytes(), (algorithm, size)


@checks.case
def cryptoapi_3des_112_matches_openssl_des_ede_cbc():
    key = md5_utf16(PASSWORD)
    for size in SIZES:
        plain = plain_file(size)
        encrypted = work / f"des-{size}.enc"
        tool("enc", 0x6609, plain, encrypted)
        data = encrypted.read_bytes()
        assert read_header(data)["cipherKind"] == 1
        # A last chunk shorter than 1024 bytes carries the provider's padding;
        # files of whole chunks have none.
        padded = size % 1024 != 0
        expected = openssl("-des-ede-cbc", "-K", key, "-iv", "0" * 16, *(() if padded else ("-nopad",)),
                           data=plain.read_bytes())
        assert data[SIZE:] == expected, size
        back = work / f"des-{size}.back"
        tool("dec", 0x6609, encrypted, back)
        assert back.read_bytes() == plain.read_bytes()


@checks.case
def files_made_by_openssl_and_python_decrypt_with_our_tool():
    for algorithm, cipher, kind in ((0x6612, "-aes-128-ecb", 2), (0x6613, "-aes-256-ecb", 3)):
        for size in SIZES:
            plain = plain_file(size).read_bytes()
            filled = plain + bytes(-size % 16)
            body = openssl("-e", cipher, "-nopad", "-K", aes_key(algorithm, PASSWORD), data=filled)
            foreign = work / f"foreign-{algorithm:x}-{size}.enc"
            foreign.write_bytes(make_header(kind, size) + body)
            back = work / f"foreign-{algorithm:x}-{size}.back"
            tool("dec", algorithm, foreign, back)
            assert back.read_bytes() == plain, (algorithm, size)


@checks.case
def other_cipher_kind_gives_8004c056_and_writes_nothing():
    encrypted = work / "aes-6613-1000.enc"
    if not encrypted.exists():
        tool("enc", 0x6613, plain_file(1000), encrypted)
    target = work / "mismatch.out"
    result = tool("dec", 0x6612, encrypted, target, check=False)
    assert result.returncode == 1, result.stdout
    assert "0x8004C056 Encryption algorithm is not the same with decryption alghoritm." in result.stdout
    assert not target.exists()
    assert not [p for p in work.iterdir() if p.name.startswith("mismatch")]


@checks.case
def speed_mode_ciphers_the_real_key_from_shared_threads():
    """The benchmark's in-memory mode: three threads share one keyed cipher
    over 23-block calls (a 16-block run of the wide instructions and a
    7-block rest); the tool fails when a buffer does not come back, and its
    sample must be openssl's encryption of the same bytes."""
    pattern = bytes(range(16))
    for algorithm, cipher in ((0x6612, "-aes-128-ecb"), (0x6613, "-aes-256-ecb")):
        result = wine("zcrypt-tool.exe", "speed", f"{algorithm:x}", PASSWORD, 300, 3, 16 * 23)
        lines = dict(line.split(None, 1) for line in result.stdout.splitlines() if " " in line)
        for step in ("enc", "dec"):
            size, ms = lines[step].split()
            assert int(size) > 0 and int(size) % (16 * 23) == 0 and float(ms) >= 270, result.stdout
        expected = openssl("-e", cipher, "-nopad", "-K", aes_key(algorithm, PASSWORD), data=pattern).hex()
        assert lines["sample"].strip() == expected, (result.stdout, expected)


@checks.case
def aes_tables_built_safely_on_first_use_from_many_threads():
    result = wine("storage_tests.exe", "--gtest_filter=RijndaelConcurrency.*")
    assert "[  PASSED  ] 1 test" in result.stdout, result.stdout



@checks.case
def encrypted_files_on_the_device_get_its_null_dacl():
    from checks import BUILD
    name = "zstorage-export"
    device, host = BUILD / "demo-device" / name, PREFIX / "drive_c" / name
    for root in (device, host):
        shutil.rmtree(root, ignore_errors=True)
    try:
        os.environ["ZENTAVO_STORAGE_EXPORT"] = name
        try:
            result = wine("storage_tests.exe",
                          "--gtest_filter=EncryptedFile.FilesGetTheSecurityTheDeviceGivesTheirPath", check=False)
        finally:
            del os.environ["ZENTAVO_STORAGE_EXPORT"]
        assert result.returncode == 0 and "[  PASSED  ] 1 test" in result.stdout, result.stdout + result.stderr
        # Wine turns a NULL DACL into full access for everyone: mode 777 less
        # the umask, so the execute bits tell it from a default file.
        for file in ("file.enc", "in-place", "buffer.enc", "file.dec"):
            mode = os.stat(device / file).st_mode
            assert mode & 0o111 == 0o111, f"device {file} did not get the NULL DACL: {oct(mode)}"
            mode = os.stat(host / file).st_mode
            assert not mode & 0o111, f"host {file} got device security: {oct(mode)}"
    finally:
        for root in (device, host):
            shutil.rmtree(root, ignore_errors=True)

try:
    checks.run()
finally:
    shutil.rmtree(work, ignore_errors=True)
