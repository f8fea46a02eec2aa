#!/usr/bin/python3
"""Checks that a shared library exports exactly the interface listed in a file.

Usage: check_exports.py NM LIBRARY EXPECTED_LIST
EXPECTED_LIST holds one demangled symbol a line (as `nm -DC` prints it); blank lines and lines
starting with '#' are ignored. A line ending in '*' is a prefix that further exports may match
(a namespace exported as a whole); it is never reported missing. Missing and unexpected exports
are both failures, so the list and the library's version script cannot drift apart.
"""
import subprocess
import sys


def read_list(path):
    with open(path, encoding="utf-8") as f:
        return {l.strip() for l in f if l.strip() and not l.lstrip().startswith("#")}


def main():
    nm, lib, listing = sys.argv[1], sys.argv[2], sys.argv[3]
    listed = read_list(listing)
    prefixes = tuple(l[:-1] for l in listed if l.endswith("*"))
    want = {l for l in listed if not l.endswith("*")}
    out = subprocess.run([nm, "-DC", "--defined-only", lib], check=True, capture_output=True,
                         text=True).stdout
    have = set()
    for line in out.splitlines():
        parts = line.split(None, 2)
        if len(parts) == 3 and parts[1] in "TtWwDdBbRrVvi":
            have.add(parts[2])
    for name in sorted(want - have):
        print("missing export:", name)
    unexpected = {n for n in have - want if not (prefixes and n.startswith(prefixes))}
    for name in sorted(unexpected):
        print("unexpected export:", name)
    return 1 if (want - have) or unexpected else 0


if __name__ == "__main__":
    sys.exit(main())
