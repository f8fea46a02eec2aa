#!/usr/bin/python3
"""The desktop-share stream as the DS send channel packetises it, for the Python share sender.

Each NAL unit (no start code) is one DS frame: whole in one RTP packet up to 1000 bytes, else
FU-A fragments of at most 1000 body bytes. Every packet carries payload type 99, SSRC 4660 and a
one-byte header extension with elements 1 (no values), 3 and 4 (frame marks, key and reference
flags, frame and reference numbers), 6 (0, 0) and 7 (stream 0). All integers big-endian.

As a program: ds_packets.py STREAM OUT writes the packets of every unit of the Annex B file
STREAM (sequence numbers from 1000, time stamps from 90000 in steps of 3000) to OUT, each as its
length (u16) and bytes, for the receiver's tests to compare with their own packetiser.
"""
import struct
import sys

PAYLOAD_TYPE = 99
SSRC = 4660
FRAGMENT = 1000


def annexb_units(stream):
    """The NAL units of an Annex B byte stream, without their start codes."""
    starts = []
    i = 0
    n = len(stream)
    while i + 3 <= n:
        if stream[i] == 0 and stream[i + 1] == 0 and stream[i + 2] == 1:
            starts.append(i + 3)
            i += 3
        else:
            i += 1
    units = []
    for j, s in enumerate(starts):
        end = starts[j + 1] - 3 if j + 1 < len(starts) else n
        unit = stream[s:end]
        while unit and unit[-1] == 0:  # the zero before a four-byte start code
            unit = unit[:-1]
        if unit:
            units.append(unit)
    return units


def is_key(nal):
    """Parameter sets, SEI and IDR slices: self-contained."""
    return (nal[0] & 0x1F) in (5, 6, 7, 8)


def fu_a(nal, size=FRAGMENT):
    out = []
    at = 1
    while at < len(nal):
        body = nal[at:at + size]
        head = (0x80 if at == 1 else 0) | (0x40 if at + len(body) == len(nal) else 0)
        out.append(bytes([(nal[0] & 0xE0) | 28, (nal[0] & 0x1F) | head]) + body)
        at += len(body)
    return out


def extension(first, last, key, number, ref):
    marks = (first << 7) | (last << 6) | (key << 5) | (1 << 4)  # every unit is a reference frame
    e1 = bytes([0x10, 0x00])
    e3 = bytes([0x35, 0, marks]) + struct.pack(">HH", number, ref)
    e4 = bytes([0x47, 0, marks]) + struct.pack(">HHH", number, ref, 0)
    e6 = bytes([0x63, 0, 0, 0, 0])
    e7 = bytes([0x70, 0])
    body = e1 + e3 + e4 + e6 + e7
    words = (len(body) + 3) // 4
    return bytes([0xBE, 0xDE]) + struct.pack(">H", words) + body + bytes(words * 4 - len(body))


def set_fec_marks(packet, first, last):
    """Marks a media packet as protected by packet FEC (the group bit of the frame elements'
    second byte) and as the first and/or last of its group; the receiver keeps only marked
    packets for rebuilding and closes a group by its marks."""
    out = bytearray(packet)
    for at, header in ((19, 0x35), (26, 0x47)):  # elements 3 and 4 after the 0xBEDE word and element 1
        assert out[at - 1] == header
        out[at] = (out[at] & 0x73) | 0x80 | (first << 3) | (last << 2)
    return bytes(out)


def protect(packets, parity_counts, group_size=64):
    """The packets of one unit cut into FEC groups as the DS send channel cuts them: G =
    ceil(n / group_size) groups, the first n mod G of them one packet longer; each packet marked
    as protected and as first and/or last of its group. Gives (packet, None) per packet, with
    (k, m) in place of None on the last packet of each group (m = parity_counts[k - 1])."""
    n = len(packets)
    count = (n + group_size - 1) // group_size
    base, larger = divmod(n, count)
    out = []
    at = 0
    for g in range(count):
        k = base + 1 if g < larger else base
        for i in range(k):
            last = i + 1 == k
            marked = set_fec_marks(packets[at + i], int(i == 0), int(last))
            out.append((marked, (k, parity_counts[k - 1]) if last else None))
        at += k
    return out


CURSOR_FRAGMENT = 500


def cursor_shape(x, y, ident, side, bgra, drawn):
    """A plain DS shape message (type 2): position, identifier, the drawn size pair, then an
    opaque 32-bit square cursor of `side` pixels in one colour (hot spot 0, 0), an empty mask
    of the 1-bit row size."""
    mask = bytes(((side + 31) // 32 * 4) * side)
    color = bytes(bgra) * (side * side)
    body = struct.pack(">BIIIII", 2, x, y, ident, drawn[0], drawn[1])
    body += struct.pack(">IIIII", 0, 0, side, side, side * 4) + bytes([0, 32])
    body += struct.pack(">I", len(mask)) + mask + struct.pack(">I", len(color)) + color
    return b"\0" + body


def cursor_position(x, y):
    """A plain DS position message (type 3)."""
    return b"\0" + struct.pack(">BIII", 3, x, y, 0)


def cursor_fragments(message, first_sequence, timestamp_ms, size=CURSOR_FRAGMENT):
    """A cursor message in numbered fragments: flags (0x20 first, 0x10 last), 0, sequence,
    the sender time in ms, then the fragment's bytes."""
    out = []
    pieces = [message[i:i + size] for i in range(0, len(message), size)]
    for i, piece in enumerate(pieces):
        flags = (0x20 if i == 0 else 0) | (0x10 if i + 1 == len(pieces) else 0)
        out.append(struct.pack(">BBHI", flags, 0, (first_sequence + i) & 0xFFFF, timestamp_ms & 0xFFFFFFFF) + piece)
    return out


def unit_packets(nal, index, first_sequence, timestamp):
    """The RTP packets of NAL unit `index` of the stream."""
    key = 1 if is_key(nal) else 0
    number = index & 0xFFFF
    ref = number if key else (index - 1) & 0xFFFF
    payloads = [nal] if len(nal) <= FRAGMENT else fu_a(nal)
    out = []
    for i, payload in enumerate(payloads):
        first, last = int(i == 0), int(i + 1 == len(payloads))
        header = bytes([0x90, (last << 7) | PAYLOAD_TYPE])
        header += struct.pack(">HII", (first_sequence + i) & 0xFFFF, timestamp, SSRC)
        out.append(header + extension(first, last, key, number, ref) + payload)
    return out


def main():
    with open(sys.argv[1], "rb") as f:
        units = annexb_units(f.read())
    out = bytearray()
    seq = 1000
    for n, nal in enumerate(units):
        for packet in unit_packets(nal, n, seq, (90000 + 3000 * n) & 0xFFFFFFFF):
            out += struct.pack(">H", len(packet)) + packet
            seq = (seq + 1) & 0xFFFF
    with open(sys.argv[2], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
