#!/usr/bin/python3
"""Reads the launch parameters' byte form (base64 text on standard input or in the file named
by the first argument) as docs/websvc.md describes it, independently of the module, and prints
one line per entry with hex UTF-8 texts:

    T <launch type>
    I <hex name> <value>
    S <hex name> <hex value>
    R <hex section> <hex key> <hex value>
    M <hex meeting id> <meeting number> <meeting option>   (version 2: the meeting item)

Exits 1 with a message for malformed input."""
import base64
import binascii
import struct
import sys


class Broken(Exception):
    pass


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, n):
        if n > len(self.data) - self.pos:
            raise Broken("short input at %d" % self.pos)
        b = self.data[self.pos:self.pos + n]
        self.pos += n
        return b

    def u16(self):
        return struct.unpack("<H", self.take(2))[0]

    def u32(self):
        return struct.unpack("<I", self.take(4))[0]

    def i32(self):
        return struct.unpack("<i", self.take(4))[0]

    def i64(self):
        return struct.unpack("<q", self.take(8))[0]

    def narrow(self):
        return self.take(self.u32()).decode("utf-8")

    def wide(self):
        raw = self.take(self.u32())
        try:
            return raw.decode("utf-16-le", errors="strict")
        except UnicodeDecodeError as e:
            raise Broken("bad UTF-16 text: %s" % e)


def hx(text):
    return binascii.hexlify(text.encode("utf-8")).decode("ascii") or "-"


def main():
    text = open(sys.argv[1]).read() if len(sys.argv) > 1 else sys.stdin.read()
    try:
        data = base64.b64decode(text.strip(), validate=True)
        r = Reader(data)
        if r.take(4) != b"KVLP":
            raise Broken("not launch parameters")
        version = r.u16()
        if version not in (1, 2):
            raise Broken("unknown version")
        out = ["T %d" % r.i32()]
        for _ in range(r.u32()):
            name = r.narrow()
            out.append("I %s %d" % (hx(name), r.i64()))
        for _ in range(r.u32()):
            name = r.narrow()
            out.append("S %s %s" % (hx(name), hx(r.wide())))
        for _ in range(r.u32()):
            section = r.wide()
            key = r.wide()
            out.append("R %s %s %s" % (hx(section), hx(key), hx(r.wide())))
        if version == 2:
            item = Reader(r.take(r.u32()))
            if item.take(4) != b"KVMI" or item.u16() not in (1, 2):
                raise Broken("not a meeting item")
            meeting_id = item.wide()
            number = item.i64()
            item.wide()  # password
            out.append("M %s %d %d" % (hx(meeting_id), number, item.i64()))
        if r.pos != len(data):
            raise Broken("bytes left over")
    except (Broken, binascii.Error, UnicodeDecodeError, struct.error) as e:
        print("launch_param_reader: %s" % e, file=sys.stderr)
        return 1
    print("\n".join(out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
