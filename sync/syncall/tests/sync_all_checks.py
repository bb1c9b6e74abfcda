"""The Sync All schedule against an outside calendar: Python's datetime and
zoneinfo compute, in Europe/Berlin, the times the schedule's rules give
(local wall-clock arithmetic, the month-end rule, whole intervals skipped,
a time the clock skips or repeats counted as Python's fold 0 counts it),
and sync_all_tests checks the page and AddInterval against that table with
the same TZ. Then the page after a user's clicks: rows 15 to 27 read by
configparser (row 25 as the wall clock's seconds, rows 25 and 27 as "%d" of
their low 32 bits past 2038) and a screenshot (build/screenshots/
sync_all_page.png)."""
import calendar
import configparser
import pathlib
import subprocess
import tempfile
from datetime import datetime, timedelta
from zoneinfo import ZoneInfo

from checks import (BUILD, Checks, ini_text, screenshot_until, settings_rows, wait_for_file, windows_path,
                    wine_process)

checks = Checks("sync_all_checks")
ZONE_NAME = "Europe/Berlin"
ZONE = ZoneInfo(ZONE_NAME)
SHOTS = BUILD / "screenshots"


def days_in_month(month, year):
    return calendar.monthrange(year, month)[1]


def split(t):
    d = datetime.fromtimestamp(t, ZONE)
    return [d.year, d.month, d.day, d.hour, d.minute, d.second]


def make(fields):
    year, month, day, hour, minute, second = fields
    if year < 1900:
        return 0
    year += (month - 1) // 12
    month = (month - 1) % 12 + 1
    naive = datetime(year, month, 1) + timedelta(days=day - 1, hours=hour, minutes=minute, seconds=second)
    return max(int(naive.replace(tzinfo=ZONE, fold=0).timestamp()), 0)


def local(*fields):
    return make(list(fields) + [0] * (6 - len(fields)))


def wall(*fields):
    return calendar.timegm(tuple(fields) + (0,) * (6 - len(fields)))


def normalize(f):
    f[3] += f[4] // 60
    f[4] %= 60
    f[2] += f[3] // 24
    f[3] %= 24
    while True:
        while f[1] > 12:
            f[0] += 1
            f[1] -= 12
        days = days_in_month(f[1], f[0])
        if f[2] <= days:
            return
        f[2] -= days
        f[1] += 1


def add_interval(t, interval):
    months, weeks, days, hours, minutes = interval
    f = split(t)
    month_end = (f[2] == days_in_month(f[1], f[0]) and months > 0 and weeks == 0 and days == 0
                 and minutes + (f[3] + hours) * 60 + f[4] < 1440)
    f[4] += minutes
    f[3] += hours
    f[2] += weeks * 7 + days
    f[1] += months
    if month_end:
        f[2] = 28
    normalize(f)
    if month_end:
        f[2] = days_in_month(f[1], f[0])
    return make(f)


def next_sync(start, interval, now):
    months, weeks, days, hours, minutes = interval
    nxt = add_interval(start, interval)
    if now >= nxt:
        if months == 0:
            step = max(60, weeks * 604800 + days * 86400 + hours * 3600 + minutes * 60)
            nxt += (now - nxt) // step * step
        while now >= nxt:
            nxt = add_interval(nxt, interval)
    return nxt


def low32(value):
    value &= 0xFFFFFFFF
    return str(value - (1 << 32) if value >= 1 << 31 else value)


HOUR, DAY, MONTH = (0, 0, 0, 1, 0), (0, 0, 1, 0, 0), (1, 0, 0, 0, 0)

# (start as local fields, interval (months, weeks, days, hours, minutes), now as local fields)
SCHEDULES = [
    ((2026, 6, 10, 10, 0), HOUR, (2026, 6, 10, 12, 30)),        # 13:00 today, then 14:00
    ((2026, 6, 11, 8, 0), DAY, (2026, 6, 10, 15, 0)),           # starts tomorrow: the day after
    ((2026, 1, 31, 9, 0), MONTH, (2026, 4, 15, 12, 0)),         # 30 April, then 31 May
    ((2026, 1, 30, 9, 0), MONTH, (2026, 2, 1, 0, 0)),           # 2 March
    ((2028, 1, 30, 9, 0), MONTH, (2028, 2, 1, 0, 0)),           # 1 March in a leap year
    ((2026, 3, 28, 2, 30), DAY, (2026, 3, 28, 12, 0)),          # lands in the spring gap
    ((2026, 3, 29, 1, 30), HOUR, (2026, 3, 29, 1, 45)),         # hourly through the gap
    ((2026, 10, 25, 1, 30), HOUR, (2026, 10, 25, 1, 40)),       # hourly into the repeated hour
    ((2026, 10, 24, 2, 30), DAY, (2026, 10, 24, 12, 0)),        # lands in the repeated hour
    ((2040, 2, 29, 9, 15), MONTH, (2040, 3, 5, 0, 0)),          # past 2038, month-end rule
    ((2038, 1, 1, 0, 0), (0, 1, 2, 0, 0), (2038, 6, 1, 12, 0)), # whole intervals past 2038
    ((2026, 1, 1, 0, 0), (0, 0, 0, 0, 7), (2026, 6, 10, 12, 3)),  # seconds across the change
    ((2025, 12, 31, 23, 50), (1, 0, 0, 0, 5), (2026, 3, 1, 0, 0)),
    ((2026, 11, 30, 22, 0), (3, 0, 0, 1, 30), (2027, 1, 1, 0, 0)),
]
ADDS = [
    ((2026, 1, 31, 9, 0), MONTH),
    ((2026, 12, 31, 9, 0), (2, 0, 0, 0, 0)),
    ((2026, 3, 29, 1, 30), HOUR),
    ((2026, 10, 25, 1, 30), HOUR),
    ((2026, 3, 28, 2, 30), DAY),
    ((2040, 2, 29, 9, 15), (11, 0, 0, 0, 0)),
    ((2026, 4, 30, 23, 30), (1, 0, 0, 1, 0)),
    ((2026, 12, 31, 23, 59), (0, 0, 0, 0, 2)),
]


def case_lines():
    lines = []
    for fields, interval in ADDS:
        t = local(*fields)
        lines.append(f"add {t} {' '.join(map(str, interval))} {add_interval(t, interval)}")
    for start_fields, interval, now_fields in SCHEDULES:
        start_wall = wall(*start_fields)
        start = make(split_wall(start_wall))
        now = local(*now_fields)
        first = next_sync(start, interval, now)
        after = next_sync(start, interval, first)
        assert first > now and after > first
        lines.append(f"schedule {low32(start_wall)} {' '.join(map(str, interval))} {now} {first} {after}")
    return lines


def split_wall(seconds):
    d = datetime(1970, 1, 1) + timedelta(seconds=seconds)
    return [d.year, d.month, d.day, d.hour, d.minute, d.second]


def run_test(test, env, handshake=None, inspect=None):
    proc = wine_process("sync_all_tests.exe", f"--gtest_filter={test}", env=dict(env, TZ=ZONE_NAME),
                        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    try:
        if handshake:
            text = wait_for_file(handshake, proc, complete=lambda t: t.endswith("end\n"))
            lines = {l.split(" ", 1)[0]: l.split(" ", 1)[1] for l in text.splitlines()[:-1]}
            try:
                inspect(lines)
            finally:
                pathlib.Path(f"{handshake}.done").write_text("done")
        output, _ = proc.communicate(timeout=300)
    finally:
        if proc.poll() is None:
            proc.kill()
    assert proc.returncode == 0 and "[  PASSED  ] 1 test" in output, output


@checks.case
def expected_rules_hold_in_python_itself():
    # The table's own sanity: the cases named in the comments.
    assert add_interval(local(2026, 1, 31, 9), MONTH) == local(2026, 2, 28, 9)
    assert add_interval(local(2026, 1, 30, 9), MONTH) == local(2026, 3, 2, 9)
    assert add_interval(local(2028, 1, 30, 9), MONTH) == local(2028, 3, 1, 9)
    assert next_sync(local(2026, 6, 10, 10), HOUR, local(2026, 6, 10, 12, 30)) == local(2026, 6, 10, 13)
    assert next_sync(local(2026, 1, 31, 9), MONTH, local(2026, 4, 15, 12)) == local(2026, 4, 30, 9)
    assert next_sync(local(2026, 1, 31, 9), MONTH, local(2026, 4, 30, 9)) == local(2026, 5, 31, 9)
    # The spring gap counts with the winter offset: 02:30 is 03:30 summer time.
    assert local(2026, 3, 29, 2, 30) == local(2026, 3, 29, 3, 30)
    # The repeated autumn hour counts as its first occurrence.
    assert datetime.fromtimestamp(local(2026, 10, 25, 2, 30), ZONE).utcoffset() == timedelta(hours=2)


@checks.case
def page_and_add_interval_match_the_calendar():
    with tempfile.TemporaryDirectory() as tmp:
        cases = pathlib.Path(tmp) / "cases.txt"
        cases.write_text("\n".join(case_lines()) + "\n")
        run_test("SyncAllPage.ScheduleTableMatchesOutsideCalendar", {"ZENTAVO_SYNCALL_CASES": windows_path(cases)})


def odd_pixels(screen, rect):
    x0, y0, x1, y1 = rect
    colours = {}
    for y in range(y0, y1):
        for x in range(x0, x1):
            c = screen.pixel(x, y)
            colours[c] = colours.get(c, 0) + 1
    return sum(colours.values()) - max(colours.values()) if colours else 0


@checks.case
def clicked_rows_and_the_page_on_screen():
    now = 2214590400   # 2040-03-07 12:00 UTC, the test's clock
    start_wall = wall(2040, 2, 29, 9, 15)
    start = make(split_wall(start_wall))
    nxt = next_sync(start, (0, 1, 0, 2, 30), now)
    expected = {15: "1", 16: "0", 17: "1", 18: None, 19: "1", 20: "30", 21: "2", 22: "0", 23: "1", 24: "0",
                25: low32(start_wall), 26: None, 27: low32(nxt)}
    assert expected[25].startswith("-") and expected[27].startswith("-")
    rows = settings_rows()

    def inspect(lines):
        ini = pathlib.Path(tmp).joinpath(*pathlib.PureWindowsPath(lines["ini"]).relative_to(
            pathlib.PureWindowsPath(windows_path(tmp))).parts)
        parser = configparser.ConfigParser(interpolation=None)
        parser.optionxform = str
        parser.read_string(ini_text(ini))
        wrong = []
        for row, want in expected.items():
            section, key = rows[row]
            seen = parser.get(section, key, fallback=None)
            if seen != want:
                wrong.append(f"row {row} ({section}/{key}): {seen!r} instead of {want!r}")
        assert not wrong, wrong

        x0, y0, x1, y1 = map(int, lines["window"].split())

        def wrong_in(screen):
            problems = []
            if odd_pixels(screen, (x0 + 48, y0 + 312, x0 + 435, y0 + 325)) < 40:
                problems.append("no next sync time")
            if odd_pixels(screen, (x0 + 220, y0 + 179, x0 + 312, y0 + 203)) < 40:
                problems.append("no start date")
            ticked = [screen.pixel(x0 + 48 + i, y0 + 37 + j) for i in range(20) for j in range(20)]
            clear = [screen.pixel(x0 + 48 + i, y0 + 62 + j) for i in range(20) for j in range(20)]
            if ticked == clear:
                problems.append("a ticked box looks like a clear one")
            return problems
        SHOTS.mkdir(parents=True, exist_ok=True)
        screen, problems = screenshot_until(SHOTS / "sync_all_page-screen.png", wrong_in, 10)
        assert screen is not None and not problems, problems
        screen.save_cut(SHOTS / "sync_all_page.png", x0, y0, x1, y1)

    with tempfile.TemporaryDirectory() as tmp:
        shot = pathlib.Path(tmp) / "shot"
        run_test("SyncAllPage.ClicksWriteTheRows",
                 {"ZENTAVO_SYNCALL_SHOT": windows_path(shot), "ZENTAVO_SYNCALL_ROOT": windows_path(tmp)},
                 handshake=shot, inspect=inspect)


if __name__ == "__main__":
    checks.run()
