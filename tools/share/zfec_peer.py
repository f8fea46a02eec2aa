#!/usr/bin/python3
"""Reed-Solomon reference for the packet FEC tests, over python3-zfec.

Every mode reads a batch of cases from a file and writes the answers to another, so one child
process serves a whole table. All integers are big-endian.

  encode IN OUT   case: k (u8), m (u8), block length L (u16), k blocks of L bytes.
                  answer: the m parity blocks (shares k .. k+m-1), L bytes each.
  decode IN OUT   case: k, m, L, k share numbers (u8 each), k blocks of L bytes.
                  answer: the k primary blocks.
  packets IN OUT  case: k, m, count of media packets = k, then per packet its length (u16) and
                  bytes. answer: m FEC packets, each as length (u16) and bytes, built around
                  zfec's parity as the senders of these streams build theirs: RTP header from the
                  group's first packet (byte 0 & 0xD0 | 0x10, the marker, payload type 110, a
                  sequence of our own, its timestamp and SSRC), a one-byte extension holding
                  element 2 (tier 0), then FEC index, base sequence, k, m, length parity, parity.
  rate SECONDS    prints "encode_mbps decode_mbps" for k, m, block size read from the next args.
"""
import os
import struct
import sys
import time

# requires-python-module: zfec
import zfec


def read_cases(data, handler):
    out = bytearray()
    at = 0
    while at < len(data):
        at = handler(data, at, out)
    return bytes(out)


def encode_case(data, at, out):
    k, m, size = struct.unpack_from(">BBH", data, at)
    at += 4
    blocks = [data[at + i * size: at + (i + 1) * size] for i in range(k)]
    at += k * size
    for block in zfec.Encoder(k, k + m).encode(blocks, list(range(k, k + m))):
        out += block
    return at


def decode_case(data, at, out):
    k, m, size = struct.unpack_from(">BBH", data, at)
    at += 4
    shares = list(data[at: at + k])
    at += k
    blocks = [data[at + i * size: at + (i + 1) * size] for i in range(k)]
    at += k * size
    for block in zfec.Decoder(k, k + m).decode(blocks, shares):
        out += block
    return at


def packets_case(data, at, out):
    k, m = struct.unpack_from(">BB", data, at)
    at += 2
    packets = []
    for _ in range(k):
        (length,) = struct.unpack_from(">H", data, at)
        at += 2
        packets.append(data[at: at + length])
        at += length
    for packet in fec_packets(packets, m, 4000):
        out += struct.pack(">H", len(packet)) + packet
    return at


def fec_packets(packets, m, first_sequence):
    """The m FEC packets of a group of media packets (k = their count)."""
    k = len(packets)
    longest = max(len(p) for p in packets)
    padded = [p + bytes(longest - len(p)) for p in packets]
    lengths = [struct.pack(">H", len(p)) for p in packets]
    encoder = zfec.Encoder(k, k + m)
    parity = encoder.encode(padded, list(range(k, k + m)))
    length_parity = encoder.encode(lengths, list(range(k, k + m)))
    first = packets[0]
    base = struct.unpack_from(">H", first, 2)[0]
    # Extension block: 0xBEDE, one word: element 2 (id 2, one value byte: tier << 4), padding.
    extension = bytes([0xBE, 0xDE, 0x00, 0x01, 0x20, 0x00, 0x00, 0x00])
    out = []
    for i in range(m):
        header = bytes([(first[0] & 0xD0) | 0x10, (first[1] & 0x80) | 110])
        header += struct.pack(">H", (first_sequence + i) & 0xFFFF) + first[4:12]
        fec = bytes([i]) + struct.pack(">HBB", base, k, m) + length_parity[i] + parity[i]
        out.append(header + extension + fec)
    return out


def rate(k, m, size, seconds):
    blocks = [os.urandom(size) for _ in range(k)]
    encoder = zfec.Encoder(k, k + m)
    shares = list(range(k, k + m))
    done = 0
    start = time.perf_counter()
    while time.perf_counter() - start < seconds:
        parity = encoder.encode(blocks, shares)
        done += 1
    encode_rate = done * k * size / (time.perf_counter() - start) / 1e6
    lost = min(m, k)
    use = blocks[lost:] + parity[:lost]
    nums = list(range(lost, k)) + shares[:lost]
    decoder = zfec.Decoder(k, k + m)
    done = 0
    start = time.perf_counter()
    while time.perf_counter() - start < seconds:
        decoder.decode(use, nums)
        done += 1
    decode_rate = done * k * size / (time.perf_counter() - start) / 1e6
    print("%.1f %.1f" % (encode_rate, decode_rate))


def main():
    mode = sys.argv[1]
    if mode == "rate":
        rate(int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), float(sys.argv[5]))
        return
    handlers = {"encode": encode_case, "decode": decode_case, "packets": packets_case}
    with open(sys.argv[2], "rb") as f:
        data = f.read()
    with open(sys.argv[3], "wb") as f:
        f.write(read_cases(data, handlers[mode]))


if __name__ == "__main__":
    main()
