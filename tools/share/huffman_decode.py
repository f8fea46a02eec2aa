#!/usr/bin/python3
"""Decodes the Huffman streams of the share messages, written from the stream format alone.

Stream: entry count (u32), data length (u32), per entry symbol (u8), code length L (u8) and
ceil(L / 8) code bytes; then the coded data. Bit i of a bit string is bit (i mod 8) of byte
(i div 8); bit 0 of a code is the decision at the root.

  huffman_decode.py IN OUT   decodes the stream in IN into OUT; exit status 1 when malformed.
"""
import struct
import sys


def bits_of(data, count):
    return [(data[i // 8] >> (i % 8)) & 1 for i in range(count)]


def decode(stream):
    entries, length = struct.unpack_from(">II", stream, 0)
    at = 8
    codes = {}
    for _ in range(entries):
        symbol, bits = stream[at], stream[at + 1]
        at += 2
        size = (bits + 7) // 8
        code = tuple(bits_of(stream[at: at + size], bits))
        at += size
        if at >= len(stream):
            raise ValueError("table runs to the end of the stream")
        codes[code] = symbol
    out = bytearray()
    current = []
    for bit in bits_of(stream[at:], (len(stream) - at) * 8):
        if len(out) == length:
            break
        current.append(bit)
        symbol = codes.get(tuple(current))
        if symbol is not None:
            out.append(symbol)
            current = []
    return bytes(out)


def main():
    with open(sys.argv[1], "rb") as f:
        stream = f.read()
    try:
        plain = decode(stream)
    except (ValueError, IndexError, struct.error):
        sys.exit(1)
    with open(sys.argv[2], "wb") as f:
        f.write(plain)


if __name__ == "__main__":
    main()
