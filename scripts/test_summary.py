"""Sums the GoogleTest XML reports of one ctest run into "N passed, N failed".

    test_summary.py BUILD [--phase NAME=SECONDS ...]

A test executable that wrote no report, or whose ctest entry failed while its
report shows no failure (a crash after the last test), counts as one failure.
Before the closing line it lists the ten slowest ctest entries of the run
(from ctest's own log) and the time of each phase given. Exits 1 when
anything failed.
"""
import argparse
import pathlib
import re
import sys
import xml.etree.ElementTree as ET


def entry_times(log):
    """(seconds, entry) for every ctest entry in ctest's LastTest.log."""
    times, entry = [], None
    for line in log.read_text(errors="replace").splitlines():
        m = re.match(r"^\d+/\d+ Test: (.+)$", line)
        if m:
            entry = m.group(1).strip()
            continue
        m = re.match(r"^Test time =\s*([\d.]+) sec", line)
        if m and entry:
            times.append((float(m.group(1)), entry))
            entry = None
    return times


def print_times(listed, phases):
    if listed.exists():
        slowest = sorted(entry_times(listed), reverse=True)[:10]
        if slowest:
            print("slowest test executables:")
            for seconds, entry in slowest:
                print(f"  {seconds:7.1f} s  {entry}")
    if phases:
        total = sum(float(seconds) for _, seconds in phases)
        print("time: " + ", ".join(f"{name} {float(seconds):.1f} s" for name, seconds in phases)
              + f" (total {total:.1f} s)")


def main(build, phases):
    build = pathlib.Path(build)
    results = build / "test-results"
    failed_log = build / "Testing" / "Temporary" / "LastTestsFailed.log"
    failed_entries = set()
    if failed_log.exists():
        for line in failed_log.read_text().splitlines():
            if ":" in line:
                failed_entries.add(line.split(":", 1)[1].strip())

    listed = build / "Testing" / "Temporary" / "LastTest.log"
    entries = set()
    if listed.exists():
        for line in listed.read_text(errors="replace").splitlines():
            m = re.match(r"^\d+/\d+ Test: (.+)$", line)
            if m:
                entries.add(m.group(1).strip())

    passed = failed = 0
    for entry in sorted(entries | failed_entries):
        report = results / f"{entry}.xml"
        if not report.exists():
            print(f"{entry}: no report (did not start or crashed)")
            failed += 1
            continue
        suites = ET.parse(report).getroot()
        cases = suites.iter("testcase")
        entry_failed = 0
        for case in cases:
            if case.get("result", "completed") == "suppressed" or case.get("status") == "notrun":
                continue
            if case.find("failure") is not None:
                entry_failed += 1
            else:
                passed += 1
        if entry in failed_entries and entry_failed == 0:
            print(f"{entry}: failed outside its test cases")
            entry_failed = 1
        failed += entry_failed
    print_times(listed, phases)
    print(f"{passed} passed, {failed} failed")
    return 1 if failed or not entries else 0


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--phase", action="append", default=[],
                        type=lambda text: tuple(text.split("=", 1)))
    args = parser.parse_args()
    sys.exit(main(args.build, args.phase))
