"""The time rounding of SyncEntry::AdoptTimes against Python's datetime:
random times from 1601 to 2200 (and the corners of a day and a minute) go
through the engine, and each result must be what the rules give when
worked out on the calendar by a library nobody here wrote."""
import datetime
import pathlib
import random
import subprocess
import tempfile

from checks import Checks, windows_path, wine_process

checks = Checks("sync_engine_checks")
EPOCH = datetime.datetime(1601, 1, 1)


def to_filetime(moment):
    delta = moment - EPOCH
    return (delta.days * 86400 + delta.seconds) * 10_000_000 + delta.microseconds * 10


def from_filetime(value):
    return EPOCH + datetime.timedelta(microseconds=value // 10)


def expected(creation, access, write):
    c = from_filetime(creation)
    c = c.replace(microsecond=(c.microsecond // 10_000) * 10_000)
    a = from_filetime(access).replace(hour=21, minute=0, second=0, microsecond=0)
    w = from_filetime(write)
    w = w.replace(second=w.second & 0xF0, microsecond=0)
    return to_filetime(c), to_filetime(a), to_filetime(w)


@checks.case
def adopted_times_match_the_calendar():
    rng = random.Random(20261217)
    low, high = to_filetime(datetime.datetime(1601, 1, 1)), to_filetime(datetime.datetime(2200, 1, 1))
    rows = [tuple(rng.randrange(low, high) // 10_000 * 10_000 + rng.choice([0, 1234, 9999]) for _ in range(3))
            for _ in range(500)]
    corners = [datetime.datetime(2026, 12, 17, 10, 15, 37, 257000), datetime.datetime(2026, 12, 31, 23, 59, 59, 999000),
               datetime.datetime(2024, 2, 29, 0, 0, 0), datetime.datetime(1601, 1, 1, 20, 59, 47, 1000)]
    rows += [(to_filetime(m),) * 3 for m in corners]
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        (tmp / "in.txt").write_text("".join(f"{c} {a} {w}\n" for c, a, w in rows))
        proc = wine_process("sync_engine_tests.exe", "--gtest_filter=SyncEntry.AdoptTimesForTheOutsideCheck",
                            env={"ZENTAVO_ADOPT_IN": windows_path(tmp / "in.txt"),
                                 "ZENTAVO_ADOPT_OUT": windows_path(tmp / "out.txt")},
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        output, _ = proc.communicate(timeout=300)
        assert proc.returncode == 0, output
        lines = (tmp / "out.txt").read_text().split("\n")[:-1]
    assert len(lines) == len(rows), f"{len(lines)} results for {len(rows)} rows:\n{output}"
    wrong = [(row, line) for row, line in zip(rows, lines) if tuple(map(int, line.split())) != expected(*row)]
    assert not wrong, f"{len(wrong)} wrong, first: {wrong[0]} wanted {expected(*wrong[0][0])}"


checks.run()
