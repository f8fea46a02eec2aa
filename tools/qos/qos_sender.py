#!/usr/bin/python3
"""A QoS media sender for the receiver's end-to-end test (standard library only).

Media (9-byte QoS packet header + payload) goes to --media-port; QoS PDUs go both ways on
--pdu-port, each datagram behind a data type byte 8. The receiver's owner also sends a data type
9 with the highest protected sequence it has delivered so far (u16), which paces this sender: at
most --window protected packets run ahead of it (one more goes out whenever 50 ms pass without progress, as
the receiver releases what waits behind a given-up packet only with its next packet), so the run
is bounded by packet count and never by time. Protected packets are at least --gap-ms apart, so
a run spans several report intervals.

The sender says hello (a monitor PDU) until the owner answers with a loss-confirmed notification,
then sends --count NACK-protected packets of media index 3 (payload "P" + u16 sequence), one
unprotected packet of media index 2 per three ("U" + u16), and every 500 protected packets a
probe burst: eight burst packets on the media port, two padding PDUs and a probe end on the PDU
port. Every NACK is answered with retransmissions. After the counted packets it sends further
protected packets one at a time until the owner has delivered the last one sent, so that every
packet sent is delivered or given up. Every PDU received is decoded; the summary goes to --out.
Exit status: 0, or 3 when a PDU did not decode.
"""
import argparse
import os
import select
import socket
import struct
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import qos_codec  # noqa: E402

TIMING = 0x85  # class 5, inflated: the receiver waits 200 ms before asking again
VIDEO, DESKTOP = 3, 2


def now_ms():
    return int(time.monotonic() * 1000) & 0xFFFFFFFF


class Sender:
    def __init__(self, args):
        self.args = args
        self.media = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.media.connect(("127.0.0.1", args.media_port))
        self.pdu = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.pdu.connect(("127.0.0.1", args.pdu_port))
        self.pdu.setblocking(False)
        self.progress = -1
        self.ready = False
        self.store = {}
        self.counts = {"reports": 0, "report_entries": 0, "singles": 0, "nacks": 0, "nacked": 0,
                       "retransmissions": 0, "other_pdus": 0, "decode_errors": 0, "bursts": 0}
        self.generation = 0

    def send_media(self, control, seq, flags, payload):
        self.media.send(qos_codec.packet_header(control, TIMING, seq, now_ms(), flags) + payload)

    def send_pdu(self, p):
        try:
            self.pdu.send(b"\x08" + qos_codec.encode(p))
        except (BlockingIOError, ConnectionRefusedError):
            pass

    def protected(self, seq, retransmission=False):
        payload = b"P" + struct.pack(">H", seq)
        if not retransmission:
            self.store[seq] = payload
        self.send_media(VIDEO << 2, seq, 3 if retransmission else 2, payload)

    def handle(self, d):
        if not d:
            return
        if d[0] == 9 and len(d) >= 3:
            self.progress = max(self.progress, struct.unpack(">H", d[1:3])[0])
            return
        if d[0] != 8:
            self.counts["other_pdus"] += 1
            return
        try:
            p = qos_codec.decode(d[1:])
        except qos_codec.DecodeError:
            self.counts["decode_errors"] += 1
            return
        t = p["type"]
        if t == 0:
            self.counts["reports"] += 1
            self.counts["report_entries"] += len(p["entries"])
        elif t == 1:
            self.counts["singles"] += 1
        elif t == 2:
            self.counts["nacks"] += 1
            for s in p["sequences"]:
                self.counts["nacked"] += 1
                if s in self.store:
                    self.protected(s, True)
                    self.counts["retransmissions"] += 1
        elif t == 58:
            self.ready = True
        else:
            self.counts["other_pdus"] += 1

    def pump(self, timeout):
        readable, _, _ = select.select([self.pdu], [], [], timeout)
        while readable:
            try:
                self.handle(self.pdu.recv(65536))
            except BlockingIOError:
                break
            except ConnectionRefusedError:
                continue

    def burst(self):
        g = self.generation
        self.generation ^= 1
        self.counts["bursts"] += 1
        control = (VIDEO << 2) | 2
        for k in range(8):
            self.send_media(control, (g << 15) | k, 0, b"B")
        for j in range(2):
            h = {"control": control | 1, "timing": TIMING, "sequence": (g << 15) | (8 + j),
                 "send_time": now_ms(), "flags": 0}
            self.send_pdu({"type": 51, "header": h, "padding": bytes([j + 1]) * 100})
        self.send_pdu({"type": 50, "controller_id": 0, "probe_sequence": 10, "generation": g})

    def run(self):
        while not self.ready:
            self.send_pdu({"type": 52, "items": 1, "text": b"hello"})
            self.pump(0.2)
        unprotected = 0
        for seq in range(self.args.count):
            while seq - self.progress > self.args.window:
                before = self.progress
                self.pump(0.05)
                if self.progress == before:
                    # Nothing moved: packets buffered behind one the receiver gave up on leave
                    # with its next packet, so one more goes out.
                    break
            self.protected(seq)
            time.sleep(self.args.gap_ms / 1000.0)
            if seq % 3 == 0:
                self.send_media(DESKTOP << 2, unprotected, 0, b"U" + struct.pack(">H", unprotected))
                unprotected += 1
            if seq % 500 == 250:
                self.burst()
            self.pump(0)
        seq = self.args.count
        while True:
            self.protected(seq)
            seq += 1
            self.pump(0.05)
            if self.progress >= seq - 1:
                break
        self.counts["protected_total"] = seq
        self.counts["unprotected_total"] = unprotected
        with open(self.args.out, "w") as f:
            f.write(" ".join("%s=%d" % kv for kv in sorted(self.counts.items())) + "\n")
        return 3 if self.counts["decode_errors"] else 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--media-port", type=int, required=True)
    ap.add_argument("--pdu-port", type=int, required=True)
    ap.add_argument("--count", type=int, default=3000)
    ap.add_argument("--window", type=int, default=100)
    # At least this long between protected packets, so a run spans several report intervals.
    ap.add_argument("--gap-ms", type=float, default=1.0)
    ap.add_argument("--out", required=True)
    return Sender(ap.parse_args()).run()


if __name__ == "__main__":
    sys.exit(main())
