#!/usr/bin/python3
"""A scripted share-proxy sender for the receiver's tests.

It speaks the packet layer's client handshake (connect request version 1, no key exchange) over
TCP to the command port and over UDP to the data port, enciphers command documents with
AES-256-GCM used as a key stream (one encryptor per direction and connection, update() only, no
tag) and data messages with AES-256-ECB and the trailing pad count.

Usage: asproxy_sender.py --script FILE --out FILE [--key HEX] [--iv HEX] [--host ADDR]
                         [--data-port PORT] [--data-host ADDR]
(--data-host: where the data connection goes, the command port's host by default; a relay in
the sender's own namespace, say.)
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
  {"op": "ds_stream", "file": PATH, "fps": F, "fec": [M1, ..., M64], "sent": OUT,
   "redo": {"x264": PROGRAM, "yuv": RAW, "size": "WxH", "keyint": N}}
                                            the H.264 byte stream at PATH as the desktop-share
                                            stream: each NAL unit one DS frame (parameter sets,
                                            SEI and IDR slices refer to themselves, other slices
                                            to the previous unit) with its own time stamp, F
                                            units a second, packetised as the DS send channel
                                            does (whole up to 1000 bytes, else FU-A; elements 1
                                            (empty), 3, 4, 6 and 7 = 0) behind type-1 QoS
                                            headers. With "fec" (parity counts by group size)
                                            the packets of each unit form groups of at most 64
                                            as the send channel cuts them, marked as protected,
                                            each followed by its parity packets (python3-zfec,
                                            the FEC packet format). With "redo" the sender
                                            answers the receiver's recovery requests (type 4)
                                            as an encoder does: the pictures not yet sent are
                                            encoded again from RAW by x264 starting with a key
                                            frame. "sent" receives the units as sent (Annex B),
                                            for the reference decode. Records per unit
                                            "ds_unit NUMBER KEY PICTURE FIRST_SEQ PACKETS"
                                            (PICTURE -1 for units without a picture), per group
                                            "ds_group FIRST_SEQ K M FIRST_PARITY_SEQ", per
                                            answered request "ds_key NUMBER", then "ds_sent
                                            UNITS PACKETS GROUPS PICTURES".
                                            With "cursor": [{"at": N, "x": X, "y": Y}, ...] a
                                            cursor message goes out (as type-3 data messages of
                                            numbered fragments) before unit N: the first one a
                                            shape (a 16-pixel opaque red square drawn 16 by 16),
                                            later ones positions; each recorded "ds_cursor N X Y".
  {"op": "replay", "file": PATH}          the UDP datagrams of a capture file (pcap, Ethernet and
                                            IPv4) as a send channel wrote them: those to port
                                            5004 (media and FEC packets) as type-1 data messages
                                            behind QoS headers, those to port 5008 (cursor
                                            fragments) as type-3 messages, paced by the capture's
                                            time stamps; records "replay_sent RTP CURSOR".
  {"op": "wait_file", "path": PATH}        waits until PATH exists (the test's go-ahead; a
                                            hang guard of 300 s)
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
import subprocess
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
        self.data_host = args.data_host or args.host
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
        self.data.connect((self.data_host, self.data_port))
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

    def recovery_requests(self):
        """The frame numbers of the recovery requests (type 4) waiting on the data socket."""
        out = []
        while select.select([self.data], [], [], 0)[0]:
            d = self.data.recv(4096)
            if not d:
                continue
            if d[0] == 3:
                self.data.send(bytes([4]) + d[1:])
                continue
            if d[0] != 5:
                continue
            plain = self.decipher(d[1:])
            if len(plain) >= 7 and plain[0] == 4:
                out.append(struct.unpack_from(">H", plain, 2)[0])
        return out

    @staticmethod
    def raw_pictures(redo):
        width, height = (int(v) for v in redo["size"].split("x"))
        return os.path.getsize(redo["yuv"]) // (width * height * 3 // 2)

    def encode_from(self, redo, picture, out):
        """The pictures from `picture` on, encoded again with a key frame first."""
        total = self.raw_pictures(redo)
        subprocess.run([redo["x264"], "--quiet", "--bframes", "0", "--keyint", str(redo["keyint"]),
                        "--input-res", redo["size"], "--fps", "30", "--seek", str(picture),
                        "--frames", str(total - picture), "-o", out, redo["yuv"]],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(out, "rb") as f:
            return ds.annexb_units(f.read())

    def ds_stream(self, step):
        with open(step["file"], "rb") as f:
            units = ds.annexb_units(f.read())
        fps = step.get("fps", 30)
        fec = step.get("fec") or []
        redo = step.get("redo")
        sent_stream = open(step["sent"], "wb") if step.get("sent") else None
        packets = groups = pictures = 0
        seq = 1000
        parity_seq = 4000
        ts = 90000
        # Numbers from which the pictures were last encoded again: requests about older frames
        # were answered by it already.
        answered = None
        cursor_events = {e["at"]: e for e in step.get("cursor", [])}
        cursor_seq = 0
        shape_sent = False
        n = 0
        at = 0
        next_send = time.monotonic()
        while at < len(units):
            if redo:
                asked = [r for r in self.recovery_requests()
                         if answered is None or (r - answered) & 0xFFFF < 0x8000]
                if asked and pictures < self.raw_pictures(redo):
                    units = self.encode_from(redo, pictures, step["sent"] + ".redo")
                    at = 0
                    answered = n & 0xFFFF
                    self.record("ds_key", str(n))
                    next_send = time.monotonic()  # the encode's time is not made up in a burst
            event = cursor_events.get(n)
            if event:
                if shape_sent:
                    message = ds.cursor_position(event["x"], event["y"])
                else:
                    message = ds.cursor_shape(event["x"], event["y"], 7, 16, (0, 0, 255, 255), (16, 16))
                    shape_sent = True
                fragments = ds.cursor_fragments(message, cursor_seq, n * 1000 // fps)
                for fragment in fragments:
                    self.send_data(bytes([3]) + fragment)
                cursor_seq += len(fragments)
                self.record("ds_cursor", "%d %d %d" % (n, event["x"], event["y"]))
            nal = units[at]
            at += 1
            is_picture = (nal[0] & 0x1F) in (1, 5)
            unit = ds.unit_packets(nal, n, seq, ts)
            unit = ds.protect(unit, fec) if fec else [(p, None) for p in unit]
            first_seq = seq
            media = 0
            for packet, parity in unit:
                self.send_media(packet)
                packets += 1
                media += 1
                seq = (seq + 1) & 0xFFFF
                if parity is not None:
                    k, m = parity
                    group = unit[media - k:media]
                    base = (seq - k) & 0xFFFF
                    self.record("ds_group", "%d %d %d %d" % (base, k, m, parity_seq))
                    for p in zfec_peer.fec_packets([g[0] for g in group], m, parity_seq):
                        self.send_media(p)
                    parity_seq = (parity_seq + m) & 0xFFFF
                    groups += 1
            self.record("ds_unit", "%d %d %d %d %d" % (n, int(ds.is_key(nal)), pictures if is_picture else -1,
                                                      first_seq, media))
            if sent_stream:
                sent_stream.write(b"\0\0\0\1" + nal)
            if is_picture:
                pictures += 1
            n += 1
            ts = (ts + 90000 // fps) & 0xFFFFFFFF
            # Paced by the time stamps: one unit each 1 / fps seconds.
            next_send += 1.0 / fps
            delay = next_send - time.monotonic()
            if delay > 0:
                time.sleep(delay)
        if sent_stream:
            sent_stream.close()
        self.record("ds_sent", "%d %d %d %d" % (n, packets, groups, pictures))

    def replay(self, step):
        with open(step["file"], "rb") as f:
            capture = f.read()
        if len(capture) < 24 or struct.unpack_from("<I", capture, 0)[0] != 0xA1B2C3D4:
            raise Failure("not a capture file: " + step["file"])
        at = 24
        rtp = cursor = 0
        start = None
        began = time.monotonic()
        while at + 16 <= len(capture):
            sec, usec, length, _ = struct.unpack_from("<IIII", capture, at)
            at += 16
            frame = capture[at:at + length]
            at += length
            # Ethernet (14), IPv4 (20, no options), UDP (8).
            if len(frame) < 42 or frame[12:14] != b"\x08\x00" or frame[23] != 17:
                continue
            port = struct.unpack_from(">H", frame, 36)[0]
            payload = frame[42:]
            stamp = sec + usec / 1e6
            if start is None:
                start = stamp
            delay = began + (stamp - start) - time.monotonic()
            if delay > 0:
                time.sleep(delay)
            if port == 5004:
                self.send_media(payload)
                rtp += 1
            elif port == 5008:
                self.send_data(bytes([3]) + payload)
                cursor += 1
        self.record("replay_sent", "%d %d" % (rtp, cursor))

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
            elif op == "replay":
                self.replay(step)
            elif op == "wait_file":
                deadline = time.monotonic() + 300
                while not os.path.exists(step["path"]):
                    if time.monotonic() > deadline:
                        raise Failure("no go-ahead from the test")
                    time.sleep(0.05)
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
    ap.add_argument("--data-host", default="")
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
