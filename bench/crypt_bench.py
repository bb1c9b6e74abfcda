#!/usr/bin/env python3
"""Throughput of our AES file cipher against openssl enc on the same file,
or of the cipher alone in memory against openssl speed.

    ZENTAVO_BUILD=build-x python3 bench/crypt_bench.py [size in MiB, default 256]
    ZENTAVO_BUILD=build-x python3 bench/crypt_bench.py --cipher [runs, default 5]

The cipher mode (see cipher_only below) leaves the disk out altogether.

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
import resource
import shutil
import statistics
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
CIPHER_ONLY = sys.argv[1:2] == ["--cipher"]
ARGS = sys.argv[2:] if CIPHER_ONLY else sys.argv[1:]
MIB = 256 if CIPHER_ONLY or not ARGS else int(ARGS[0])
RUNS = int(ARGS[0]) if CIPHER_ONLY and ARGS else 5
CORES = os.cpu_count()
STEP_MS = 2000          # each timed step of the cipher mode
CALL_BYTES = 16384      # bytes per call, openssl speed's largest default block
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


def cpu_times():
    """(idle, total) jiffies of all cores from /proc/stat."""
    fields = [int(v) for v in pathlib.Path("/proc/stat").read_text().split("\n")[0].split()[1:]]
    return fields[3] + fields[4], sum(fields[:8])


class Watch:
    """The load average at the start of a step and the cores free of other
    work during it: all cores less those busy, where busy counts every core's
    time from /proc/stat minus the step's own processor time (its processes
    are waited for, so getrusage of the children holds it)."""

    def __enter__(self):
        self.load = os.getloadavg()[0]
        self.start = cpu_times(), own_seconds(), time.monotonic()
        return self

    def __exit__(self, *exc):
        (idle0, total0), own0, wall0 = self.start
        (idle1, total1), own1, wall1 = cpu_times(), own_seconds(), time.monotonic()
        busy = CORES * (1 - (idle1 - idle0) / max(total1 - total0, 1))
        self.free = max(0.0, min(CORES, CORES - busy + (own1 - own0) / (wall1 - wall0)))


def own_seconds():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def openssl_speed(name, decrypt, processes):
    """openssl speed over CALL_BYTES blocks: bytes per second, all processes together."""
    args = ["openssl", "speed", "-mr", "-evp", name, "-seconds", str(STEP_MS // 1000), "-bytes", str(CALL_BYTES)]
    if decrypt:
        args.append("-decrypt")
    if processes > 1:
        args += ["-multi", str(processes)]
    out = subprocess.run(args, capture_output=True, text=True, check=True).stdout
    return float([l for l in out.splitlines() if l.startswith("+F:")][-1].split(":")[3])


def ours_speed(algorithm, threads):
    """zcrypt-tool speed: ({"enc": bytes/s, "dec": bytes/s}, sample hex)."""
    env = dict(os.environ, ZENTAVO_BUILD=str(BUILD))
    out = subprocess.run([str(ROOT / "scripts" / "wine-run.sh"), str(TOOL), "speed", f"{algorithm:x}", PASSWORD,
                          str(STEP_MS), str(threads), str(CALL_BYTES)], capture_output=True, text=True, env=env)
    lines = dict(l.split(None, 1) for l in out.stdout.splitlines() if " " in l)
    if out.returncode != 0 or "ok" not in out.stdout.split():
        sys.exit(f"zcrypt-tool speed failed:\n{out.stdout}{out.stderr}")
    rates = {}
    for step in ("enc", "dec"):
        size, ms = lines[step].split()
        rates[step] = int(size) / (float(ms) / 1000.0)
    return rates, lines["sample"].strip()


def cipher_only():
    """The cipher alone, in memory: our AES through zcrypt-tool's speed mode
    (each thread ciphers its own CALL_BYTES buffer in place over and over,
    all threads sharing one keyed cipher) beside openssl speed -evp over
    blocks of the same size, on one core and on every core (openssl -multi).
    Each run times openssl and ours back to back, so both meet the same load;
    figures are medians of RUNS runs. Our sample (the bytes 0, 1, 2, ...
    encrypted once) is checked against openssl enc."""
    print(f"cipher alone, in memory: {CALL_BYTES}-byte calls, {STEP_MS / 1000:g} s per step, median of {RUNS} runs,"
          f" {CORES} cores; MB = 10^6 bytes; ratio = ours / openssl")
    print("load = 1-minute load average at the step's start; free = cores not used by other work during the step")
    pattern = bytes(i & 0xFF for i in range(16))
    for algorithm, name in ((0x6612, "aes-128-ecb"), (0x6613, "aes-256-ecb")):
        expected = subprocess.run(["openssl", "enc", f"-{name}", "-nopad", "-K", key_for(algorithm)], input=pattern,
                                  capture_output=True, check=True).stdout.hex()
        samples = {}
        for run in range(RUNS):
            for threads in (1, CORES):
                row = samples.setdefault(threads, {"ours": {"enc": [], "dec": []}, "openssl": {"enc": [], "dec": []},
                                                   "load": [], "free": []})
                with Watch() as w:
                    rates, sample = ours_speed(algorithm, threads)
                if sample != expected:
                    sys.exit(f"{name}: our sample {sample} differs from openssl's {expected}")
                row["load"].append(w.load)
                row["free"].append(w.free)
                for step in ("enc", "dec"):
                    row["ours"][step].append(rates[step])
                    with Watch() as w:
                        row["openssl"][step].append(openssl_speed(name, step == "dec", threads))
                    row["load"].append(w.load)
                    row["free"].append(w.free)
        med = statistics.median
        one = {step: med(samples[1]["openssl"][step]) for step in ("enc", "dec")}
        print(f"\n{name}: our sample equals openssl enc's ({expected[:16]}...)")
        print(f"{'step':<9}{'cores':>6}{'ours MB/s':>11}{'openssl MB/s':>14}{'ratio':>7}"
              f"{'goal: openssl 1 core x cores':>30}{'ratio':>7}{'load':>7}{'free':>6}")
        for threads in (1, CORES):
            row = samples[threads]
            for step in ("enc", "dec"):
                ours_rate, peer = med(row["ours"][step]), med(row["openssl"][step])
                goal = one[step] * threads
                print(f"{step:<9}{threads:>6}{ours_rate / 1e6:>11.0f}{peer / 1e6:>14.0f}{ours_rate / peer:>7.2f}"
                      f"{goal / 1e6:>30.0f}{ours_rate / goal:>7.2f}{med(row['load']):>7.1f}{med(row['free']):>6.1f}")


def main():
    if not TOOL.exists():
        subprocess.run(["bash", str(ROOT / "scripts" / "build.sh")], check=True,
                       env=dict(os.environ, ZENTAVO_BUILD=str(BUILD), ZENTAVO_TARGETS="zcrypt-tool"))
    if CIPHER_ONLY:
        cipher_only()
        return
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
