"""The contact record's outside peer: JSON texts as Python's json module writes them, a reader
of the texts the record writes, and a reader of the buddy rows of a messenger database file.

  texts             prints one case a line: name TAB hex of the UTF-8 text
  readback FILE     FILE: one case a line, TAB-separated: cmdModifyTime, hex of the extension
                    text, then pairs of hex command and hex description, last the hex of the
                    written text. The text must be the compact, key-sorted UTF-8 JSON of that
                    object (members left out when 0 or empty). Prints "ok" or the first mismatch.
  dbrows DB         reads the buddy rows (family 1) of the database with the sqlite3 program and
                    prints each row's key and decoded fields, one row a line, TAB-separated:
                    i32:N, i64:N or w:hex-of-UTF-8 per field (decode also reads u32:N, u64:N
                    and a:hex of narrow texts, for the other families' rows).
"""
import json
import struct
import subprocess
import sys


def texts():
    big = 18446744073709551616  # one past the unsigned 64-bit range
    cases = [
        ("r_basic", json.dumps({"cmdModifyTime": 5000000000,
                                "commands": [{"command": "/help", "shortDescription": "Hilfe \u00fc"}]})),
        ("r_order_extra", json.dumps({"commands": [{"shortDescription": "d", "extra": 1, "command": "/a"},
                                                   {"command": "/b"}],
                                      "zzz": [1, {"q": None}], "cmdModifyTime": 7})),
        ("r_wrong_types", json.dumps({"cmdModifyTime": "12",
                                      "commands": [{"command": 7, "shortDescription": None}]})),
        ("r_commands_object", json.dumps({"cmdModifyTime": 3, "commands": {"command": "/x"}})),
        ("r_int64_max", json.dumps({"cmdModifyTime": 9223372036854775807, "commands": []})),
        ("r_past_64", json.dumps({"cmdModifyTime": big, "commands": []})),
        ("r_uint64_max", json.dumps({"cmdModifyTime": big - 1})),
        ("r_negative", json.dumps({"cmdModifyTime": -5})),
        ("r_fraction", json.dumps({"cmdModifyTime": 1.5})),
        ("r_whole_float", json.dumps({"cmdModifyTime": 2.0})),
        ("r_extension", json.dumps({"extension": json.dumps({"x": [1], "cmdModifyTime": 42}),
                                    "commands": []})),
        ("r_escaped_unicode", json.dumps({"commands": [{"command": "/\u00f1\U0001F600",
                                                        "shortDescription": "\u4e2d"}]})),
        ("r_raw_unicode", json.dumps({"commands": [{"command": "/\u00f1\U0001F600",
                                                    "shortDescription": "\u4e2d"}]},
                                     ensure_ascii=False)),
        ("r_bad_extension", json.dumps({"extension": json.dumps({"cmdModifyTime": 4})[:-1],
                                        "commands": [{"command": "/y"}]})),
        ("r_malformed", json.dumps({"commands": [{"command": "/z"}]})[:-3]),
        ("p_basic", json.dumps({"dn": ["+1 555", "0049"], "ext": "12", "cn": "co", "more": True})),
        ("p_wrong", json.dumps({"cn": 5, "ext": None, "dn": ["a", 3, "b"]})),
        ("p_malformed", json.dumps({"cn": "x"})[:-1]),
        ("p_array_root", json.dumps([{"cn": "x"}])),
    ]
    for name, text in cases:
        print("%s\t%s" % (name, text.encode("utf-8").hex()))
    return 0


def unhex(field):
    return bytes.fromhex(field).decode("utf-8")


def readback(path):
    with open(path, "r", encoding="ascii") as f:
        for n, line in enumerate(f.read().splitlines(), 1):
            fields = line.split("\t")
            mod, ext, text = int(fields[0]), unhex(fields[1]), unhex(fields[-1])
            pairs = fields[2:-1]
            expected = {}
            if mod > 0:
                expected["cmdModifyTime"] = mod
            if ext:
                expected["extension"] = ext
            commands = [{"command": unhex(pairs[i]), "shortDescription": unhex(pairs[i + 1])}
                        for i in range(0, len(pairs), 2)]
            if commands:
                expected["commands"] = commands
            try:
                got = json.loads(text)
            except ValueError as e:
                print("case %d: not JSON (%s): %r" % (n, e, text))
                return 1
            if got != expected:
                print("case %d: %r != %r" % (n, got, expected))
                return 1
            compact = json.dumps(expected, sort_keys=True, separators=(",", ":"), ensure_ascii=False)
            if text != compact:
                print("case %d: not compact UTF-8: %r (expected %r)" % (n, text, compact))
                return 1
    print("ok")
    return 0


def decode(data):
    out, at = [], 0
    while at < len(data):
        t = data[at]
        at += 1
        if t == 2:
            out.append("i32:%d" % struct.unpack_from("<i", data, at)[0])
            at += 4
        elif t == 3:
            out.append("u32:%d" % struct.unpack_from("<I", data, at)[0])
            at += 4
        elif t == 4:
            out.append("i64:%d" % struct.unpack_from("<q", data, at)[0])
            at += 8
        elif t == 5:
            out.append("u64:%d" % struct.unpack_from("<Q", data, at)[0])
            at += 8
        elif t == 6:
            n = struct.unpack_from("<I", data, at)[0]
            at += 4
            out.append("a:" + data[at:at + n].hex())
            at += n
        elif t == 7:
            n = struct.unpack_from("<I", data, at)[0]
            at += 4
            text = data[at:at + n].decode("utf-16-le")
            at += n
            out.append("w:" + text.encode("utf-8").hex())
        else:
            raise ValueError("type %d at %d" % (t, at - 1))
    return out


def dbrows(db):
    sql = "SELECT hex(k1), hex(data) FROM rec WHERE fam = 1 ORDER BY k1;"
    res = subprocess.run(["sqlite3", "-readonly", "-batch", "-noheader", "-separator", "|", db, sql],
                         capture_output=True, text=True, check=True)
    for line in res.stdout.splitlines():
        key, data = line.split("|")
        print("\t".join([bytes.fromhex(key).hex()] + decode(bytes.fromhex(data))))
    return 0


def main(argv):
    if argv[1] == "texts":
        return texts()
    if argv[1] == "readback":
        return readback(argv[2])
    if argv[1] == "dbrows":
        return dbrows(argv[2])
    print("unknown mode")
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
