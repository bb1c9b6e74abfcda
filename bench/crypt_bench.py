#!/usr/bin/env python3
"""Throughput of our AES file cipher against openssl enc on the same file.

    ZENTAVO_BUILD=build-x python3 bench/crypt_bench.py [size in MiB, default 256]

Builds zcrypt-tool if needed, writes one random file of the given size, then
encrypts and decrypts it with AesCrypt (ids 0x6612 and 0x6613, run under
Wine; the tool times its own file operation, so Wine's start-up is not
counted; it includes the flushes that make the file durable before it
replaces the target) and with `openssl enc -aes-128-ecb` / `-aes-256-ecb` both with the
processor's AES instructions and without them (OPENSSL_ia32cap=
~0x200000200000000); wall time of the process. Prints MB/s and the ratios
ours/openssl side by side, and checks that all produce the same bodies. A
plain durable copy of the file (write, then fsync) is timed too: the disk's
bound for our side, which openssl's unflushed writes do not meet.
Every step starts after a sync, so no step pays for the writes of the one
before, and right after a file of the same size was written and deleted,
so that every step's writes land in memory just in use; openssl's own
writes are not flushed within its time.
ZENTAVO_AES_TABLES=1 in the environment makes our side use its table code.
Not a test: the figures depend on the machine.
"""
import hashlib
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
BUILD = pathlib.Path(os.environ.get("ZENTAVO_BUILD") or ROOT / "build").resolve()
TOOL = BUILD / "bin" / "zcrypt-tool.exe"
SALT = "Yp#4Wd!rQ8z+"
PASSWORD = "benchmark password"
HEADER = 41
MIB = int(sys.argv[1]) if len(sys.argv) > 1 else 256
NO_AESNI = dict(os.environ, OPENSSL_ia32cap="~0x200000200000000")


def md5_utf16(text):
    return hashlib.md5(text.encode("utf-16-le")).hexdigest()


def key_for(algorithm):
    first = md5_utf16(PASSWORD)
    return first if algorithm == 0x6612 else first + md5_utf16(first + SALT)


def winpath(path):
    return "Z:" + str(path).replace("/", "\\")


def fresh_start(target):
    """Every step starts alike: no writes of the step before are pending, and
    memory as large as the file has just been freed, so its page cache comes
    from memory in use rather than from memory the host has not handed out
    for a while (on a virtual machine the first touch of such memory is
    several times slower, and the step that meets it would pay for it)."""
    scratch = target.with_name("warm-up")
    with open(scratch, "wb") as f:
        block = bytes(1 << 20)
        for _ in range(MIB):
            f.write(block)
    scratch.unlink()
    os.sync()


def ours(command, algorithm, source, target):
    fresh_start(target)
    env = dict(os.environ, ZENTAVO_BUILD=str(BUILD))
    out = subprocess.run([str(ROOT / "scripts" / "wine-run.sh"), str(TOOL), command, f"{algorithm:x}", PASSWORD,
                          winpath(source), winpath(target)], capture_output=True, text=True, env=env)
    line = [l for l in out.stdout.splitlines() if l.startswith("ok ")]
    if out.returncode != 0 or not line:
        sys.exit(f"zcrypt-tool {command} failed:\n{out.stdout}{out.stderr}")
    return float(line[-1].split()[1]) / 1000.0


def openssl(args, source, target, aesni):
    fresh_start(target)
    start = time.monotonic()
    subprocess.run(["openssl", "enc", *args, "-in", str(source), "-out", str(target)], check=True,
                   env=None if aesni else NO_AESNI)
    return time.monotonic() - start


def durable_copy(source, target):
    """A plain copy made durable (write, then fsync): the disk's bound for our side."""
    fresh_start(target)
    start = time.monotonic()
    with open(source, "rb") as src, open(target, "wb") as dst:
        while block := src.read(1 << 20):
            dst.write(block)
        dst.flush()
        os.fsync(dst.fileno())
    elapsed = time.monotonic() - start
    target.unlink()
    return elapsed


def main():
    if not TOOL.exists():
        subprocess.run(["bash", str(ROOT / "scripts" / "build.sh")], check=True,
                       env=dict(os.environ, ZENTAVO_BUILD=str(BUILD), ZENTAVO_TARGETS="zcrypt-tool"))
    work = pathlib.Path(tempfile.mkdtemp(prefix="crypt-bench-", dir=BUILD))
    try:
        plain = work / "plain"
        with open(plain, "wb") as f:
            for _ in range(MIB):
                f.write(os.urandom(1 << 20))
        megabytes = MIB * (1 << 20) / 1e6
        print(f"file: {MIB} MiB; MB = 10^6 bytes; speed-up = openssl's time / ours"
              f"{'; ours forced to its tables' if os.environ.get('ZENTAVO_AES_TABLES', '0') != '0' else ''}")
        print(f"durable copy of the file (write + fsync, no cipher): {megabytes / durable_copy(plain, work / 'copy'):.1f} MB/s")
        print(f"{'cipher':<13}{'step':<9}{'ours MB/s':>11}{'openssl AES-NI':>16}{'speed-up':>10}"
              f"{'openssl no AES-NI':>19}{'speed-up':>10}")
        for algorithm, name in ((0x6612, "aes-128-ecb"), (0x6613, "aes-256-ecb")):
            enc, back = work / "ours.enc", work / "ours.back"
            ossl_enc, ossl_back = work / "openssl.enc", work / "openssl.back"
            slow_enc = work / "openssl-slow.enc"
            key = key_for(algorithm)
            encrypt, decrypt = [f"-{name}", "-nopad", "-K", key], ["-d", f"-{name}", "-nopad", "-K", key]
            rows = [("encrypt", ours("enc", algorithm, plain, enc),
                     openssl(encrypt, plain, ossl_enc, True), openssl(encrypt, plain, slow_enc, False)),
                    ("decrypt", ours("dec", algorithm, enc, back),
                     openssl(decrypt, ossl_enc, ossl_back, True), openssl(decrypt, ossl_enc, ossl_back, False))]
            for step, t_ours, t_fast, t_slow in rows:
                print(f"{name:<13}{step:<9}{megabytes / t_ours:>11.1f}{megabytes / t_fast:>16.1f}"
                      f"{t_fast / t_ours:>10.2f}{megabytes / t_slow:>19.1f}{t_slow / t_ours:>10.2f}")
            same_body = subprocess.run(["cmp", "-s", "-i", f"{HEADER}:0", str(enc), str(ossl_enc)]).returncode == 0
            same_body = same_body and subprocess.run(["cmp", "-s", str(ossl_enc), str(slow_enc)]).returncode == 0
            same_back = subprocess.run(["cmp", "-s", str(back), str(plain)]).returncode == 0
            print(f"{'':<13}bodies equal openssl's: {same_body}; round trip exact: {same_back}")
            for path in (enc, back, ossl_enc, ossl_back, slow_enc):
                path.unlink()
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
