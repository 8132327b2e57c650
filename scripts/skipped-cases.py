#!/usr/bin/env python3
"""Prints every skipped case of a test run, of both kinds, for the run's last lines:

- the test programs' own GTEST_SKIP cases, noted one line per case in SKIPS_FILE by the tests'
  entry point (tests/support/test_main.cpp): "program[ (filter)]<TAB>Suite.Case<TAB>K<TAB>N<TAB>
  reasons", K the iterations that skipped it of the program run's N, and the reason each gave;
- the tests CTest did not run to a result, from its JUnit reports: a test that exited with its
  SKIP_RETURN_CODE (with the line its output gave as the reason, "SKIPPED: ..."), a disabled one,
  or one whose required files were missing.

usage: skipped-cases.py SKIPS_FILE JUNIT_REPORT..."""
import os
import sys
import xml.etree.ElementTree as ET


def program_skips(path):
    """Each program run's skipped cases under one heading, each case with its reasons."""
    runs = {}
    if os.path.exists(path):
        with open(path, encoding="utf-8", errors="replace") as f:
            for row in (l.rstrip("\n") for l in f if l.strip()):
                program, case, times, iterations, reasons = (row.split("\t", 4) + [""] * 4)[:5]
                runs.setdefault(program, []).append((case, times, iterations, reasons or "no reason given"))
    lines = []
    for program in sorted(runs):
        cases = runs[program]
        lines.append((0, "  skipped in %s: %d" % (program, len(cases))))
        for case, times, iterations, reasons in cases:
            repeated = " (skipped in %s of %s runs)" % (times, iterations) if iterations not in ("", "1") else ""
            lines.append((1, "    %s%s: %s" % (case, repeated, reasons)))
    return lines


def ctest_skips(path):
    lines = []
    if not os.path.exists(path):
        return lines
    for case in ET.parse(path).getroot().iter("testcase"):
        # A test that ran, passed or failed, is not a skip: a failure is already reported above.
        if case.get("status") in ("run", "fail"):
            continue
        skipped = case.find("skipped")
        why = skipped.get("message", "") if skipped is not None else case.get("status", "not run")
        output = case.findtext("system-out") or ""
        reasons = [l.strip() for l in output.splitlines() if l.strip().startswith("SKIPPED")]
        if reasons:
            why += "; " + reasons[-1]
        lines.append((1, "  skipped by ctest: %s (%s)" % (case.get("name"), why)))
    return lines


def main():
    found = program_skips(sys.argv[1])
    for report in sys.argv[2:]:
        found += ctest_skips(report)
    if not found:
        print("run-tests: no skipped cases")
        return 0
    print("run-tests: %d skipped cases" % sum(n for n, _ in found))
    for _, line in found:
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
