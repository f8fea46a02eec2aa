#!/usr/bin/python3
"""Reads a profile file with Python's ConfigParser and checks expected values.

Usage: ini_readback.py FILE [SECTION KEY VALUE]... [--absent SECTION KEY]...
        [--sections SECTION,SECTION,...]

The file is decoded as a Windows program writes it: UTF-16LE when it starts with FF FE,
UTF-8 otherwise (a UTF-8 BOM is skipped). Section names compare exactly, keys exactly
(optionxform=str). Exits 0 when every expectation holds; prints each mismatch otherwise.
"""
import configparser
import sys


def load(path):
    with open(path, "rb") as f:
        raw = f.read()
    if raw.startswith(b"\xff\xfe"):
        text = raw[2:].decode("utf-16-le")
    else:
        text = raw.decode("utf-8-sig")
    parser = configparser.ConfigParser(interpolation=None, strict=False)
    parser.optionxform = str
    parser.read_string(text, source=path)
    return parser


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    parser = load(argv[1])
    args = argv[2:]
    failures = []
    i = 0
    while i < len(args):
        if args[i] == "--absent":
            section, key = args[i + 1], args[i + 2]
            if parser.has_section(section) and key in parser[section]:
                failures.append(f"[{section}] {key}: expected absent, got {parser[section][key]!r}")
            i += 3
        elif args[i] == "--sections":
            want = [s for s in args[i + 1].split(",") if s]
            if parser.sections() != want:
                failures.append(f"sections: expected {want!r}, got {parser.sections()!r}")
            i += 2
        else:
            section, key, value = args[i], args[i + 1], args[i + 2]
            got = parser[section].get(key) if parser.has_section(section) else None
            if got != value:
                failures.append(f"[{section}] {key}: expected {value!r}, got {got!r}")
            i += 3
    for f in failures:
        print(f, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
