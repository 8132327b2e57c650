#!/usr/bin/env python3
"""Checks the catalogue against the code: every language holds exactly the code's key set, sorted
by bytes, without duplicates or empty values, and every translation keeps its key's printf
conversions in order; and every translation call of the code names its key as a string literal
(or by name, in a file that marks its stored keys with KD_I18N_KEY).
Exit 1 and a list of problems otherwise.

  --missing   print a JSON template of the keys the code uses that some language lacks
  --prune     remove entries whose key the code no longer uses (under the catalogue lock)"""
import fcntl
import json
import os
import sys
import catalogue as cat


def check():
    code_keys, problems = cat.scan_code()
    wanted = set(code_keys)
    for code in cat.LANGUAGES:
        try:
            entries = cat.read_catalogue(code)
        except ValueError as e:
            problems.append(str(e))
            continue
        keys = [k for k, _ in entries]
        if keys != sorted(keys, key=cat.sort_key):
            problems.append("%s: entries are not sorted by key bytes" % code)
        seen = set()
        for key, value in entries:
            if key in seen:
                problems.append("%s: duplicate key %r" % (code, key))
            seen.add(key)
            if not value:
                problems.append("%s: empty value for %r" % (code, key))
            elif cat.conversions(value) != cat.conversions(key):
                problems.append("%s: %r changes the conversions %s to %s"
                                % (code, key, cat.conversions(key), cat.conversions(value)))
        for key in sorted(wanted - seen, key=cat.sort_key):
            problems.append("%s: missing %r (used in %s)" % (code, key, code_keys[key]))
        for key in sorted(seen - wanted, key=cat.sort_key):
            problems.append("%s: %r is not used by the code" % (code, key))
    return problems


def missing_template():
    wanted = cat.code_keys()
    template = {}
    for code in cat.LANGUAGES:
        have = dict(cat.read_catalogue(code))
        for key in wanted:
            if key not in have:
                template.setdefault(key, {c: dict(cat.read_catalogue(c)).get(key, "") for c in cat.LANGUAGES})
    return template


def prune():
    wanted = set(cat.code_keys())
    with open(os.path.join(cat.CATALOGUE_DIR, ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        for code in cat.LANGUAGES:
            entries = [(k, v) for k, v in cat.read_catalogue(code) if k in wanted]
            cat.write_catalogue(code, entries)


def main():
    if "--missing" in sys.argv:
        json.dump(missing_template(), sys.stdout, ensure_ascii=False, indent=1)
        print()
        return 0
    if "--prune" in sys.argv:
        prune()
        return 0
    problems = check()
    if problems:
        print("\n".join(problems[:200]))
        if len(problems) > 200:
            print("... and %d more" % (len(problems) - 200))
        return 1
    print("catalogue: %d keys in %d languages" % (len(cat.code_keys()), len(cat.LANGUAGES)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
