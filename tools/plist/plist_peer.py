#!/usr/bin/python3
"""Property-list peer of the receiver's tests, on Python's plistlib.

  gen SEED COUNT DIR        writes DIR/<i>.bin (binary) and DIR/<i>.xml (XML) of COUNT random
                            trees made from SEED
  check SEED COUNT DIR EXT  loads DIR/<i>.<EXT> and compares it with tree i of SEED (types
                            compared too: True is not 1, 1.0 is not 1); exit status 1 on a
                            difference, which is printed

  flat FILE                 loads FILE (either form) and prints one line per leaf: its path
                            (keys and indexes joined by "."), "=", its value (data as
                            hexadecimal, true/false, reals as repr); dictionaries' key order
                            is printed as path "#keys" = keys joined by ","

The trees leave out what the two implementations define differently: whitespace-only strings,
control characters, -0.0 (plistlib merges it with 0.0), dates before 1970 or with fractions, integers outside 64 bits, NaN.
"""
import datetime
import os
import plistlib
import random
import sys

ALPHABET = "abcXYZ019 _-.<>&'\"é€日本語ßΩ😀"


def text(rng, allow_empty=True):
    while True:
        n = rng.randint(0 if allow_empty else 1, 24)
        s = "".join(rng.choice(ALPHABET) for _ in range(n))
        if s == "" and allow_empty:
            return s
        if s.strip() != "":
            return s


def leaf(rng):
    k = rng.randrange(9)
    if k == 0:
        return rng.choice([True, False])
    if k == 1:
        return rng.choice([0, 1, -1, 255, 256, 65535, 65536, 2**31, 2**32, -2**40, 2**63 - 1,
                           -2**63, rng.randint(-2**63, 2**63 - 1)])
    if k == 2:
        return rng.choice([0.0, 1.5, -2.25, 1e-300, 1e300, 0.1, rng.uniform(-1e9, 1e9)])
    if k == 3:
        return text(rng)
    if k == 4:
        return bytes(rng.randrange(256) for _ in range(rng.choice([0, 3, 14, 15, 16, 100])))
    if k == 5:
        return datetime.datetime(1970, 1, 1) + datetime.timedelta(seconds=rng.randint(0, 4102444800))
    if k == 6:
        return rng.randint(-2**63, -1)
    if k == 7:
        return text(rng, allow_empty=False)
    return rng.random() * 1000


def tree(rng, depth=0):
    k = rng.randrange(4) if depth < 4 else 3
    if k == 0:
        return {text(rng, allow_empty=False): tree(rng, depth + 1) for _ in range(rng.randint(0, 17))}
    if k == 1:
        return [tree(rng, depth + 1) for _ in range(rng.choice([0, 1, 14, 15, 16, 20]))]
    if k == 2 and depth == 0:
        return {"nested": {"deeper": [tree(rng, depth + 2) for _ in range(15)]}}
    return leaf(rng)


def trees(seed, count):
    rng = random.Random(seed)
    # The root is always a container, as AirPlay bodies are.
    return [{"root": tree(rng), "list": [leaf(rng) for _ in range(15)], "n": i} for i in range(count)]


def same(a, b, path="root"):
    if type(a) is not type(b):
        return f"{path}: {type(a).__name__} {a!r} vs {type(b).__name__} {b!r}"
    if isinstance(a, dict):
        if sorted(a) != sorted(b):
            return f"{path}: keys {sorted(a)!r} vs {sorted(b)!r}"
        for k in a:
            d = same(a[k], b[k], f"{path}.{k}")
            if d:
                return d
        return None
    if isinstance(a, list):
        if len(a) != len(b):
            return f"{path}: length {len(a)} vs {len(b)}"
        for i, (x, y) in enumerate(zip(a, b)):
            d = same(x, y, f"{path}[{i}]")
            if d:
                return d
        return None
    if isinstance(a, float):
        if a != b or str(a) != str(b):  # -0.0 and 0.0 differ here
            return f"{path}: {a!r} vs {b!r}"
        return None
    return None if a == b else f"{path}: {a!r} vs {b!r}"


def flat(value, path, out):
    if isinstance(value, dict):
        out.append(f"{path}#keys=" + ",".join(value.keys()))
        for k, v in value.items():
            flat(v, f"{path}.{k}" if path else k, out)
    elif isinstance(value, list):
        out.append(f"{path}#count={len(value)}")
        for i, v in enumerate(value):
            flat(v, f"{path}.{i}" if path else str(i), out)
    elif isinstance(value, bool):
        out.append(f"{path}=" + ("true" if value else "false"))
    elif isinstance(value, bytes):
        out.append(f"{path}={value.hex()}")
    elif isinstance(value, float):
        out.append(f"{path}={value!r}")
    else:
        out.append(f"{path}={value}")


def main():
    if sys.argv[1] == "flat":
        with open(sys.argv[2], "rb") as f:
            out = []
            flat(plistlib.loads(f.read()), "", out)
        print("\n".join(out))
        return 0
    cmd, seed, count, folder = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    made = trees(seed, count)
    if cmd == "gen":
        for i, t in enumerate(made):
            with open(os.path.join(folder, f"{i}.bin"), "wb") as f:
                f.write(plistlib.dumps(t, fmt=plistlib.FMT_BINARY, sort_keys=True))
            with open(os.path.join(folder, f"{i}.xml"), "wb") as f:
                f.write(plistlib.dumps(t, fmt=plistlib.FMT_XML, sort_keys=True))
        return 0
    ext = sys.argv[5]
    status = 0
    for i, t in enumerate(made):
        with open(os.path.join(folder, f"{i}.{ext}"), "rb") as f:
            got = plistlib.loads(f.read())
        d = same(t, got)
        if d:
            print(f"tree {i} ({ext}): {d}")
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())
