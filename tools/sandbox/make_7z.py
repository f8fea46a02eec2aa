#!/usr/bin/python3
"""Writes a 7z archive of stored (copy-method) entries exactly as listed, for crafted test cases.

Usage: make_7z.py OUT.7z ENTRIES.json

ENTRIES.json is a list of objects, kept in their order:
  {"name": "a/b.txt", "data": "text"}            a file (UTF-8 text)
  {"name": "a/b.bin", "hex": "00ff10"}           a file (bytes)
  {"name": "a", "dir": true}                     a folder
  optional "attributes": Windows attribute bits (default 0x20 for files, 0x10 for folders)
  optional "crc": false                          leave the file's CRC out
  optional "bad_crc": true                       store a wrong CRC

Names are written as given (UTF-16LE), "../x" and "/etc/x" included. Each non-empty file is a
folder of its own with the copy coder, so entries come out in the listed order.
"""
import json
import struct
import sys
import zlib


def number(n):
    """7z's variable-length number: the first byte's leading ones count the extra bytes."""
    for extra in range(9):
        if extra < 8 and n < (1 << (7 * (extra + 1))):
            first_bits = n >> (8 * extra)
            mask = (0xFF << (8 - extra)) & 0xFF
            return bytes([mask | first_bits]) + (n & ((1 << (8 * extra)) - 1)).to_bytes(extra, "little")
    return b"\xff" + n.to_bytes(8, "little")


def bits(flags):
    out = bytearray((len(flags) + 7) // 8)
    for i, f in enumerate(flags):
        if f:
            out[i // 8] |= 0x80 >> (i % 8)
    return bytes(out)


def prop(kind, payload):
    return bytes([kind]) + number(len(payload)) + payload


def build(entries):
    streams = []  # (data, crc or None)
    empty_stream, empty_file, names, attributes = [], [], b"", []
    for e in entries:
        is_dir = bool(e.get("dir"))
        data = bytes.fromhex(e["hex"]) if "hex" in e else e.get("data", "").encode("utf-8")
        if is_dir:
            data = b""
        empty = len(data) == 0
        empty_stream.append(empty)
        if empty:
            empty_file.append(not is_dir)
        else:
            crc = None
            if e.get("crc", True):
                crc = zlib.crc32(data) & 0xFFFFFFFF
                if e.get("bad_crc"):
                    crc ^= 0x1
            streams.append((data, crc))
        names += e["name"].encode("utf-16-le") + b"\0\0"
        attributes.append(e.get("attributes", 0x10 if is_dir else 0x20))

    header = b"\x01"  # kHeader
    if streams:
        header += b"\x04"  # kMainStreamsInfo
        header += b"\x06" + number(0) + number(len(streams))  # kPackInfo
        header += b"\x09" + b"".join(number(len(d)) for d, _ in streams) + b"\x00"
        header += b"\x07" + b"\x0b" + number(len(streams)) + b"\x00"  # kUnPackInfo, kFolder
        header += b"\x01\x00" * len(streams)  # one coder each: id size 1, the copy coder 00
        header += b"\x0c" + b"".join(number(len(d)) for d, _ in streams) + b"\x00"
        defined = [c is not None for _, c in streams]
        if any(defined):
            header += b"\x08\x0a"  # kSubStreamsInfo, kCRC
            header += b"\x01" if all(defined) else b"\x00" + bits(defined)
            header += b"".join(struct.pack("<I", c) for _, c in streams if c is not None)
            header += b"\x00"
        header += b"\x00"
    header += b"\x05" + number(len(entries))  # kFilesInfo
    if any(empty_stream):
        header += prop(0x0E, bits(empty_stream))
        if any(empty_file):
            header += prop(0x0F, bits(empty_file))
    header += prop(0x11, b"\x00" + names)
    header += prop(0x15, b"\x01\x00" + b"".join(struct.pack("<I", a) for a in attributes))
    header += b"\x00\x00"

    packed = b"".join(d for d, _ in streams)
    tail = struct.pack("<QQI", len(packed), len(header), zlib.crc32(header) & 0xFFFFFFFF)
    start = b"7z\xbc\xaf\x27\x1c\x00\x04" + struct.pack("<I", zlib.crc32(tail) & 0xFFFFFFFF) + tail
    return start + packed + header


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open(sys.argv[2], encoding="utf-8") as f:
        entries = json.load(f)
    with open(sys.argv[1], "wb") as f:
        f.write(build(entries))


if __name__ == "__main__":
    main()
