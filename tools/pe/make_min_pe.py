#!/usr/bin/python3
"""Writes a minimal, well-formed Windows PE image (one .text section) for signature tests.

usage: make_min_pe.py OUTPUT [--pe32plus] [--payload TEXT]

The image is 0x400 bytes: headers in the first 0x200, the section's raw data in the second
(a `ret` instruction followed by the payload text). It is never run; it only has to be a PE
file that signing tools and verifiers accept.
"""
import argparse
import struct
import sys


def build(pe32plus, payload):
    file_align = 0x200
    sect_align = 0x1000
    size_of_headers = 0x200
    raw = b"\xc3" + payload.encode("utf-8")
    if len(raw) > file_align:
        raise SystemExit("payload too long")
    raw = raw.ljust(file_align, b"\0")

    dos = bytearray(64)
    dos[0:2] = b"MZ"
    struct.pack_into("<I", dos, 0x3C, 0x40)

    machine = 0x8664 if pe32plus else 0x14C
    opt_size = 0xF0 if pe32plus else 0xE0
    characteristics = 0x0022 if pe32plus else 0x0102
    coff = struct.pack("<HHIIIHH", machine, 1, 0, 0, 0, opt_size, characteristics)

    entry = 0x1000
    image_size = 0x2000
    if pe32plus:
        opt = struct.pack("<HBBIIIII", 0x20B, 14, 0, file_align, 0, 0, entry, 0x1000)
        opt += struct.pack("<Q", 0x140000000)
    else:
        opt = struct.pack("<HBBIIIIII", 0x10B, 14, 0, file_align, 0, 0, entry, 0x1000, 0)
        opt += struct.pack("<I", 0x400000)
    opt += struct.pack("<II", sect_align, file_align)
    opt += struct.pack("<HHHHHH", 6, 0, 0, 0, 6, 0)
    opt += struct.pack("<IIII", 0, image_size, size_of_headers, 0)  # win32ver, image, headers, checksum
    opt += struct.pack("<HH", 3, 0x8140)  # console subsystem; dynamic base, NX, TS aware
    if pe32plus:
        opt += struct.pack("<QQQQ", 0x100000, 0x1000, 0x100000, 0x1000)
    else:
        opt += struct.pack("<IIII", 0x100000, 0x1000, 0x100000, 0x1000)
    opt += struct.pack("<II", 0, 16)  # loader flags, number of data directories
    opt += bytes(16 * 8)
    assert len(opt) == opt_size, (len(opt), opt_size)

    section = struct.pack("<8sIIIIIIHHI", b".text", len(raw.rstrip(b"\0")) or 1, 0x1000,
                          file_align, size_of_headers, 0, 0, 0, 0, 0x60000020)
    headers = bytes(dos) + b"PE\0\0" + coff + opt + section
    headers = headers.ljust(size_of_headers, b"\0")
    return headers + raw


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("output")
    ap.add_argument("--pe32plus", action="store_true")
    ap.add_argument("--payload", default="minimal image")
    args = ap.parse_args()
    with open(args.output, "wb") as f:
        f.write(build(args.pe32plus, args.payload))
    return 0


if __name__ == "__main__":
    sys.exit(main())
