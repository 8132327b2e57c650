#!/usr/bin/env python3
"""Where a build's time and a test run's time go, read from ninja's log and CTest's output.

  build_time.py --ninja-log BUILD/.ninja_log [--tests-log FILE] [--build-load FILE]
                [--tests-load FILE] [--top N]

The ninja log gives every step's start and end; the latest entry of each output is the last build's.
Steps are grouped by the target they belong to (objects under CMakeFiles/TARGET.dir/, a target's
own program or archive), and a source compiled into more than one target is listed with what its
copies cost. The tests log is what scripts/run-tests.sh printed (CTest's lines with each test's
seconds). A load file holds one sample of /proc/loadavg per line, taken while the phase ran; its
mean and peak one-minute load are printed beside each figure of the phase (else the load now).
"""

import argparse
import collections
import os
import re
import sys


def load_note(path):
    samples = []
    if path and os.path.exists(path):
        with open(path) as f:
            for line in f:
                fields = line.split()
                if fields:
                    samples.append(float(fields[0]))
    if samples:
        return "load-avg mean %.2f peak %.2f over %d samples" % (sum(samples) / len(samples), max(samples), len(samples))
    with open("/proc/loadavg") as f:
        return "load-avg now %s" % " ".join(f.read().split()[:3])


def read_ninja_log(path):
    """The last build's steps: (start_ms, end_ms, outputs), one per step (outputs of one command merged)."""
    latest = {}
    with open(path) as f:
        for line in f:
            if line.startswith("#"):
                continue
            fields = line.rstrip("\n").split("\t")
            if len(fields) < 5:
                continue
            start, end, _, output, cmdhash = fields[:5]
            latest[output] = (int(start), int(end), cmdhash)
    steps = collections.defaultdict(list)
    for output, (start, end, cmdhash) in latest.items():
        steps[(start, end, cmdhash)].append(output)
    return [(start, end, outputs) for (start, end, _), outputs in steps.items()]


OBJECT = re.compile(r"^(?:(.*)/)?CMakeFiles/([^/]+)\.dir/(.+)\.o$")


def classify(output):
    """(target, kind, source) of a step's output; source only for objects, as a path of the tree."""
    m = OBJECT.match(output)
    if m:
        folder, target, source = m.group(1) or "", m.group(2), m.group(3)
        # CMake writes a source outside the target's folder with "__" for each "..".
        parts = [".." if p == "__" else p for p in source.split("/")]
        source = os.path.normpath(os.path.join(folder, *parts))
        return target, "compile", source
    name = os.path.basename(output)
    if name.endswith(".a"):
        return re.sub(r"^lib|\.a$", "", name), "archive", None
    if "CMakeFiles" in output or name.endswith((".stamp", ".txt", ".png", ".cmake")) or "." in name and not name.endswith(".so"):
        return "(custom)", "other", None
    return name, "link", None


def report_build(path, load, top):
    steps = read_ninja_log(path)
    if not steps:
        print("build-time: %s holds no steps" % path, file=sys.stderr)
        return
    wall_ms = max(e for _, e, _ in steps) - min(s for s, _, _ in steps)
    per_target = collections.defaultdict(lambda: collections.Counter())
    per_kind = collections.Counter()
    per_source = collections.defaultdict(list)
    objects = []
    for start, end, outputs in steps:
        target, kind, source = classify(outputs[0])
        ms = end - start
        per_target[target][kind] += ms
        per_kind[kind] += ms
        if source:
            per_source[source].append((target, ms))
            objects.append((ms, source, target))
    cpu_ms = sum(per_kind.values())
    print("figure build-wall-min %.1f  %s" % (wall_ms / 6e4, load))
    print("figure build-step-cpu-min %.1f  (%d steps; the sum of the steps' wall times)  %s" % (cpu_ms / 6e4, len(steps), load))
    for kind in ("compile", "link", "archive", "other"):
        print("figure build-%s-cpu-min %.1f  %s" % (kind, per_kind[kind] / 6e4, load))
    repeated = {s: uses for s, uses in per_source.items() if len(uses) > 1}
    repeat_ms = sum(sum(ms for _, ms in uses) - max(ms for _, ms in uses) for uses in repeated.values())
    print("figure build-repeated-compile-cpu-min %.1f  (%d sources compiled into more than one target; the copies "
          "beyond the first)  %s" % (repeat_ms / 6e4, len(repeated), load))
    print("\nTargets by processor time (compile + link), s:")
    ranked = sorted(per_target.items(), key=lambda kv: -sum(kv[1].values()))
    for target, kinds in ranked[:top]:
        print("  %7.1f  %-44s compile %6.1f  link %5.1f  archive %4.1f" % (
            sum(kinds.values()) / 1e3, target, kinds["compile"] / 1e3, kinds["link"] / 1e3, kinds["archive"] / 1e3))
    print("\nSlowest objects, s:")
    for ms, source, target in sorted(objects, reverse=True)[:top]:
        print("  %7.1f  %s  (%s)" % (ms / 1e3, source, target))
    print("\nSources compiled into more than one target (copies, s for all):")
    for source, uses in sorted(repeated.items(), key=lambda kv: -sum(ms for _, ms in kv[1])):
        print("  %3d x  %7.1f  %s" % (len(uses), sum(ms for _, ms in uses) / 1e3, source))
    links = sorted(((kinds["link"], t) for t, kinds in per_target.items() if kinds["link"]), reverse=True)
    print("\nSlowest links, s:")
    for ms, target in links[:top]:
        print("  %7.1f  %s" % (ms / 1e3, target))


# CTest's line per finished test: "  3/150 Test  #12: name ......   Passed   12.34 sec".
TEST_LINE = re.compile(r"^\s*\d+/\d+ Test\s+#\d+: (\S+) \.+\**\s*(.+?)\s+([\d.]+) sec$")


def report_tests(path, load, top):
    times = []
    with open(path, errors="replace") as f:
        for line in f:
            m = TEST_LINE.match(line.rstrip("\n"))
            if m:
                times.append((float(m.group(3)), m.group(1), m.group(2).strip()))
    if not times:
        print("build-time: %s holds no CTest result lines" % path, file=sys.stderr)
        return
    total = sum(t for t, _, _ in times)
    print("\nfigure test-programs %d  %s" % (len(times), load))
    print("figure test-sum-min %.1f  (the tests' own times added up)  %s" % (total / 60, load))
    groups = collections.Counter()
    for t, name, _ in times:
        groups[re.sub(r"\.[^.]+$", ".*", name) if name.count(".") >= 2 else name] += t
    print("\nTests by time, s:")
    for t, name, status in sorted(times, reverse=True)[:top]:
        print("  %7.1f  %-50s %s" % (t, name, status))
    print("\nTests registered several times (per language, locale), added up, s:")
    for name, t in groups.most_common():
        if name.endswith(".*"):
            print("  %7.1f  %s" % (t, name))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--ninja-log")
    parser.add_argument("--tests-log")
    parser.add_argument("--build-load")
    parser.add_argument("--tests-load")
    parser.add_argument("--top", type=int, default=25)
    args = parser.parse_args()
    if args.ninja_log:
        report_build(args.ninja_log, load_note(args.build_load), args.top)
    if args.tests_log:
        report_tests(args.tests_log, load_note(args.tests_load), args.top)


if __name__ == "__main__":
    main()
