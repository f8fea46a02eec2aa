#!/usr/bin/python3
"""RTP and RTCP peer of the media tests, standard library only, written from RFC 3550 (RTP,
RTCP, receiver statistics of appendix A), RFC 4585 (feedback messages) and RFC 8285 (one-byte
header extensions).

  dump PCAP PORT          prints every UDP datagram of PCAP: those to PORT as one RTP packet,
                          those to PORT + 1 as a compound RTCP packet, in the text form below
  gen PCAP PORT           writes RTP packets with one-byte extensions and RTCP compounds into
                          PCAP (UDP, 127.0.0.1 -> 127.0.0.2) and prints what it wrote in the
                          same text form, from the values it wrote them from
  stats FILE              reads lines "p ARRIVAL_MS SEQ TS" and "r" and prints, per packet,
                          "jitter J" (RFC 3550 A.8, J scaled by 16) and, per "r", a report line
                          "report EXT_HIGHEST LOST FRACTION JITTER" (A.3; sequence bookkeeping
                          from the first packet on, without probation)
  rtpdump FILE PCAP PORT  reads an rtpdump ("#!rtpplay1.0") file, prints its header and a line
                          per record, and writes its RTP records into PCAP to PORT

Text form, one line per item:
  rtp seq=S ts=T ssrc=X pt=P m=M cc=N csrc=A,B pad=N len=PAYLOAD ext=ID:HEX,ID:HEX (by id)
  sr ssrc=X ntp=SEC.FRAC rtp=T packets=N octets=N pad=N
  rr ssrc=X pad=N
  block ssrc=X fraction=F lost=L highest=H jitter=J lsr=L dlsr=D   (after its sr or rr)
  sdes pad=N / chunk ssrc=X / item type=T data=HEX
  bye ssrcs=A,B reason=HEX|- pad=N
  app ssrc=X subtype=S name=HEX data=HEX pad=N
  nack sender=X media=Y pad=N / pair pid=P blp=B
  pli sender=X media=Y pad=N
  sli sender=X media=Y pad=N / slice first=F number=N picture=P
  fb type=T fmt=F sender=X media=Y fci=HEX pad=N                    (other feedback)
  bad REASON                                                        (a packet that breaks the RFC)
"""
import struct
import sys

# ---- pcap (classic format, raw IPv4 link type) ----

LINKTYPE_RAW = 101


def read_pcap(path):
    with open(path, "rb") as f:
        data = f.read()
    magic = struct.unpack("<I", data[:4])[0]
    order = "<" if magic in (0xA1B2C3D4, 0xA1B23C4D) else ">"
    linktype = struct.unpack(order + "I", data[20:24])[0]
    at = 24
    out = []
    while at + 16 <= len(data):
        _, _, incl, _ = struct.unpack(order + "IIII", data[at:at + 16])
        frame = data[at + 16:at + 16 + incl]
        at += 16 + incl
        if linktype == 1:
            frame = frame[14:]
        ihl = (frame[0] & 0x0F) * 4
        udp = frame[ihl:]
        dport = struct.unpack(">H", udp[2:4])[0]
        length = struct.unpack(">H", udp[4:6])[0]
        out.append((dport, udp[8:length]))
    return out


def ip_checksum(header):
    total = sum(struct.unpack(">10H", header))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return (~total) & 0xFFFF


def write_pcap(path, datagrams):
    """datagrams: (dst port, payload); sent from 127.0.0.1:PORT to 127.0.0.2:PORT."""
    with open(path, "wb") as f:
        f.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, LINKTYPE_RAW))
        for i, (port, payload) in enumerate(datagrams):
            udp = struct.pack(">HHHH", port, port, 8 + len(payload), 0) + payload
            ip = struct.pack(">BBHHHBBH4s4s", 0x45, 0, 20 + len(udp), i & 0xFFFF, 0, 64, 17, 0,
                             bytes([127, 0, 0, 1]), bytes([127, 0, 0, 2]))
            ip = ip[:10] + struct.pack(">H", ip_checksum(ip)) + ip[12:]
            frame = ip + udp
            f.write(struct.pack("<IIII", 1700000000 + i, 0, len(frame), len(frame)))
            f.write(frame)


# ---- RTP (RFC 3550 5.1, RFC 8285 4.2) ----

def parse_rtp(p):
    if len(p) < 12 or p[0] >> 6 != 2:
        return ["bad rtp header"]
    padding, ext, cc = (p[0] >> 5) & 1, (p[0] >> 4) & 1, p[0] & 0x0F
    marker, pt = p[1] >> 7, p[1] & 0x7F
    seq, ts, ssrc = struct.unpack(">HII", p[2:12])
    at = 12
    if len(p) < at + 4 * cc:
        return ["bad csrc list"]
    csrcs = list(struct.unpack(">%dI" % cc, p[at:at + 4 * cc]))
    at += 4 * cc
    elements = []
    if ext:
        if len(p) < at + 4:
            return ["bad extension header"]
        profile, words = struct.unpack(">HH", p[at:at + 4])
        area = p[at + 4:at + 4 + 4 * words]
        if len(area) != 4 * words:
            return ["bad extension length"]
        at += 4 + 4 * words
        if profile == 0xBEDE:
            i = 0
            while i < len(area):
                if area[i] == 0:
                    i += 1
                    continue
                ident, n = area[i] >> 4, (area[i] & 0x0F) + 1
                if ident == 15:
                    break
                if i + 1 + n > len(area):
                    return ["bad extension element"]
                elements.append((ident, area[i + 1:i + 1 + n].hex()))
                i += 1 + n
    pad = p[-1] if padding else 0
    if padding and (pad == 0 or at + pad > len(p)):
        return ["bad padding"]
    return ["rtp seq=%d ts=%d ssrc=%d pt=%d m=%d cc=%d csrc=%s pad=%d len=%d ext=%s" % (
        seq, ts, ssrc, pt, marker, cc, ",".join(map(str, csrcs)), pad, len(p) - at - pad,
        ",".join("%d:%s" % e for e in sorted(elements)))]


def build_one_byte_ext(elements):
    """elements: (id, data bytes) in order; RFC 8285 one-byte form padded with zero bytes."""
    area = b"".join(bytes([ident << 4 | (len(data) - 1)]) + data for ident, data in elements)
    area += b"\0" * (-len(area) % 4)
    return struct.pack(">HH", 0xBEDE, len(area) // 4) + area


def build_rtp(seq, ts, ssrc, pt, marker, csrcs, elements, payload, pad):
    ext = build_one_byte_ext(elements) if elements is not None else b""
    first = 0x80 | (0x20 if pad else 0) | (0x10 if elements is not None else 0) | len(csrcs)
    head = struct.pack(">BBHII", first, marker << 7 | pt, seq, ts, ssrc)
    head += b"".join(struct.pack(">I", c) for c in csrcs)
    tail = (b"\0" * (pad - 1) + bytes([pad])) if pad else b""
    return head + ext + payload + tail


# ---- RTCP (RFC 3550 6.4-6.7, RFC 4585 6.1-6.3) ----

def report_blocks(body, count):
    lines = []
    for i in range(count):
        ssrc, word, highest, jitter, lsr, dlsr = struct.unpack(">IIIIII", body[24 * i:24 * i + 24])
        fraction, lost = word >> 24, word & 0xFFFFFF
        if lost & 0x800000:
            lost -= 0x1000000
        lines.append("block ssrc=%d fraction=%d lost=%d highest=%d jitter=%d lsr=%d dlsr=%d" % (
            ssrc, fraction, lost, highest, jitter, lsr, dlsr))
    return lines


def parse_rtcp_packet(p):
    count, ptype = p[0] & 0x1F, p[1]
    pad = p[-1] if p[0] & 0x20 else 0
    if pad > len(p) - 4:
        return ["bad padding"]
    body = p[4:len(p) - pad]
    if ptype == 200:
        if len(body) < 24 + 24 * count:
            return ["bad sr"]
        ssrc, sec, frac, rtp, packets, octets = struct.unpack(">IIIIII", body[:24])
        return ["sr ssrc=%d ntp=%d.%d rtp=%d packets=%d octets=%d pad=%d" % (
            ssrc, sec, frac, rtp, packets, octets, pad)] + report_blocks(body[24:], count)
    if ptype == 201:
        if len(body) < 4 + 24 * count:
            return ["bad rr"]
        return ["rr ssrc=%d pad=%d" % (struct.unpack(">I", body[:4])[0], pad)] + report_blocks(body[4:], count)
    if ptype == 202:
        lines = ["sdes pad=%d" % pad]
        at = 0
        for _ in range(count):
            if at + 4 > len(body):
                return ["bad sdes chunk"]
            lines.append("chunk ssrc=%d" % struct.unpack(">I", body[at:at + 4])[0])
            start = at
            at += 4
            while at < len(body) and body[at] != 0:
                if at + 2 > len(body) or at + 2 + body[at + 1] > len(body):
                    return ["bad sdes item"]
                lines.append("item type=%d data=%s" % (body[at], body[at + 2:at + 2 + body[at + 1]].hex()))
                at += 2 + body[at + 1]
            at += 1  # the null item
            at += -(at - start) % 4
            if at > len(body):
                return ["bad sdes end"]
        return lines
    if ptype == 203:
        if len(body) < 4 * count:
            return ["bad bye"]
        ssrcs = struct.unpack(">%dI" % count, body[:4 * count])
        reason = "-"
        if len(body) > 4 * count:
            n = body[4 * count]
            if 4 * count + 1 + n > len(body):
                return ["bad bye reason"]
            reason = body[4 * count + 1:4 * count + 1 + n].hex()
        return ["bye ssrcs=%s reason=%s pad=%d" % (",".join(map(str, ssrcs)), reason, pad)]
    if ptype == 204:
        if len(body) < 8:
            return ["bad app"]
        return ["app ssrc=%d subtype=%d name=%s data=%s pad=%d" % (
            struct.unpack(">I", body[:4])[0], count, body[4:8].hex(), body[8:].hex(), pad)]
    if ptype in (205, 206):
        if len(body) < 8:
            return ["bad feedback"]
        sender, media = struct.unpack(">II", body[:8])
        fci = body[8:]
        if ptype == 205 and count == 1:
            return ["nack sender=%d media=%d pad=%d" % (sender, media, pad)] + [
                "pair pid=%d blp=%d" % struct.unpack(">HH", fci[i:i + 4]) for i in range(0, len(fci) - 3, 4)]
        if ptype == 206 and count == 1:
            return ["pli sender=%d media=%d pad=%d" % (sender, media, pad)]
        if ptype == 206 and count == 2:
            lines = ["sli sender=%d media=%d pad=%d" % (sender, media, pad)]
            for i in range(0, len(fci) - 3, 4):
                w = struct.unpack(">I", fci[i:i + 4])[0]
                lines.append("slice first=%d number=%d picture=%d" % (w >> 19, (w >> 6) & 0x1FFF, w & 0x3F))
            return lines
        return ["fb type=%d fmt=%d sender=%d media=%d fci=%s pad=%d" % (ptype, count, sender, media, fci.hex(), pad)]
    return ["other type=%d" % ptype]


def parse_rtcp_compound(data):
    lines = []
    at = 0
    while at < len(data):
        if len(data) - at < 4 or data[at] >> 6 != 2:
            return lines + ["bad rtcp header"]
        n = (struct.unpack(">H", data[at + 2:at + 4])[0] + 1) * 4
        if at + n > len(data):
            return lines + ["bad rtcp length"]
        lines += parse_rtcp_packet(data[at:at + n])
        at += n
    return lines


def rtcp_header(count, ptype, body, align):
    pad = 0
    size = 4 + len(body)
    if align > 1 and size % align:
        pad = align - size % align
    tail = (b"\0" * (pad - 1) + bytes([pad])) if pad else b""
    return struct.pack(">BBH", 0x80 | (0x20 if pad else 0) | count, ptype, (size + pad) // 4 - 1) + body + tail


def block(ssrc, fraction, lost, highest, jitter, lsr, dlsr):
    return struct.pack(">IIIIII", ssrc, fraction << 24 | (lost & 0xFFFFFF), highest, jitter, lsr, dlsr)


# ---- gen: what this peer sends ----

def gen(path, port):
    datagrams, text = [], []
    rtp_cases = [
        (1, 3000, 0x11111111, 96, 0, [], None, b"\x65" * 20, 0),
        (2, 3000, 0x11111111, 96, 1, [7, 8], [(1, b"\x12"), (7, b"\x05")], b"\x41" * 9, 0),
        (65535, 0xFFFFFFFF, 0x11111111, 98, 1, [], [(3, bytes.fromhex("81c0aaaa5555")), (6, bytes.fromhex("07800438"))],
         b"\x7c\x85" + b"\x00" * 1398, 4),
        (0, 6000, 0x22222222, 99, 0, [1, 2, 3], [(4, bytes.fromhex("ffc0000100020003")), (2, b"\xf0"), (5, b"\x40")],
         b"", 0),
    ]
    for seq, ts, ssrc, pt, m, csrcs, elements, payload, pad in rtp_cases:
        datagrams.append((port, build_rtp(seq, ts, ssrc, pt, m, csrcs, elements, payload, pad)))
        ext = ",".join("%d:%s" % (i, d.hex()) for i, d in sorted(elements)) if elements else ""
        text.append("rtp seq=%d ts=%d ssrc=%d pt=%d m=%d cc=%d csrc=%s pad=%d len=%d ext=%s" % (
            seq, ts, ssrc, pt, m, len(csrcs), ",".join(map(str, csrcs)), pad, len(payload), ext))
    # SR with two blocks, SDES with CNAME and NAME, BYE with a reason (padded to 8, last).
    sr = rtcp_header(2, 200, struct.pack(">IIIIII", 0x11111111, 3900000000, 0x80000000, 3000, 2, 29) +
                     block(0x33333333, 25, -3, 70000, 12, 0x12345678, 65536) +
                     block(0x44444444, 0, 100, 5, 0, 0, 0), 0)
    sdes = rtcp_header(1, 202, struct.pack(">I", 0x11111111) + b"\x01\x09peer@host\x02\x03abc" + b"\0" * 4, 0)
    bye = rtcp_header(1, 203, struct.pack(">I", 0x11111111) + b"\x03bye", 8)
    datagrams.append((port + 1, sr + sdes + bye))
    text += ["sr ssrc=%d ntp=3900000000.%d rtp=3000 packets=2 octets=29 pad=0" % (0x11111111, 0x80000000),
             "block ssrc=%d fraction=25 lost=-3 highest=70000 jitter=12 lsr=%d dlsr=65536" % (0x33333333, 0x12345678),
             "block ssrc=%d fraction=0 lost=100 highest=5 jitter=0 lsr=0 dlsr=0" % 0x44444444,
             "sdes pad=0", "chunk ssrc=%d" % 0x11111111, "item type=1 data=%s" % b"peer@host".hex(),
             "item type=2 data=%s" % b"abc".hex(),
             "bye ssrcs=%d reason=%s pad=4" % (0x11111111, b"bye".hex())]
    # RR, then feedback: NACK, PLI and SLI, then APP, each its own compound.
    rr = rtcp_header(1, 201, struct.pack(">I", 0x55555555) + block(0x11111111, 255, 0x7FFFFF, 1, 2, 3, 4), 0)
    datagrams.append((port + 1, rr))
    text += ["rr ssrc=%d pad=0" % 0x55555555,
             "block ssrc=%d fraction=255 lost=%d highest=1 jitter=2 lsr=3 dlsr=4" % (0x11111111, 0x7FFFFF)]
    nack = rtcp_header(1, 205, struct.pack(">IIHHHH", 5, 0x11111111, 100, 0x8001, 65535, 0), 8)
    datagrams.append((port + 1, nack))
    text += ["nack sender=5 media=%d pad=4" % 0x11111111, "pair pid=100 blp=%d" % 0x8001, "pair pid=65535 blp=0"]
    pli = rtcp_header(1, 206, struct.pack(">II", 5, 0x11111111), 0)
    sli = rtcp_header(2, 206, struct.pack(">III", 5, 0x11111111, 8191 << 19 | 4097 << 6 | 63), 0)
    datagrams.append((port + 1, pli + sli))
    text += ["pli sender=5 media=%d pad=0" % 0x11111111, "sli sender=5 media=%d pad=0" % 0x11111111,
             "slice first=8191 number=4097 picture=63"]
    app = rtcp_header(7, 204, struct.pack(">I", 6) + b"ABCD" + bytes(range(8)), 0)
    datagrams.append((port + 1, app))
    text.append("app ssrc=6 subtype=7 name=%s data=%s pad=0" % (b"ABCD".hex(), bytes(range(8)).hex()))
    write_pcap(path, datagrams)
    print("\n".join(text))


# ---- receive statistics (RFC 3550 A.3 and A.8) ----

MAX_DROPOUT = 3000  # A.1; the lists given here never jump further


def stats(path):
    s = None
    out = []
    for line in open(path):
        f = line.split()
        if not f:
            continue
        if f[0] == "p":
            arrival, seq, ts = int(f[1]), int(f[2]), int(f[3])
            arrival_units = (arrival * 90) & 0xFFFFFFFF  # 90 kHz clock
            transit = (arrival_units - ts) & 0xFFFFFFFF
            if transit >= 1 << 31:
                transit -= 1 << 32
            if s is None:
                s = {"max_seq": seq, "cycles": 0, "base_seq": seq, "received": 0, "expected_prior": 0,
                     "received_prior": 0, "transit": transit, "jitter": 0}
            else:
                udelta = (seq - s["max_seq"]) & 0xFFFF
                if udelta < MAX_DROPOUT:  # A.1: in order, with a permissible gap
                    if seq < s["max_seq"]:
                        s["cycles"] += 1 << 16
                    s["max_seq"] = seq
                # A.8: d = transit - last transit; jitter += |d| - ((jitter + 8) >> 4)
                d = transit - s["transit"]
                d = ((d + (1 << 31)) & 0xFFFFFFFF) - (1 << 31)
                s["transit"] = transit
                s["jitter"] = (s["jitter"] + abs(d) - ((s["jitter"] + 8) >> 4)) & 0xFFFFFFFF
            s["received"] += 1
            out.append("jitter %d" % s["jitter"])
        elif f[0] == "r":
            extended_max = s["cycles"] + s["max_seq"]
            expected = extended_max - s["base_seq"] + 1
            lost = expected - s["received"]
            lost = max(-0x800000, min(0x7FFFFF, lost))
            expected_interval = expected - s["expected_prior"]
            s["expected_prior"] = expected
            received_interval = s["received"] - s["received_prior"]
            s["received_prior"] = s["received"]
            lost_interval = expected_interval - received_interval
            if expected_interval == 0 or lost_interval <= 0:
                fraction = 0
            else:
                fraction = (lost_interval << 8) // expected_interval
            out.append("report %d %d %d %d" % (extended_max, lost, fraction, s["jitter"] >> 4))
    print("\n".join(out))


# ---- rtpdump (the rtptools "rtpplay" format) ----

def rtpdump(path, pcap, port):
    data = open(path, "rb").read()
    nl = data.index(b"\n")
    out = ["line " + data[:nl].decode()]
    at = nl + 1
    sec, usec, source, sport, zero = struct.unpack(">IIIHH", data[at:at + 16])
    out.append("header sec=%d usec=%d source=%d port=%d pad=%d" % (sec, usec, source, sport, zero))
    at += 16
    rtp = []
    while at + 8 <= len(data):
        length, plen, offset = struct.unpack(">HHI", data[at:at + 8])
        packet = data[at + 8:at + length]
        if len(packet) != length - 8:
            out.append("bad record")
            break
        kind = "rtp" if plen else "rtcp"
        out.append("%s len=%d plen=%d offset=%d" % (kind, len(packet), plen, offset))
        if plen:
            rtp.append((port, packet[:plen]))
        at += length
    write_pcap(pcap, rtp)
    print("\n".join(out))


def main(argv):
    if len(argv) >= 3 and argv[0] == "dump":
        port = int(argv[2])
        for dport, payload in read_pcap(argv[1]):
            lines = parse_rtp(payload) if dport == port else parse_rtcp_compound(payload)
            print("\n".join(lines))
        return 0
    if len(argv) >= 3 and argv[0] == "gen":
        gen(argv[1], int(argv[2]))
        return 0
    if len(argv) >= 2 and argv[0] == "stats":
        stats(argv[1])
        return 0
    if len(argv) >= 4 and argv[0] == "rtpdump":
        rtpdump(argv[1], argv[2], int(argv[3]))
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
