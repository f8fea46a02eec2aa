"""Reads back JSON texts written by the messenger's map writer.

Input file: one case per line, three tab-separated fields: the expected map as hex of
key=value pairs joined by ",", then the hex of the written text. Each written text must be
one JSON object (or null for an empty map) whose members, in order, are the expected pairs.
Prints "ok" or the first mismatch; the exit status is 0 only when every case matched.
"""
import json
import sys


def pairs_of(field):
    out = []
    if not field:
        return out
    for pair in field.split(","):
        k, v = pair.split("=")
        out.append((bytes.fromhex(k).decode("utf-8"), bytes.fromhex(v).decode("utf-8")))
    return out


def main(path):
    with open(path, "r", encoding="ascii") as f:
        for n, line in enumerate(f.read().splitlines(), 1):
            expected_field, text_hex = line.split("\t")
            expected = pairs_of(expected_field)
            text = bytes.fromhex(text_hex).decode("utf-8")
            if not text.endswith("\n") or "\n" in text[:-1]:
                print("case %d: not one line ending in a line feed: %r" % (n, text))
                return 1
            value = json.loads(text, object_pairs_hook=list)
            got = [] if value is None else value
            if not expected and value is not None:
                print("case %d: empty map not written as null: %r" % (n, text))
                return 1
            if got != expected:
                print("case %d: %r read back as %r" % (n, expected, got))
                return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
