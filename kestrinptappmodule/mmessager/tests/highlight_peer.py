"""Maps search-hit ranges from a snippet onto a message body, independently of the C++ record.

Reads one JSON case per line from the file named on the command line; prints per case "false"
or "true" followed by the mapped ranges as start-end pairs.
"""
import json
import sys


def offset_for(body, snippet, kind, prefix, suffix):
    """The shift of the snippet's ranges into the body, or None when the hit does not map."""
    if kind == 1:
        if snippet[:len(prefix)] == prefix:
            core = snippet[len(prefix):]
            positions = [i for i, ch in enumerate(body) if ch in core]
            if not positions or positions[-1] != len(body) - 1:
                return None
            return len(body) - len(core) - len(prefix)
        return 0
    if kind == 2:
        if len(snippet) < len(suffix):
            return None
        if snippet[len(snippet) - len(suffix):] == suffix:
            core = snippet[:len(snippet) - len(suffix)]
            positions = [i for i, ch in enumerate(body) if ch in core]
            if not positions or positions[0] != 0:
                return None
        return 0
    if kind == 3:
        if len(snippet) < len(suffix):
            return None
        if (len(snippet) >= len(prefix) + len(suffix) and snippet.startswith(prefix)
                and snippet.endswith(suffix)):
            core = snippet[len(prefix):len(snippet) - len(suffix)]
            at = body.find(core)
            if at < 0:
                return None
            return at - len(prefix)
        return 0
    return 0


def main():
    with open(sys.argv[1], encoding="utf-8") as cases:
        for line in cases:
            case = json.loads(line)
            body, snippet = case["body"], case["snippet"]
            if not body or not snippet:
                print("false")
                continue
            offset = offset_for(body, snippet, case["kind"], case["prefix"], case["suffix"])
            if offset is None:
                print("false")
                continue
            mapped = [(s + offset, e + offset) for s, e in case["ranges"]]
            if any(s < 0 or e >= len(body) for s, e in mapped):
                print("false")
                continue
            print(" ".join(["true"] + ["%d-%d" % r for r in mapped]))


if __name__ == "__main__":
    main()
