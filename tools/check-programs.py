#!/usr/bin/env python3
"""Fails when a test, benchmark or tool starts a program that scripts/programs.sh does not list.

That list is what scripts/install-deps.sh installs and what scripts/run-tests.sh checks before the
tests run; a program missing from it works on a developer's machine that happens to have it and
fails on a fresh one. The programs are found where the sources start them: a command list handed to
subprocess or to a spawn helper (subprocess.run(["ffmpeg", ...]), run({"paplay", ...})), execlp and
posix_spawnp, the first word of a command line given to popen, and a CMake test's COMMAND that
is not a target of the build.

usage: check-programs.py --root SOURCE_DIR"""
import argparse
import os
import re
import subprocess
import sys

NAME = r'([A-Za-z][\w.+-]*|/usr/bin/[\w.+-]+)'
PYTHON_STARTS = [
    # subprocess.run(["x", ...]), Popen(["x", ...]), run("x", ...) through a small helper, which()
    re.compile(r'(?:subprocess\.\w+|Popen)\(\s*\[\s*"' + NAME + '"'),
    re.compile(r'\brun\(\s*"' + NAME + r'"\s*,'),
    re.compile(r'shutil\.which\(\s*"' + NAME + '"'),
    # a command list kept for later: ff = ["ffmpeg", "-y", ...]
    re.compile(r'=\s*\[\s*"' + NAME + r'"\s*,\s*"-'),
]
CPP_STARTS = [
    # run({"x", ...}), execlp("x", ...), posix_spawnp(&pid, "x", ...), {"/usr/bin/x", ...}
    re.compile(r'\brun\(\s*\{\s*"' + NAME + '"'),
    re.compile(r'\bexecl?p\(\s*"' + NAME + '"'),
    re.compile(r'posix_spawnp\([^,]*,\s*"' + NAME + '"'),
    re.compile(r'\{\s*"(/usr/bin/[\w.+-]+)"'),
    # the first word of a command line for popen
    re.compile(r'\bcommand\s*=\s*"' + NAME + r' '),
]
CMAKE_COMMAND = re.compile(r'\bCOMMAND\s+"?([A-Za-z][\w.+-]*)')
CMAKE_TARGET = re.compile(r'\b(?:add_executable|add_custom_target|kd_\w+)\(\s*([\w.+-]+)')
SOURCES = (".py", ".cpp", ".h")


def listed_programs(root):
    out = subprocess.run(["bash", "-c", 'source scripts/programs.sh; for e in "${needed_programs[@]}"; do echo "${e%% *}"; done'],
                         cwd=root, capture_output=True, text=True, check=True).stdout
    return set(out.split())


def tracked_files(root):
    out = subprocess.run(["git", "ls-files", "tests", "bench", "scripts", "tools", "CMakeLists.txt", "cmake"],
                         cwd=root, capture_output=True, text=True)
    if out.returncode == 0 and out.stdout.strip():
        return out.stdout.split()
    found = []
    for top in ("tests", "bench", "scripts", "tools", "cmake"):
        for folder, _, names in os.walk(os.path.join(root, top)):
            found += [os.path.relpath(os.path.join(folder, n), root) for n in names]
    return found + ["CMakeLists.txt"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    root = parser.parse_args().root
    listed = listed_programs(root)
    files = tracked_files(root)
    texts = {}
    for rel in files:
        if rel == "tools/check-programs.py":  # its own patterns and examples start nothing
            continue
        if rel.endswith(SOURCES) or os.path.basename(rel) == "CMakeLists.txt" or rel.endswith(".cmake"):
            with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
                texts[rel] = f.read()
    targets = set()
    for rel, text in texts.items():
        if not rel.endswith(SOURCES):
            targets.update(CMAKE_TARGET.findall(text))
    started = {}
    for rel, text in texts.items():
        if rel.endswith(".py"):
            names = [n for pattern in PYTHON_STARTS for n in pattern.findall(text)]
        elif rel.endswith(SOURCES):
            names = [n for pattern in CPP_STARTS for n in pattern.findall(text)]
        else:
            names = [n for n in CMAKE_COMMAND.findall(text) if n not in targets]
        for name in names:
            started.setdefault(name, rel)
    unlisted = sorted(n for n in started if n not in listed)
    for name in unlisted:
        print("FAIL %s starts \"%s\", which scripts/programs.sh does not list (nor install)" % (started[name], name))
    if not unlisted:
        print("check-programs: the %d programs the sources start are all listed" % len(started))
    return 1 if unlisted else 0


if __name__ == "__main__":
    sys.exit(main())
