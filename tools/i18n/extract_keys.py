#!/usr/bin/env python3
"""Prints every catalogue key the shipped code uses, one escaped key a line, sorted by bytes.
Exits 1, naming each one, when a translation call's key is not a string literal."""
import sys
import catalogue as cat

def main():
    keys, problems = cat.scan_code()
    for key in sorted(keys, key=cat.sort_key):
        where = ("\t" + keys[key]) if "--where" in sys.argv else ""
        print(cat.escape(key) + where)
    for problem in problems:
        print(problem, file=sys.stderr)
    return 1 if problems else 0

if __name__ == "__main__":
    sys.exit(main())
