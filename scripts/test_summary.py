"""Sums the GoogleTest XML reports of one ctest run into "N passed, N failed".

A test executable that wrote no report, or whose ctest entry failed while its
report shows no failure (a crash after the last test), counts as one failure.
Exits 1 when anything failed.
"""
import pathlib
import re
import sys
import xml.etree.ElementTree as ET


def main(build):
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
    print(f"{passed} passed, {failed} failed")
    return 1 if failed or not entries else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
