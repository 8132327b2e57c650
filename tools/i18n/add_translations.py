#!/usr/bin/env python3
"""Merges translations into the 25 catalogue files.

Usage: add_translations.py FILE.json [FILE.json ...]
FILE.json: {"한국어 키": {"en": "...", "ja": "...", ... every language}, ...}
Existing entries for the same key are replaced. The files stay sorted. A key whose translations
miss a language, hold an empty value or change its printf conversions is refused, and nothing is
written for any file given."""
import fcntl
import json
import os
import sys
import catalogue as cat


def validate(data):
    problems = []
    for key, values in data.items():
        if not key:
            problems.append("empty key")
            continue
        if not isinstance(values, dict):
            problems.append("%r: expected an object of languages" % key)
            continue
        want = cat.conversions(key)
        for code in cat.LANGUAGES:
            value = values.get(code)
            if not value:
                problems.append("%r: no %s translation" % (key, code))
            elif cat.conversions(value) != want:
                problems.append("%r: %s translation has conversions %s, the key %s"
                                % (key, code, cat.conversions(value), want))
        extra = set(values) - set(cat.LANGUAGES)
        if extra:
            problems.append("%r: unknown languages %s" % (key, sorted(extra)))
    return problems


def main(paths):
    merged = {}
    for path in paths:
        with open(path, encoding="utf-8") as f:
            merged.update(json.load(f))
    problems = validate(merged)
    if problems:
        print("\n".join(problems), file=sys.stderr)
        return 1
    os.makedirs(cat.CATALOGUE_DIR, exist_ok=True)
    with open(os.path.join(cat.CATALOGUE_DIR, ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        for code in cat.LANGUAGES:
            entries = dict(cat.read_catalogue(code))
            for key, values in merged.items():
                entries[key] = values[code]
            cat.write_catalogue(code, entries.items())
    print("added %d keys to %d languages" % (len(merged), len(cat.LANGUAGES)))
    return 0


if __name__ == "__main__":
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1:]))
