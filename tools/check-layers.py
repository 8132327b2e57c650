#!/usr/bin/env python3
"""Checks that the product's folders stay layers: a file includes only its own folder and lower
layers, the standalone programs only what their rule allows, and no folders form a loop.

    check-layers.py [--root DIR] [--links FILE]

Every `#include "room/..."` of the product code is read (tests/, bench/, tools/ and resources/ are
test, measuring and build tools and are not checked). An include of a higher layer fails with the
file and line. With --links, the library links that the build recorded (one line per target:
its folder, its name, its sources and the libraries it links) are held to the same rule. The last line is
`figure include-cycles N`: how many folders sit in a loop of folders (by their includes); any
loop fails the check as well.
"""

import argparse
import os
import re
import sys

# The layers, lowest first. Folders of one layer may include each other (but must not form a loop).
LAYERS = [
    ("platform", "i18n"),
    ("project",),
    ("media",),
    ("state", "ui"),
    ("render",),
    ("editor", "home", "captions", "updater"),
    ("shell",),
    ("automation",),
]

# Standalone programs: outside the layers, each with the only folders (or files) it may include.
# A folder name allows the whole folder, "folder/file.h" one header (and a library of that folder
# whose sources all belong to allowed headers). Never Qt, FFmpeg or the switch reader.
STD_ONLY_PLATFORM = (
    "platform/files.h", "platform/utf.h", "platform/user_folders.h", "platform/ascii_case.h",
    "platform/root_only_path.h", "platform/test_pause.h")
STANDALONE = {
    # The MP4 tool: standard library, translations and the standard-library part of platform/.
    "remux": ("i18n",) + STD_ONLY_PLATFORM,
    # The update launcher: standard library and OpenSSL, the same part of the project as remux.
    "launcher": ("i18n",) + STD_ONLY_PLATFORM,
}

# Folders that hold no product code: tests, benchmarks and build or developer tools.
NOT_PRODUCT = {"tests", "bench", "tools", "resources", "scripts", "cmake", "build", "docs"}

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".c", ".inc", ".in")
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([A-Za-z0-9_]+)/([^">]+)[">]')


def rank_of():
    ranks = {}
    for level, rooms in enumerate(LAYERS):
        for room in rooms:
            ranks[room] = level
    return ranks


RANK = rank_of()
ROOMS = set(RANK) | set(STANDALONE)


def may_include(room, target_room, target_path):
    """None when `room` may include `target_room/target_path`, else the reason it may not."""
    if room == target_room:
        return None
    if target_room in ("tests", "bench"):
        return "product code never includes tests or benchmarks"
    if target_room not in ROOMS:
        return None  # a system header, or a generated one that merely has a folder
    if room in STANDALONE:
        allowed = STANDALONE[room]
        if target_room in allowed or f"{target_room}/{target_path}" in allowed:
            return None
        return f"{room}/ may include only {', '.join(allowed)}"
    if target_room in STANDALONE:
        return f"{target_room}/ is a program of its own"
    if RANK[target_room] > RANK[room]:
        return f"{target_room}/ is a higher layer than {room}/"
    return None


def product_folders(root):
    """The top-level folders that hold product code; a folder with sources and no rule is an error."""
    folders, unknown = [], []
    for name in sorted(os.listdir(root)):
        path = os.path.join(root, name)
        if not os.path.isdir(path) or name.startswith(".") or name in NOT_PRODUCT or name.startswith("build"):
            continue
        has_sources = any(f.endswith(SOURCE_SUFFIXES) for _, _, files in os.walk(path) for f in files)
        if not has_sources:
            continue
        (folders if name in ROOMS else unknown).append(name)
    return folders, unknown


def read_includes(root, room):
    for directory, subdirs, files in os.walk(os.path.join(root, room)):
        subdirs.sort()
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(directory, name)
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    match = INCLUDE.match(line)
                    if match:
                        yield os.path.relpath(path, root), number, match.group(1), match.group(2)


def rooms_in_loops(edges):
    """The folders that lie on a loop of the include graph (strongly connected, more than one)."""
    index, low, on_stack, stack, counter, in_loop = {}, {}, set(), [], [0], set()
    nodes = sorted(set(edges) | {b for targets in edges.values() for b in targets})

    def visit(node):
        index[node] = low[node] = counter[0]
        counter[0] += 1
        stack.append(node)
        on_stack.add(node)
        for nxt in sorted(edges.get(node, ())):
            if nxt not in index:
                visit(nxt)
                low[node] = min(low[node], low[nxt])
            elif nxt in on_stack:
                low[node] = min(low[node], index[nxt])
        if low[node] == index[node]:
            component = []
            while True:
                top = stack.pop()
                on_stack.discard(top)
                component.append(top)
                if top == node:
                    break
            if len(component) > 1:
                in_loop.update(component)

    for node in nodes:
        if node not in index:
            visit(node)
    return sorted(in_loop)


def check_links(path, errors):
    """Lines "folder<TAB>target<TAB>sources<TAB>links" written by the build: a target of a folder
    links only its own and lower layers' libraries. A standalone program may link a library of
    another folder only when that folder is allowed whole, or when every source of the library
    belongs to a header its rule names (the standard-library part of platform/)."""
    targets = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if len(fields) == 4:
                room, target, sources, links = fields
                targets[target] = (room, sources.split(), links.split())
    for target, (room, _, links) in sorted(targets.items()):
        if room not in ROOMS:
            continue
        for other in links:
            if other not in targets:
                continue  # a system or an imported library
            other_room, other_sources, _ = targets[other]
            if other_room not in ROOMS or other_room == room:
                continue  # a generated library (resources/) or one of its own
            if room in STANDALONE:
                allowed = STANDALONE[room]
                headers = [f"{other_room}/{os.path.splitext(name)[0]}.h" for name in other_sources]
                why = None if other_room in allowed or (headers and all(h in allowed for h in headers)) else (
                    f"{room}/ may link only {', '.join(allowed)}")
            else:
                why = may_include(room, other_room, "")
            if why:
                errors.append(f"{path}: {target} ({room}/) links {other} ({other_room}/): {why}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    parser.add_argument("--links", help="the build's record of library links")
    args = parser.parse_args()
    root = os.path.abspath(args.root)

    errors = []
    folders, unknown = product_folders(root)
    for name in unknown:
        errors.append(f"{name}/: a folder of product code without a layer (add it to LAYERS or STANDALONE)")

    edges = {}
    for room in folders:
        for path, number, target_room, target_path in read_includes(root, room):
            if target_room != room and target_room in ROOMS:
                edges.setdefault(room, set()).add(target_room)
            why = may_include(room, target_room, target_path)
            if why:
                errors.append(f"{path}:{number}: includes {target_room}/{target_path}: {why}")

    if args.links:
        if os.path.exists(args.links):
            check_links(args.links, errors)
        else:
            errors.append(f"{args.links}: no record of the library links")

    loops = rooms_in_loops(edges)
    if loops:
        errors.append("folders in a loop of includes: " + ", ".join(loops))
    for error in errors:
        print(error)
    print(f"figure include-cycles {len(loops)}")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
