#!/usr/bin/python3
"""A scripted share-proxy sender for the receiver's tests.

It speaks the packet layer's client handshake (connect request version 1, no key exchange) over
TCP to the command port and over UDP to the data port, enciphers command documents with
AES-256-GCM used as a key stream (one encryptor per direction and connection, update() only, no
tag) and data messages with AES-256-ECB and the trailing pad count.

Usage: asproxy_sender.py --script FILE --out FILE [--key HEX] [--iv HEX] [--host ADDR]
The script is a JSON list of steps, run in order; every step that reads waits for one message
(a hang guard of 20 s, never a timing rule). Each received message is written to --out as one
line: "doc TEXT", "length N" and "cipher HEX" per document, "data HEX", "closed", "failure TEXT".
Steps:
  {"op": "cmd"}                             connect to the command port (8888)
  {"op": "send_doc", "doc": TEXT}           one command document (a zero byte is appended)
  {"op": "send_doc_raw", "hex": HEX}        these bytes as one command message, enciphered
  {"op": "recv_doc"}                        one command document
  {"op": "recv_doc_until", "cmd": NAME}     documents until one with that cmd (each recorded)
  {"op": "expect_cmd_closed"}               reads until the server closes: {"closed": true}
  {"op": "close_cmd"} / {"op": "close_data"}
  {"op": "data", "src": ADDR}               connect to the data port from ADDR (default any)
  {"op": "send_data", "hex": HEX}           one data message, padded and enciphered
  {"op": "send_data_repeat", "hex": HEX, "count": N}  that data message N times
  {"op": "send_data_raw", "hex": HEX}       these bytes as one data message, as they are
  {"op": "bind", "token": TEXT}             type 0 with the token and a zero byte
  {"op": "recv_data"}                       one data message
  {"op": "recv_data_type", "type": N}       data messages until one of that type (only it recorded)
  {"op": "audio_rtp", "port": P, "count": N}  reads N RTP packets from a local UDP port (an
                                            encoder sends there) and sends each as type 5 with a
                                            QoS header, with an audio sender report first
  {"op": "ds_stream", "file": PATH, "fps": F, "k": K, "m": M}
                                            the H.264 byte stream at PATH as the desktop-share
                                            stream: each NAL unit one DS frame (parameter sets,
                                            SEI and IDR slices refer to themselves, other slices
                                            to the previous unit) with its own time stamp, F
                                            units a second, packetised as the DS send channel
                                            does (whole up to 1000 bytes, else FU-A; elements 1
                                            (empty), 3, 4, 6 and 7 = 0) behind type-1 QoS
                                            headers; with K > 0 media packets are marked as
                                            protected (group bit, group first and last) and
                                            every K of them are followed by M parity packets
                                            (python3-zfec, the FEC packet format). Records
                                            "ds_sent UNITS PACKETS GROUPS".
  {"op": "bind_retry", "token": TEXT}      the bind, repeated (every 0.5 s, at most 20 times)
                                            until its type-0 reply comes (recorded as "data")
  {"op": "wait_s", "s": S}                  sleeps S seconds (lets the receiver drain)
Data connect requests are repeated the same way while unanswered, so a lossy relay between
sender and server only delays them.
Exit status 0 when the script ran to its end, 3 on a protocol failure (message on stderr).
"""
# requires-python-module: cryptography
import argparse
import hashlib
import json
import os
import random
import re
import select
import socket
import struct
import sys
import time

from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

import ds_packets as ds  # noqa: E402  (beside this script)
import zfec_peer  # noqa: E402  (beside this script)

CMD_PORT = 8888
DATA_PORT = 8889
GUARD_S = 20
RETRY_S = 0.5
RETRIES = 20


class Failure(Exception):
    pass


def connect_request():
    """A version 1 connect request body: version, uid, channel, mode, rand, tick, digest."""
    first = random.getrandbits(64)
    second = random.getrandbits(64)
    rand = random.getrandbits(32)
    digest = hashlib.sha512(struct.pack("<IQQI", rand, first, second, 0)).digest()
    tick = int(time.monotonic() * 1000) & 0xFFFFFFFF
    return struct.pack(">HQQIIIII", 1, first, second, 0, 0, rand, tick, len(digest)) + digest


def recv_exact(sock, n):
    data = b""
    while len(data) < n:
        ready, _, _ = select.select([sock], [], [], GUARD_S)
        if not ready:
            raise Failure("no data from the server")
        chunk = sock.recv(n - len(data))
        if not chunk:
            raise EOFError()
        data += chunk
    return data


class Sender:
    def __init__(self, args):
        key = bytes.fromhex(args.key) if args.key else b""
        self.plain = not key
        self.key = key[:32].ljust(32, b"\0")
        self.iv = (bytes.fromhex(args.iv) if args.iv else b"")[:12].ljust(12, b"\0")
        self.host = args.host
        self.data_port = args.data_port
        self.qos_seq = 0
        self.out = open(args.out, "w")
        self.cmd = None
        self.data = None
        self.cmd_enc = self.cmd_dec = None

    def record(self, kind, text):
        self.out.write("%s %s\n" % (kind, text))
        self.out.flush()

    # ---- command port (TCP, length-framed PDUs) ----
    def cmd_pdu(self):
        while True:
            head = recv_exact(self.cmd, 3)
            (length,) = struct.unpack(">H", head[1:])
            body = recv_exact(self.cmd, length)
            if head[0] == 3:  # keepalive: echo it as a keepalive response
                self.cmd.sendall(struct.pack(">BH", 4, len(body)) + body)
                continue
            return head[0], body

    def open_cmd(self):
        self.cmd = socket.create_connection((self.host, CMD_PORT), timeout=GUARD_S)
        req = connect_request()
        self.cmd.sendall(struct.pack(">BH", 1, len(req)) + req)
        kind, _ = self.cmd_pdu()
        if kind != 2:
            raise Failure("no connect response on the command port")
        gcm = Cipher(algorithms.AES(self.key), modes.GCM(self.iv))
        self.cmd_enc = gcm.encryptor()
        self.cmd_dec = Cipher(algorithms.AES(self.key), modes.GCM(self.iv)).encryptor()

    def send_cmd_bytes(self, raw):
        body = raw if self.plain else self.cmd_enc.update(raw)
        self.cmd.sendall(struct.pack(">BH", 5, len(body)) + body)

    def recv_doc(self):
        while True:
            kind, body = self.cmd_pdu()
            if kind == 7:
                raise EOFError()
            if kind == 5:
                break
        plain = body if self.plain else self.cmd_dec.update(body)
        doc = plain.split(b"\0", 1)[0].decode("utf-8", "replace")
        self.record("doc", doc)
        self.record("length", str(len(plain)))
        self.record("cipher", body.hex())
        return doc

    # ---- data port (UDP, one PDU a datagram) ----
    def open_data(self, src):
        self.data = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        if src:
            self.data.bind((src, 0))
        self.data.connect((self.host, self.data_port))
        request = bytes([1]) + connect_request()
        for _ in range(RETRIES):
            self.data.send(request)
            try:
                kind, _ = self.data_pdu(RETRY_S)
            except Failure:
                continue
            if kind != 2:
                raise Failure("no connect response on the data port")
            return
        raise Failure("no connect response on the data port")

    def data_pdu(self, guard=GUARD_S):
        while True:
            ready, _, _ = select.select([self.data], [], [], guard)
            if not ready:
                raise Failure("no datagram from the server")
            d = self.data.recv(4096)
            if not d:
                continue
            if d[0] == 3:
                self.data.send(bytes([4]) + d[1:])
                continue
            return d[0], d[1:]

    def ecb(self, encrypt, raw):
        c = Cipher(algorithms.AES(self.key), modes.ECB())
        op = c.encryptor() if encrypt else c.decryptor()
        return op.update(raw) + op.finalize()

    def send_data(self, msg):
        if not self.plain:
            pad = 16 - len(msg) % 16
            msg = self.ecb(True, msg + bytes([pad]) * pad)
        self.data.send(bytes([5]) + msg)

    def recv_data(self):
        while True:
            kind, body = self.data_pdu()
            if kind == 5:
                break
        return self.decipher(body)

    def audio_rtp(self, port, count):
        rx = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        rx.bind(("127.0.0.1", port))
        print("audio ready", flush=True)
        seq = 0
        for _ in range(count):
            ready, _, _ = select.select([rx], [], [], GUARD_S)
            if not ready:
                raise Failure("no RTP from the encoder")
            pkt = bytearray(rx.recv(4096))
            if len(pkt) < 12 or (pkt[1] & 0x7F) >= 72 and (pkt[1] & 0x7F) <= 76:
                continue  # RTCP of the encoder
            pkt[1] = (pkt[1] & 0x80) | 113
            struct.pack_into(">I", pkt, 8, 17185)
            if seq == 0:
                ts = struct.unpack_from(">I", pkt, 4)[0]
                # A sender report: NTP 1 s, the first packet's timestamp.
                sr = struct.pack(">BBHIIIIII", 0x80, 200, 6, 17185, 1, 0, ts, 0, 0)
                self.send_data(bytes([6]) + sr)
            qos = struct.pack(">BBHIB", 1 << 2, 0, seq & 0x7FFF, 0, 0)
            self.send_data(bytes([5]) + qos + bytes(pkt))
            seq += 1
        self.record("audio_sent", str(seq))

    def bind(self, token):
        """Sends the bind until a type-0 reply comes (recorded as a data line)."""
        msg = b"\0" + token.encode() + b"\0"
        for _ in range(RETRIES):
            self.send_data(msg)
            deadline = time.monotonic() + RETRY_S
            while time.monotonic() < deadline:
                try:
                    kind, body = self.data_pdu(max(deadline - time.monotonic(), 0.01))
                except Failure:
                    break
                if kind != 5:
                    continue
                plain = self.decipher(body)
                if plain and plain[0] == 0:
                    self.record("data", plain.hex())
                    return
        raise Failure("no bind reply")

    def send_media(self, packet):
        """One RTP packet of the share stream as a type-1 message behind a QoS header."""
        qos = struct.pack(">BBHIB", 2 << 2, 0, self.qos_seq & 0x7FFF, 0, 0)
        self.qos_seq += 1
        self.send_data(bytes([1]) + qos + packet)

    def ds_stream(self, step):
        with open(step["file"], "rb") as f:
            units = ds.annexb_units(f.read())
        fps = step.get("fps", 30)
        k, m = step.get("k", 0), step.get("m", 0)
        packets = 0
        groups = 0
        group = []
        seq = 1000
        ts = 90000
        start = time.monotonic()
        for n, nal in enumerate(units):
            for packet in ds.unit_packets(nal, n, seq, ts):
                if k:
                    packet = ds.set_fec_marks(packet, int(not group), int(len(group) + 1 == k))
                self.send_media(packet)
                packets += 1
                seq = (seq + 1) & 0xFFFF
                if k:
                    group.append(packet)
                    if len(group) == k:
                        for parity in zfec_peer.fec_packets(group, m, 4000 + groups * m):
                            self.send_media(parity)
                        groups += 1
                        group = []
            ts = (ts + 90000 // fps) & 0xFFFFFFFF
            # Paced by the time stamps: unit n leaves n / fps seconds after the first.
            delay = start + (n + 1) / fps - time.monotonic()
            if delay > 0:
                time.sleep(delay)
        self.record("ds_sent", "%d %d %d" % (len(units), packets, groups))

    def decipher(self, body):
        if self.plain:
            return body
        plain = self.ecb(False, body)
        pad = plain[-1]
        return plain[:-pad] if 0 < pad <= 16 else plain

    def run(self, steps):
        for step in steps:
            op = step["op"]
            if op == "cmd":
                self.open_cmd()
            elif op == "send_doc":
                self.send_cmd_bytes(step["doc"].encode("utf-8") + b"\0")
            elif op == "send_doc_raw":
                self.send_cmd_bytes(bytes.fromhex(step["hex"]))
            elif op == "recv_doc":
                self.recv_doc()
            elif op == "recv_doc_until":
                while not re.search(r'cmd="%s"' % re.escape(step["cmd"]), self.recv_doc()):
                    pass
            elif op == "expect_cmd_closed":
                try:
                    while True:
                        self.recv_doc()
                except (EOFError, ConnectionResetError):
                    self.record("closed", "")
            elif op == "close_cmd":
                self.cmd.close()
            elif op == "data":
                self.open_data(step.get("src"))
            elif op == "close_data":
                self.data.send(bytes([7]) + struct.pack(">I", 0))
                self.data.close()
            elif op == "send_data":
                self.send_data(bytes.fromhex(step["hex"]))
            elif op == "send_data_repeat":
                for _ in range(step["count"]):
                    self.send_data(bytes.fromhex(step["hex"]))
            elif op == "send_data_raw":
                self.data.send(bytes([5]) + bytes.fromhex(step["hex"]))
            elif op == "bind":
                self.send_data(b"\0" + step["token"].encode() + b"\0")
            elif op == "bind_retry":
                self.bind(step["token"])
            elif op == "ds_stream":
                self.ds_stream(step)
            elif op == "wait_s":
                time.sleep(step["s"])
            elif op == "recv_data":
                self.record("data", self.recv_data().hex())
            elif op == "recv_data_type":
                while True:
                    d = self.recv_data()
                    if d and d[0] == step["type"]:
                        self.record("data", d.hex())
                        break
            elif op == "audio_rtp":
                self.audio_rtp(step["port"], step["count"])
            else:
                raise Failure("unknown step " + op)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--script", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--key", default="")
    ap.add_argument("--iv", default="")
    ap.add_argument("--host", default="127.0.0.1")
    ap.add_argument("--data-port", type=int, default=DATA_PORT)
    args = ap.parse_args()
    with open(args.script) as f:
        steps = json.load(f)
    s = Sender(args)
    try:
        s.run(steps)
    except (Failure, EOFError, OSError) as e:
        sys.stderr.write("sender: %s\n" % e)
        s.record("failure", str(e))
        return 3
    return 0


if __name__ == "__main__":
    sys.exit(main())
