#!/usr/bin/python3
"""The QoS protocol's wire forms, written from the protocol's tables alone: the PDU header, the
bodies of every PDU type, the parameter table and the 9-byte QoS packet header.

A PDU is a dict: {"type", "version" (the whole version byte), the body's fields, "table"}; the
table is a list of (key bytes, kind, count, values) in key order, or None when it was not read
(version 0). decode() raises DecodeError for data that is short or out of range.

Command line:
  qos_codec.py recode IN OUT   each line of IN is a PDU in hex: decoded and encoded again into
                               the same line of OUT ("ERR <why>" when it does not decode)
  qos_codec.py samples OUT     one PDU of every type, built here, in hex per line
"""
import struct
import sys

MAX_INDEX = 6


class DecodeError(Exception):
    pass


class Reader:
    def __init__(self, data):
        self.data = bytes(data)
        self.at = 0

    def take(self, n):
        if n < 0 or self.at + n > len(self.data):
            raise DecodeError("short data")
        out = self.data[self.at:self.at + n]
        self.at += n
        return out

    def u8(self):
        return self.take(1)[0]

    def u16(self):
        return struct.unpack(">H", self.take(2))[0]

    def u32(self):
        return struct.unpack(">I", self.take(4))[0]

    def u64(self):
        return struct.unpack(">Q", self.take(8))[0]

    def left(self):
        return len(self.data) - self.at


WIDTH = {1: 1, 2: 2, 3: 4, 4: 8}
FMT = {1: ">B", 2: ">H", 4: ">I", 8: ">Q"}


def check_index(v, what="media index"):
    if v > MAX_INDEX:
        raise DecodeError("%s %d out of range" % (what, v))
    return v


# ---- packet header ------------------------------------------------------------------------------

def packet_header(control, timing, sequence, send_time, flags):
    return struct.pack(">BBHIB", control, timing, sequence, send_time & 0xFFFFFFFF, flags)


def read_packet_header(r):
    return {"control": r.u8(), "timing": r.u8(), "sequence": r.u16(), "send_time": r.u32(), "flags": r.u8()}


def write_packet_header(h):
    return packet_header(h["control"], h["timing"], h["sequence"], h["send_time"], h["flags"])


# ---- parameter table ----------------------------------------------------------------------------

def read_value(r):
    kind, count = r.u8(), r.u16()
    w = WIDTH.get(kind)
    if w is None:
        return (0, 0, [])  # unknown kind: nothing more is read, the value is empty
    n = 1 if count == 0 else count
    return (kind, count, [struct.unpack(FMT[w], r.take(w))[0] for _ in range(n)])


def write_value(kind, count, values):
    w = WIDTH.get(kind)
    out = struct.pack(">BH", kind, count)
    if w is None:
        return out
    return out + b"".join(struct.pack(FMT[w], v) for v in values)


def read_table(r):
    n = r.u32()
    entries = {}
    for _ in range(n):
        klen = r.u32()
        key = r.take(klen)
        value = read_value(r)
        if key not in entries:  # a repeated key keeps its first value
            entries[key] = value
    return [(k,) + entries[k] for k in sorted(entries)]


def write_table(table):
    table = table or []
    out = struct.pack(">I", len(table))
    for key, kind, count, values in sorted(table):
        out += struct.pack(">I", len(key)) + key + write_value(kind, count, values)
    return out


# ---- report entries -----------------------------------------------------------------------------

ENTRY_FIELDS = ("kind", "duration", "received_rate", "expected", "lost", "queue_delay", "jitter",
                "last_send_time", "idle")


def read_entry(r, strict):
    e = {"kind": r.u8()}
    for f in ENTRY_FIELDS[1:]:
        e[f] = r.u32()
    e["pattern"] = [r.u16() for _ in range(4)]
    e["span"] = r.u16()
    e["bitmap_length"] = r.u16()
    if e["bitmap_length"] >= 1400:
        if strict:
            raise DecodeError("bitmap length %d" % e["bitmap_length"])
        r.take(e["bitmap_length"])
        e["bitmap"] = b""
        return e
    if strict and e["span"] >= 10000:
        raise DecodeError("span %d" % e["span"])
    e["bitmap"] = r.take(e["bitmap_length"])
    return e


def write_entry(e):
    out = struct.pack(">B", e["kind"]) + b"".join(struct.pack(">I", e[f]) for f in ENTRY_FIELDS[1:])
    out += b"".join(struct.pack(">H", c) for c in e["pattern"])
    bitmap = e["bitmap"]
    return out + struct.pack(">HH", e["span"], e["bitmap_length"]) + bitmap


def lost_positions(e):
    """Sequence positions the entry's bitmap marks lost (most significant bit first)."""
    out = []
    for i in range(e["span"]):
        if e["bitmap"] and i // 8 < len(e["bitmap"]) and (e["bitmap"][i // 8] >> (7 - i % 8)) & 1:
            out.append(i)
    return out


# ---- bodies -------------------------------------------------------------------------------------

def read_body(t, r, p):
    if t == 0:
        n = r.u8()
        if n >= 7:
            raise DecodeError("report count %d" % n)
        p["entries"] = []
        for _ in range(n):
            marker, cid, mi = r.u8(), r.u8(), r.u8()
            check_index(cid, "controller id")
            check_index(mi)
            p["entries"].append({"marker": marker, "controller_id": cid, "media_index": mi,
                                 "entry": read_entry(r, True)})
    elif t == 1:
        cid, mi = r.u8(), r.u8()
        check_index(cid, "controller id")
        check_index(mi)
        p["controller_id"], p["media_index"] = cid, mi
        p["entry"] = read_entry(r, False)
    elif t == 2:
        p["media_index"] = check_index(r.u8())
        n = min(r.u16(), 512)
        p["sequences"] = [r.u16() for _ in range(n)]
    elif t == 50:
        p["controller_id"] = check_index(r.u8(), "controller id")
        p["probe_sequence"], p["generation"] = r.u16(), r.u16()
    elif t == 51:
        p["header"] = read_packet_header(r)
        n = r.u32()
        if n > 1600:
            raise DecodeError("padding %d" % n)
        p["padding"] = r.take(n)
    elif t == 52:
        p["items"] = r.u8()
        p["text"] = r.take(r.u32())
    elif t == 53:
        n = r.u8()
        if n > 6:
            raise DecodeError("entry count %d" % n)
        p["entries"] = []
        for _ in range(n):
            mi = check_index(r.u8())
            p["entries"].append({"media_index": mi, "rate": r.u32(), "rtt": r.u32(), "level": r.u8()})
    elif t in (54, 57, 58):
        p["media_index"] = check_index(r.u8())
        p["value"] = r.u32()
    elif t in (55, 56):
        p["media_index"] = check_index(r.u8())
        p["value"] = r.u8()
    else:
        raise DecodeError("unknown type %d" % t)


def write_body(p):
    t = p["type"]
    if t == 0:
        out = struct.pack(">B", len(p["entries"]))
        for e in p["entries"]:
            out += struct.pack(">BBB", e["marker"], e["controller_id"], e["media_index"]) + write_entry(e["entry"])
        return out
    if t == 1:
        return struct.pack(">BB", p["controller_id"], p["media_index"]) + write_entry(p["entry"])
    if t == 2:
        seqs = p["sequences"][:512]
        return struct.pack(">BH", p["media_index"], len(seqs)) + b"".join(struct.pack(">H", s) for s in seqs)
    if t == 50:
        return struct.pack(">BHH", p["controller_id"], p["probe_sequence"], p["generation"])
    if t == 51:
        return write_packet_header(p["header"]) + struct.pack(">I", len(p["padding"])) + p["padding"]
    if t == 52:
        return struct.pack(">BI", p["items"], len(p["text"])) + p["text"]
    if t == 53:
        out = struct.pack(">B", len(p["entries"]))
        for e in p["entries"]:
            out += struct.pack(">BIIB", e["media_index"], e["rate"], e["rtt"], e["level"])
        return out
    if t in (54, 57, 58):
        return struct.pack(">BI", p["media_index"], p["value"])
    if t in (55, 56):
        return struct.pack(">BB", p["media_index"], p["value"])
    raise ValueError("unknown type %d" % t)


# ---- whole PDUs ---------------------------------------------------------------------------------

def decode(data):
    r = Reader(data)
    first = r.u8()
    t = (((first << 8) & 0x7FFF) | r.u8()) if first & 0x80 else first
    p = {"type": t, "version": r.u8()}
    read_body(t, r, p)
    p["table"] = read_table(r) if p["version"] & 0x1F else None
    p["trailing"] = r.left()
    return p


def encode(p):
    t = p["type"]
    head = struct.pack(">B", t) if t <= 127 else struct.pack(">BB", 0x80 | (t >> 8), t & 0xFF)
    return head + struct.pack(">B", p.get("version", 1)) + write_body(p) + write_table(p.get("table"))


def u8_value(key, v):
    return (key, 1, 0, [v])


def samples():
    entry = {"kind": 0, "duration": 300, "received_rate": 812345, "expected": 20, "lost": 3, "queue_delay": 12,
             "jitter": 4, "last_send_time": 0xFEDCBA98, "idle": 7, "pattern": [15, 2, 2, 1], "span": 21,
             "bitmap_length": 3, "bitmap": b"\x81\x00\x40"}
    header = {"control": 0x0F, "timing": 0x85, "sequence": 0x8001, "send_time": 123456, "flags": 2}
    arrays = [(b"arr16", 2, 3, [1, 2, 0xFFFF]), (b"arr64", 4, 2, [1, 1 << 40]), (b"u32", 3, 0, [99])]
    return [
        {"type": 0, "entries": [{"marker": 0xAA, "controller_id": 0, "media_index": 3, "entry": entry},
                                {"marker": 0xAA, "controller_id": 1, "media_index": 1, "entry": entry}],
         "table": arrays},
        {"type": 1, "controller_id": 2, "media_index": 2, "entry": dict(entry, kind=1)},
        {"type": 2, "media_index": 3, "sequences": [1, 2, 65535]},
        {"type": 50, "controller_id": 0, "probe_sequence": 33, "generation": 1},
        {"type": 51, "header": header, "padding": b"\x00" * 10},
        {"type": 52, "items": 3, "text": b"x,y,z"},
        {"type": 53, "entries": [{"media_index": 3, "rate": 900000, "rtt": 33, "level": 5}],
         "table": [u8_value(b"bw_level_video", 2)]},
        {"type": 54, "media_index": 3, "value": 512000},
        {"type": 55, "media_index": 3, "value": 2, "table": [u8_value(b"qos_mx_ack_num", 3)]},
        {"type": 56, "media_index": 1, "value": 1},
        {"type": 57, "media_index": 2, "value": 0},
        {"type": 58, "media_index": 2, "value": 0},
    ]


def main(argv):
    if len(argv) == 4 and argv[1] == "recode":
        out = []
        with open(argv[2]) as f:
            for line in f:
                line = line.strip()
                if not line:
                    continue
                try:
                    p = decode(bytes.fromhex(line))
                    out.append(encode(p).hex())
                except DecodeError as e:
                    out.append("ERR " + str(e))
        with open(argv[3], "w") as f:
            f.write("\n".join(out) + "\n")
        return 0
    if len(argv) == 3 and argv[1] == "samples":
        lines = [encode(p).hex() for p in samples()]
        with open(argv[2], "w") as f:
            f.write("\n".join(lines) + "\n")
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
