#!/usr/bin/env python3
"""Prints every catalogue key the shipped code uses, one escaped key a line, sorted by bytes."""
import sys
import catalogue as cat

def main():
    keys = cat.code_keys()
    for key in sorted(keys, key=cat.sort_key):
        where = ("\t" + keys[key]) if "--where" in sys.argv else ""
        print(cat.escape(key) + where)

if __name__ == "__main__":
    main()
