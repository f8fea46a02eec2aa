#!/usr/bin/python3
"""The project's AirPlay test sender: plays a phone's side against the receiver over TCP.

  pair PORT CASE       pair-setup and pair-verify as a sender does; CASE:
                         good            encrypts its signature continuing the AES-CTR stream
                         restart-counter encrypts its signature with a fresh counter from the IV
                         bad-sign        signs the two keys in the wrong order
                         zero-key        sends an all-zero X25519 public value
                         double-step0    sends the first pair-verify request twice, then pairs
                         setup-between   pair-setup between the two pair-verify requests
  digest PORT PASSWORD CASE
                       RFC 2617 Digest (no qop) against OPTIONS and SETUP; CASE: none, good,
                       wrong-password, other-nonce, other-uri, replay, cnonce-first, setup

  mirror PORT CLIP MODEL OSBUILD SEED
                       a whole mirroring sender: pair-setup and pair-verify, both fp-setup steps of
                       the key-exchange stand-in, a first SETUP (keys, no streams), a video SETUP,
                       then the Annex B CLIP cut at its access-unit delimiters, one frame per
                       60th of a second of NTP time, as mirroring packets to the "dataPort" of the
                       reply in random chunk sizes (SEED, logged); prints "frame N NTPHEX" per frame
  discover [--bind=ADDR] [hold | mirror CLIP MODEL OSBUILD SEED]
                       finds "_raop._tcp" and "_airplay._tcp" with zeroconf ("found TYPE ADDR
                       PORT"), then pairs over the RTSP service and reads GET /info (its "pk"
                       and the TXT "pk" must be the key pair-setup answered: "info ok"); hold
                       keeps that connection open until standard input ends; mirror runs the
                       mirroring sender against the discovered receiver instead. --bind makes
                       the sender's sockets use that local address (mirror keeps its RTSP
                       connection after streaming until standard input ends: "streamed")
  raop PORT STEP...     an RAOP audio sender on one RTSP connection, its steps in order (each prints
                       "reply STEP STATUS", "header STEP NAME: VALUE" and "body STEP HEX"; a step
                       ending in "?" must get no reply: an OPTIONS request goes right behind it on
                       the connection and its reply must be the first one back: "noreply STEP";
                       a step ending in "!" must be refused: the receiver closes the connection
                       without a reply, "refused STEP", and the next step opens a new one):
                         options | pair | fp | fp1
                         announce=alac|l16|aac|unknown[,nokey]   ANNOUNCE with an SDP body
                         setup-udp | setup-tcp                    SETUP in its Transport form
                         setup-keys=MODEL/OSBUILD                 SETUP with the key property list
                         setup-audio=CT                           SETUP of an audio stream (type 96)
                         record | get-param | volume=DB | progress | jpeg | dmap=TITLE,ARTIST,ALBUM
                         stream=N,pcm|alac                        N packets of a 1 kHz sine (352
                                                                  samples each) paced in real time,
                                                                  a sync packet every second
                         flush=RTPINFO | teardown=96|110|none | hold
                       "packet SEQ RTP LENGTH" per data packet, "sync HEX" per sync packet
  media PORT STEP...   an AirPlay media sender on one HTTP connection, its steps in order (replies
                       printed as for raop; "?" proven with GET /server-info behind it):
                         session=ID                               X-Apple-Session-ID from now on
                         server-info | reverse[=SLIDES[,ID]]      a second connection turned into
                                                                  the reverse channel (the session
                                                                  id, or ID); a reader
                                                                  prints "reverse LINE", "reverse-host
                                                                  METHOD ok" (its "Host" is the
                                                                  address and port this side
                                                                  connected from), "event
                                                                  STATE SESSION" and answers up to
                                                                  SLIDES asset requests ("asset N")
                         play-bplist=URL,POS | play-text=URL,POS | play-date=URL
                         rate=V | volume=V | scrub=P | stop | get-scrub | playback-info
                         photo=KEY,ACTION | slideshow=STATE | put-other | feedback
                         wait-reverse=N                           until N reverse requests came
                         reverse-count                            prints "reverse-count N"
                         hold
  AIR_RECEIVER_HOST    the receiver's address for the other modes (default 127.0.0.1)
  AIR_HOLD_UNTIL       mirror keeps its stream open until this file exists (two minutes at most)
  stream-key KEYHEX IVHEX ID MODEL OSBUILD SECRETHEX
                       prints the mirroring stream's key and IV (hex) as a sender with that
                       model and OS build derives them from the opened key, the IV, the
                       stream connection id and the pair-verify secret

Each case prints "ok CASE" when the receiver answered as expected, else "fail CASE: why";
pair also prints "sender-key HEX" (its Ed25519 public key). Exit status 0 for ok.
"""
# requires-python-module: cryptography
# requires-python-module: zeroconf
import base64
import datetime
import hashlib
import json
import math
import plistlib
import random
import struct
import os
import re
import socket
import sys
import threading
import time

from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey, Ed25519PublicKey
from cryptography.hazmat.primitives.asymmetric.x25519 import X25519PrivateKey, X25519PublicKey
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.primitives.serialization import Encoding, PublicFormat

_print_lock = threading.Lock()


def print(*args, sep=" ", end="\n", file=None, flush=False):
    """The reverse channel's reader prints from its own thread: each line goes out in one write
    under a lock, so the two threads' lines never run into each other."""
    stream = file if file is not None else sys.stdout
    with _print_lock:
        stream.write(sep.join(str(a) for a in args) + end)
        if flush:
            stream.flush()


RAW = (Encoding.Raw, PublicFormat.Raw)


class Failed(Exception):
    pass


# Where the receiver is: 127.0.0.1 unless discovery found it elsewhere; BIND, when set, is the
# local address the sender's sockets use (a second sender host in the lab).
RECEIVER = {"host": os.environ.get("AIR_RECEIVER_HOST", "127.0.0.1"), "bind": None}


def connect(port):
    source = (RECEIVER["bind"], 0) if RECEIVER["bind"] else None
    return socket.create_connection((RECEIVER["host"], port), timeout=60, source_address=source)


class Connection:
    def __init__(self, port):
        self.s = connect(port)
        self.s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.buf = b""
        self.cseq = 0
        self.shared = bytes(32)

    def _read_until(self, marker):
        while marker not in self.buf:
            chunk = self.s.recv(65536)
            if not chunk:
                raise Failed("connection closed by the receiver")
            self.buf += chunk
        at = self.buf.index(marker) + len(marker)
        out, self.buf = self.buf[:at], self.buf[at:]
        return out

    def _read_exact(self, n):
        while len(self.buf) < n:
            chunk = self.s.recv(65536)
            if not chunk:
                raise Failed("connection closed by the receiver")
            self.buf += chunk
        out, self.buf = self.buf[:n], self.buf[n:]
        return out

    def encode(self, line, body=b"", headers=None):
        """One request's bytes (the next CSeq)."""
        self.cseq += 1
        head = [line, "CSeq: %d" % self.cseq, "User-Agent: AirPlay/381.13"]
        for k, v in (headers or {}).items():
            head.append("%s: %s" % (k, v))
        if body:
            if not any(k.lower() == "content-type" for k in (headers or {})):
                head.append("Content-Type: application/octet-stream")
            head.append("Content-Length: %d" % len(body))
        return ("\r\n".join(head) + "\r\n\r\n").encode() + body

    def reply(self):
        """Reads one reply: (status line, header dict, body)."""
        text = self._read_until(b"\r\n\r\n").decode("latin-1")
        lines = text.split("\r\n")
        fields = {}
        for l in lines[1:]:
            if ":" in l:
                k, v = l.split(":", 1)
                fields[k.strip().lower()] = v.strip()
        length = int(fields.get("content-length", "0"))
        return lines[0], fields, self._read_exact(length)

    def request(self, line, body=b"", headers=None):
        """Sends one request; returns (status line, header dict, body)."""
        self.s.sendall(self.encode(line, body, headers))
        return self.reply()

    def close(self):
        self.s.close()


def derive(shared):
    key = hashlib.sha512(b"Pair-Verify-AES-Key" + shared).digest()[:16]
    iv = hashlib.sha512(b"Pair-Verify-AES-IV" + shared).digest()[:16]
    return key, iv


def expect(cond, why):
    if not cond:
        raise Failed(why)


def pair_setup(conn, signing):
    status, _, body = conn.request("POST /pair-setup RTSP/1.0", signing.public_key().public_bytes(*RAW))
    expect(status == "RTSP/1.0 200 OK" and len(body) == 32, "pair-setup: %s, %d bytes" % (status, len(body)))
    return body


def pair_verify(conn, signing, receiver_key, case):
    """Both pair-verify requests; returns the status line of the second."""
    eph = X25519PrivateKey.generate()
    eph_pub = bytes(32) if case == "zero-key" else eph.public_key().public_bytes(*RAW)
    step0 = b"\x01\x00\x00\x00" + eph_pub + signing.public_key().public_bytes(*RAW)
    status, fields, body = conn.request("POST /pair-verify RTSP/1.0", step0)
    if case == "zero-key":
        expect(status == "RTSP/1.0 403 Forbidden" and not body, "zero key answered %s" % status)
        return status
    expect(status == "RTSP/1.0 200 OK" and len(body) == 96, "step 0: %s, %d bytes" % (status, len(body)))
    if case == "double-step0":
        status, _, body = conn.request("POST /pair-verify RTSP/1.0", step0)
        expect(status == "RTSP/1.0 403 Forbidden" and not body,
               "a second first request is a second step: %s" % status)
        return pair_verify(conn, signing, receiver_key, "good")
    if case == "setup-between":
        pair_setup(conn, signing)
        return pair_verify(conn, signing, receiver_key, "good")
    their_pub, encrypted = body[:32], body[32:]
    shared = eph.exchange(X25519PublicKey.from_public_bytes(their_pub))
    conn.shared = shared
    key, iv = derive(shared)
    stream = Cipher(algorithms.AES(key), modes.CTR(iv)).encryptor()
    signature = stream.update(encrypted)
    try:
        Ed25519PublicKey.from_public_bytes(receiver_key).verify(signature, their_pub + eph_pub)
    except InvalidSignature:
        raise Failed("the receiver's signature does not verify")
    message = their_pub + eph_pub if case == "bad-sign" else eph_pub + their_pub
    ours = signing.sign(message)
    if case == "restart-counter":
        ours_enc = Cipher(algorithms.AES(key), modes.CTR(iv)).encryptor().update(ours)
    else:
        ours_enc = stream.update(ours)
    status, _, body = conn.request("POST /pair-verify RTSP/1.0", b"\x00\x00\x00\x00" + ours_enc)
    expect(not body, "step 1 has a body")
    return status


def sender_signing_key():
    """The sender's Ed25519 key: fixed by AIR_SENDER_KEY_SEED (64 hex digits), else new."""
    seed = os.environ.get("AIR_SENDER_KEY_SEED")
    if seed:
        return Ed25519PrivateKey.from_private_bytes(bytes.fromhex(seed))
    return Ed25519PrivateKey.generate()


def run_pair(port, case):
    signing = sender_signing_key()
    print("sender-key " + signing.public_key().public_bytes(*RAW).hex(), flush=True)
    conn = Connection(port)
    receiver_key = pair_setup(conn, signing)
    status = pair_verify(conn, signing, receiver_key, case)
    want = "RTSP/1.0 200 OK" if case in ("good", "double-step0", "setup-between") else "RTSP/1.0 403 Forbidden"
    expect(status == want, "step 1 answered %s" % status)
    conn.close()


def md5(text):
    return hashlib.md5(text.encode()).hexdigest()


def challenge(fields, realm):
    m = re.match(r'Digest realm="([^"]*)", nonce="([0-9A-F]{32})"$', fields.get("www-authenticate", ""))
    expect(m and m.group(1) == realm, "no %s challenge: %r" % (realm, fields.get("www-authenticate")))
    return m.group(2)


def authorization(password, nonce, method, uri, cnonce_first=False, user="AirPlay", realm="itunes"):
    response = md5("%s:%s:%s" % (md5("%s:%s:%s" % (user, realm, password)), nonce, md5("%s:%s" % (method, uri))))
    parts = ['username="%s"' % user, 'realm="%s"' % realm, 'nonce="%s"' % nonce, 'uri="%s"' % uri,
             'response="%s"' % response]
    if cnonce_first:
        parts.insert(0, 'cnonce="%s"' % ("0" * 32))
    return "Digest " + ", ".join(parts)


def options(conn, auth=None):
    return conn.request("OPTIONS * RTSP/1.0", headers={"Authorization": auth} if auth else None)


def expect_public(reply):
    status, fields, _ = reply
    expect(status == "RTSP/1.0 200 OK" and fields.get("public", "").startswith("ANNOUNCE, SETUP"),
           "no Public list: %s" % status)


def expect_challenge(reply, realm="itunes", status_line="HTTP/1.1 401 Unauthorized"):
    status, fields, _ = reply
    expect(status == status_line, "status %s" % status)
    return challenge(fields, realm)


def run_digest(port, password, case):
    conn = Connection(port)
    nonce = expect_challenge(options(conn))
    if case == "none":
        return
    if case == "setup":
        expect_challenge(conn.request("SETUP rtsp://127.0.0.1/1 RTSP/1.0"), "AirPlay", "RTSP/1.0 401 Unauthorized")
        return
    if case in ("good", "cnonce-first"):
        expect_public(options(conn, authorization(password, nonce, "OPTIONS", "*", case == "cnonce-first")))
        expect_public(options(conn))  # authorized from now on
        return
    if case == "wrong-password":
        expect_challenge(options(conn, authorization(password + "x", nonce, "OPTIONS", "*")))
        return
    if case == "other-nonce":
        expect_challenge(options(conn, authorization(password, os.urandom(16).hex().upper(), "OPTIONS", "*")))
        return
    if case == "other-uri":
        expect_challenge(options(conn, authorization(password, nonce, "OPTIONS", "/other")))
        return
    if case == "replay":
        header = authorization(password, nonce, "OPTIONS", "*")
        expect_public(options(conn, header))
        second = Connection(port)
        expect_challenge(options(second, header))
        second.close()
        return
    raise Failed("unknown case")


def os_number(os_build):
    """The number formed by the first two characters of the OS build (as C's atoi reads them)."""
    m = re.match(r"\s*[+-]?\d+", os_build[:2])
    return int(m.group()) if m else 0


def stream_key(key, iv, connection_id, model, os_build, secret, legacy=False):
    """The mirroring stream's AES-128 key and IV for a sender profile."""
    direct = hashed = False
    if legacy:
        direct = True
    else:
        n = os_number(os_build)
        if "Mac" in model:
            hashed = n > 14
        elif any(name in model for name in ("iPad", "iPhone", "iPod")):
            if (n & 0xFF) > 10:
                hashed = n > 12
            else:
                direct = True
    if direct or connection_id == 0:
        return key[:16], iv
    base = hashlib.sha512(key[:16] + secret).digest()[:16] if hashed else key[:16]
    digits = str(connection_id & (2**64 - 1)).encode()
    return (hashlib.sha512(b"AirPlayStreamKey" + digits + base).digest()[:16],
            hashlib.sha512(b"AirPlayStreamIV" + digits + base).digest()[:16])


def fp_setup(conn):
    """Both steps of the key-exchange stand-in over RTSP; returns the 16-byte session key."""
    nonce = os.urandom(12)
    status, _, reply = conn.request("POST /fp-setup RTSP/1.0", b"SKFP" + nonce)
    expect(status == "RTSP/1.0 200 OK" and len(reply) == 142 and reply[:4] == b"SKFP" and reply[4:16] == nonce,
           "fp-setup 1: %s, %d bytes" % (status, len(reply)))
    nonces = reply[4:32]
    material = os.urandom(132)
    status, _, reply = conn.request("POST /fp-setup RTSP/1.0", b"SKFP" + nonces + material)
    expect(status == "RTSP/1.0 200 OK" and reply == b"SKFP" + nonces, "fp-setup 2: %s" % status)
    return hashlib.sha256(nonces + material).digest()[:16]


def wrap_key(session_key, key):
    """The 72-byte wrapped key: magic, zeros, nonce, the key sealed with AES-128-GCM, its tag."""
    from cryptography.hazmat.primitives.ciphers.aead import AESGCM
    aad = b"SKFK" + bytes(24)
    nonce = os.urandom(12)
    sealed = AESGCM(session_key).encrypt(nonce, key, aad)
    return aad + nonce + sealed


def access_units(clip):
    """The clip's access units: each starts at an access-unit delimiter (NAL type 9)."""
    starts = [m.start() for m in re.finditer(b"\x00\x00\x00\x01\x09|(?<!\x00)\x00\x00\x01\x09", clip)]
    expect(starts and starts[0] == 0, "the clip does not start with an access-unit delimiter")
    return [clip[a:b] for a, b in zip(starts, starts[1:] + [len(clip)])]


def setup(conn, body):
    status, _, reply = conn.request("SETUP rtsp://127.0.0.1/1 RTSP/1.0", plistlib.dumps(body, fmt=plistlib.FMT_BINARY),
                                    {"Content-Type": "application/x-apple-binary-plist"})
    expect(status == "RTSP/1.0 200 OK", "SETUP: " + status)
    return plistlib.loads(reply)


def run_mirror(port, clip_path, model, os_build, seed, hold=False):
    rng = random.Random(seed)
    print("seed %d" % seed, flush=True)
    signing = Ed25519PrivateKey.generate()
    conn = Connection(port)
    receiver_key = pair_setup(conn, signing)
    expect(pair_verify(conn, signing, receiver_key, "good") == "RTSP/1.0 200 OK", "pair-verify refused")
    session_key = fp_setup(conn)
    key, iv = os.urandom(16), os.urandom(16)
    first = setup(conn, {"ekey": wrap_key(session_key, key), "eiv": iv, "timingPort": 7010,
                         "model": model, "osBuildVersion": os_build})
    expect("eventPort" in first, "first SETUP without an event port")
    connection_id = rng.getrandbits(64) - (1 << 63)
    reply = setup(conn, {"streams": [{"type": 110, "streamConnectionID": connection_id}]})
    data_port = reply["streams"][0]["dataPort"]
    video_key, video_iv = stream_key(key, iv, connection_id, model, os_build, conn.shared)
    cipher = Cipher(algorithms.AES(video_key), modes.CTR(video_iv)).encryptor()
    with open(clip_path, "rb") as f:
        units = access_units(f.read())
    out = bytearray()
    ntp = (3900000000 << 32)
    for n, unit in enumerate(units):
        stamp = ntp + n * ((1 << 32) // 60)
        print("frame %d %x" % (n, stamp), flush=True)
        for at in range(0, len(unit), 1 << 20):
            part = unit[at:at + (1 << 20)]
            last = at + len(part) == len(unit)
            out += struct.pack("<IB3xQ", len(part), 1 if last else 0, stamp) + bytes(112) + cipher.update(part)
        if rng.random() < 0.2:
            out += struct.pack("<IB3xQ", 0, 0, stamp) + bytes(112)
    data = connect(data_port)
    at = 0
    while at < len(out):
        n = rng.randint(1, 16 * 2047)
        data.sendall(out[at:at + n])
        at += n
    # A room checking what it was shown asks the stream to stay until it has seen it all.
    hold_until = os.environ.get("AIR_HOLD_UNTIL")
    if hold_until:
        deadline = time.time() + 120
        while not os.path.exists(hold_until) and time.time() < deadline:
            time.sleep(0.05)
    data.close()
    if hold:
        # The session lasts while the receiver still assembles what was sent.
        print("streamed", flush=True)
        sys.stdin.read()
    conn.close()


def discover(service_type, timeout=60):
    """Browses the type with zeroconf and resolves the first service: (address, port, TXT)."""
    from zeroconf import IPVersion, ServiceBrowser, ServiceListener, Zeroconf

    found = []
    ready = threading.Event()

    class Listener(ServiceListener):
        def add_service(self, zc, type_, name):
            info = zc.get_service_info(type_, name, timeout=30000)
            if info is not None and info.parsed_addresses():
                found.append(info)
                ready.set()

        def update_service(self, zc, type_, name):
            self.add_service(zc, type_, name)

        def remove_service(self, zc, type_, name):
            pass

    zc = Zeroconf(ip_version=IPVersion.V4Only)
    try:
        ServiceBrowser(zc, service_type + ".local.", Listener())
        expect(ready.wait(timeout), "no %s service found" % service_type)
        info = found[0]
        return info.parsed_addresses()[0], info.port, info.properties
    finally:
        zc.close()


def run_discover(args):
    """Finds both services, pairs over RTSP, reads GET /info; with "hold" keeps the connection
    open until standard input ends; with "mirror CLIP MODEL OSBUILD SEED" streams instead."""
    raop = discover("_raop._tcp")
    print("found raop %s %d" % raop[:2], flush=True)
    airplay = discover("_airplay._tcp")
    print("found airplay %s %d" % airplay[:2], flush=True)
    RECEIVER["host"] = raop[0]
    if args and args[0] == "mirror":
        run_mirror(raop[1], args[1], args[2], args[3], int(args[4]), hold=True)
        return
    signing = sender_signing_key()
    conn = Connection(raop[1])
    print("local %d" % conn.s.getsockname()[1], flush=True)
    receiver_key = pair_setup(conn, signing)
    expect(pair_verify(conn, signing, receiver_key, "good") == "RTSP/1.0 200 OK", "pair-verify refused")
    status, _, body = conn.request("GET /info RTSP/1.0")
    expect(status == "RTSP/1.0 200 OK", "GET /info: %s" % status)
    info = plistlib.loads(body)
    expect(info.get("pk") in (receiver_key, base64.b64encode(receiver_key)), "GET /info names another key")
    expect(airplay[2].get(b"pk", b"").decode() == receiver_key.hex(), "the TXT record names another key")
    print("info ok", flush=True)
    if args and args[0] == "hold":
        print("holding", flush=True)
        sys.stdin.read()
    conn.close()


# ---- RAOP audio -------------------------------------------------------------------------------

FRAME = 352            # samples per packet, the Apple Lossless frame length of the SDP
RATE = 44100
MAX_DATAGRAM = 2047    # the receiver's UDP socket drops larger datagrams


def sine_frame(start):
    """352 stereo samples of a 1 kHz sine from sample number start."""
    return [int(round(12000 * math.sin(2 * math.pi * 1000 * (start + i) / RATE))) for i in range(FRAME)]


def pcm_frame(samples):
    """L16: big-endian 16-bit samples, both channels alike."""
    return b"".join(struct.pack(">hh", v, v) for v in samples)


def alac_frame(samples):
    """One Apple Lossless frame in its uncompressed (escape) form: a channel-pair element with
    no sample count (the frame is the stream's frame length) and 16-bit samples, then the end
    element, padded to a byte."""
    acc, bits = 0, 0

    def put(value, n):
        nonlocal acc, bits
        acc = (acc << n) | (value & ((1 << n) - 1))
        bits += n

    put(1, 3)     # channel pair element
    put(0, 4)     # element instance
    put(0, 12)    # unused
    put(0, 1)     # no sample count: a whole frame
    put(0, 2)     # no shifted-out bytes
    put(1, 1)     # escape: samples stored uncompressed
    for v in samples:
        put(v, 16)
        put(v, 16)
    put(7, 3)     # end element
    pad = (-bits) % 8
    put(0, pad)
    return acc.to_bytes(bits // 8, "big")


def encrypt_audio(key, iv, payload):
    """AES-128-CBC from the IV afresh over the whole 16-byte blocks; the tail stays clear."""
    whole = len(payload) & ~15
    enc = Cipher(algorithms.AES(key), modes.CBC(iv)).encryptor()
    return enc.update(payload[:whole]) + enc.finalize() + payload[whole:]


def ntp_of(seconds):
    """NTP time (seconds since 1900 in the high half) of a Unix time in whole milliseconds."""
    ms = int(seconds * 1000)
    return ((ms // 1000 + 2208988800) << 32) + (((ms % 1000) << 32) // 1000)


def sdp(codec, key_b64, iv_b64, with_key=True):
    rtpmap = {"alac": "96 AppleLossless", "l16": "96 L16/44100/2", "aac": "96 mpeg4-generic/44100/2",
              "unknown": "96 opus/48000/2"}[codec]
    fmtp = {"alac": "96 352 0 16 40 10 14 2 255 0 0 44100",
            "aac": "96 mode=AAC-eld; constantDuration=480"}.get(codec)
    lines = ["v=0", "o=iTunes 3413821438 0 IN IP4 %s" % (RECEIVER["bind"] or "10.77.0.2"), "s=iTunes",
             "c=IN IP4 %s" % RECEIVER["host"], "t=0 0", "m=audio 0 RTP/AVP 96", "a=rtpmap:" + rtpmap]
    if fmtp:
        lines.append("a=fmtp:" + fmtp)
    if with_key:
        lines += ["a=fpaeskey:" + key_b64, "a=aesiv:" + iv_b64]
    lines.append("a=min-latency:11025")
    return ("\r\n".join(lines) + "\r\n").encode()


def dmap_item(code, payload):
    return code.encode() + struct.pack(">I", len(payload)) + payload


class Runner:
    """Runs the steps of the raop and media modes on one connection."""

    def __init__(self, port, http):
        self.conn = Connection(port)
        self.http = http
        self.port = port
        self.session_key = None
        self.audio_key = None
        self.audio_iv = None
        self.data_port = self.control_port = None
        self.signing = None
        self.seq = random.randint(0, 30000)
        self.rtp = random.randint(1 << 20, 1 << 30)
        self.session_id = None
        self.reverse = None
        self.refused = False  # the receiver closed the connection: the next step opens another
        self.reverse_lines = []
        self.reverse_lock = threading.Condition()

    # -- output
    def show(self, step, reply):
        status, fields, body = reply
        print("reply %s %s" % (step, status), flush=True)
        for k, v in fields.items():
            print("header %s %s: %s" % (step, k, v), flush=True)
        print("body %s %s" % (step, body.hex()), flush=True)

    def exchange(self, step, line, body=b"", headers=None, quiet=False):
        """One request; a step ending in "?" proves that it gets no reply."""
        headers = dict(headers or {})
        if self.http and self.session_id is not None:
            headers["X-Apple-Session-ID"] = self.session_id
        data = self.conn.encode(line, body, headers)
        if step.endswith("!"):
            self.conn.s.sendall(data)
            try:
                reply = self.conn.reply()
            except (Failed, OSError):
                print("refused %s" % step, flush=True)
                self.conn.close()
                self.refused = True
                return None
            self.show(step, reply)
            return reply
        if step.endswith("?"):
            if self.http:
                probe = self.conn.encode("GET /server-info HTTP/1.1", b"", {})
            else:
                probe = self.conn.encode("OPTIONS * RTSP/1.0", b"", {})
            probe_cseq = self.conn.cseq
            self.conn.s.sendall(data + probe)
            status, fields, got = self.conn.reply()
            if self.http:
                first_is_probe = status == "HTTP/1.1 200 OK" and b"deviceid" in got
            else:
                first_is_probe = fields.get("cseq") == str(probe_cseq)
            if first_is_probe:
                print("noreply %s" % step, flush=True)
                return None
            self.show(step, (status, fields, got))
            self.conn.reply()  # the probe's
            return (status, fields, got)
        self.conn.s.sendall(data)
        reply = self.conn.reply()
        if not quiet:
            self.show(step, reply)
        return reply

    # -- RAOP steps
    def rtsp_uri(self):
        return "rtsp://%s/3413821438" % RECEIVER["host"]

    def step_raop(self, step):
        name, _, arg = step.rstrip("?!").partition("=")
        if name == "options":
            return self.exchange(step, "OPTIONS * RTSP/1.0")
        if name == "pair":
            self.signing = Ed25519PrivateKey.generate()
            receiver_key = pair_setup(self.conn, self.signing)
            expect(pair_verify(self.conn, self.signing, receiver_key, "good") == "RTSP/1.0 200 OK", "pair-verify refused")
            print("paired", flush=True)
            return None
        if name == "fp":
            self.session_key = fp_setup(self.conn)
            print("fp done", flush=True)
            return None
        if name == "fp1":
            status, _, reply = self.conn.request("POST /fp-setup RTSP/1.0", b"SKFP" + os.urandom(12))
            expect(status == "RTSP/1.0 200 OK" and len(reply) == 142, "fp-setup 1: %s" % status)
            print("fp1 done", flush=True)
            return None
        if name == "announce":
            codec, _, nokey = arg.partition(",")
            key, iv = os.urandom(16), os.urandom(16)
            wrapped = wrap_key(self.session_key or os.urandom(16), key)
            body = sdp(codec, base64.b64encode(wrapped).decode(), base64.b64encode(iv).decode(), nokey != "nokey")
            reply = self.exchange(step, "ANNOUNCE %s RTSP/1.0" % self.rtsp_uri(), body, {"Content-Type": "application/sdp"})
            if reply and reply[0] == "RTSP/1.0 200 OK":
                self.audio_key, self.audio_iv = key, iv
            return reply
        if name == "setup-udp":
            reply = self.exchange(step, "SETUP %s RTSP/1.0" % self.rtsp_uri(), b"",
                                  {"Transport": "RTP/AVP/UDP;unicast;interleaved=0-1;mode=record;"
                                                "control_port=6001;timing_port=6002"})
            if reply and reply[0] == "RTSP/1.0 200 OK":
                t = reply[1].get("transport", "")
                self.data_port = int(re.search(r"server_port=(\d+)", t).group(1))
                self.control_port = int(re.search(r"control_port=(\d+)", t).group(1))
            return reply
        if name == "setup-tcp":
            return self.exchange(step, "SETUP %s RTSP/1.0" % self.rtsp_uri(), b"",
                                 {"Transport": "RTP/AVP/TCP;unicast;interleaved=0-1;mode=record"})
        if name == "setup-keys":
            model, os_build = arg.rsplit("/", 1)
            key, iv = os.urandom(16), os.urandom(16)
            body = {"ekey": wrap_key(self.session_key, key), "eiv": iv, "timingPort": 6002,
                    "model": model, "osBuildVersion": os_build}
            reply = self.exchange(step, "SETUP %s RTSP/1.0" % self.rtsp_uri(), plistlib.dumps(body, fmt=plistlib.FMT_BINARY),
                                  {"Content-Type": "application/x-apple-binary-plist"})
            # The audio key as the receiver derives it for this sender profile: the key itself,
            # or hashed with the pair-verify secret.
            n = os_number(os_build)
            hashed = ("Mac" in model and n > 14) or (any(m in model for m in ("iPad", "iPhone", "iPod"))
                                                     and (n & 0xFF) > 10 and n > 12)
            self.audio_key = hashlib.sha512(key + self.conn.shared).digest()[:16] if hashed else key
            self.audio_iv = iv
            return reply
        if name == "setup-audio":
            body = {"streams": [{"type": 96, "ct": int(arg), "spf": FRAME, "audioFormat": 0x40000,
                                 "controlPort": 6001, "streamConnectionID": random.getrandbits(62)}]}
            reply = self.exchange(step, "SETUP %s RTSP/1.0" % self.rtsp_uri(), plistlib.dumps(body, fmt=plistlib.FMT_BINARY),
                                  {"Content-Type": "application/x-apple-binary-plist"}, quiet=True)
            if reply:
                self.show(step, reply)
                if reply[0] == "RTSP/1.0 200 OK":
                    info = plistlib.loads(reply[2])
                    print("plist %s %s" % (step, json.dumps(info, sort_keys=True)), flush=True)
                    self.data_port = info["streams"][0]["dataPort"]
                    self.control_port = info["streams"][0]["controlPort"]
            return reply
        if name == "record":
            return self.exchange(step, "RECORD %s RTSP/1.0" % self.rtsp_uri(), b"",
                                 {"Range": "npt=0-", "Session": "1", "RTP-Info": "seq=%d;rtptime=%d" % (self.seq, self.rtp)})
        if name == "get-param":
            return self.exchange(step, "GET_PARAMETER %s RTSP/1.0" % self.rtsp_uri(), b"volume\r\n",
                                 {"Content-Type": "text/parameters"})
        if name == "volume":
            return self.exchange(step, "SET_PARAMETER %s RTSP/1.0" % self.rtsp_uri(), ("volume: %s\r\n" % arg).encode(),
                                 {"Content-Type": "text/parameters"})
        if name == "progress":
            return self.exchange(step, "SET_PARAMETER %s RTSP/1.0" % self.rtsp_uri(), b"progress: 1/2/3\r\n",
                                 {"Content-Type": "text/parameters"})
        if name == "jpeg":
            return self.exchange(step, "SET_PARAMETER %s RTSP/1.0" % self.rtsp_uri(), COVER_ART,
                                 {"Content-Type": "image/jpeg"})
        if name == "dmap":
            title, artist, album = arg.split(",")
            item = dmap_item("mlit", dmap_item("mikd", b"\x02") + dmap_item("minm", title.encode()) +
                             dmap_item("asar", artist.encode()) + dmap_item("asal", album.encode()) +
                             dmap_item("asyr", struct.pack(">H", 2024)))
            return self.exchange(step, "SET_PARAMETER %s RTSP/1.0" % self.rtsp_uri(), item,
                                 {"Content-Type": "application/x-dmap-tagged"})
        if name == "stream":
            count, _, form = arg.partition(",")
            self.stream(int(count), form)
            return None
        if name == "flush":
            return self.exchange(step, "FLUSH %s RTSP/1.0" % self.rtsp_uri(), b"", {"Session": "1", "RTP-Info": arg})
        if name == "teardown":
            if arg == "none":
                return self.exchange(step, "TEARDOWN %s RTSP/1.0" % self.rtsp_uri())
            body = plistlib.dumps({"streams": [{"type": int(arg)}]}, fmt=plistlib.FMT_BINARY)
            return self.exchange(step, "TEARDOWN %s RTSP/1.0" % self.rtsp_uri(), body,
                                 {"Content-Type": "application/x-apple-binary-plist"})
        if name == "hold":
            print("holding", flush=True)
            sys.stdin.read()
            return None
        raise Failed("unknown step " + step)

    def stream(self, count, form):
        """count packets of the sine, paced in real time; a sync packet before the first and
        every second after, on the data port (in order with the data) and the control port.
        The sync packets lie on one line of RTP time against wall-clock time, so whichever
        two the receiver holds give each packet the same time."""
        expect(self.data_port and self.audio_key, "no audio set up")
        udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        if RECEIVER["bind"]:
            udp.bind((RECEIVER["bind"], 0))
        dest = (RECEIVER["host"], self.data_port)
        control = (RECEIVER["host"], self.control_port)
        start_rtp = self.rtp
        start_ms = int(time.time()) * 1000
        start_ntp = ntp_of(start_ms / 1000)
        started = time.monotonic()
        next_sync = 0
        for n in range(count):
            rtp = (start_rtp + n * FRAME) & 0xFFFFFFFF
            while n * FRAME >= next_sync * RATE:
                sync_rtp = (start_rtp + next_sync * RATE) & 0xFFFFFFFF
                packet = struct.pack(">BBHIQI", 0x80, 0xD4, 7, sync_rtp, start_ntp + (next_sync << 32), sync_rtp)
                udp.sendto(packet, dest)
                udp.sendto(packet, control)
                print("sync %s" % packet.hex(), flush=True)
                next_sync += 1
            samples = sine_frame(n * FRAME)
            payload = pcm_frame(samples) if form == "pcm" else alac_frame(samples)
            packet = struct.pack(">BBHII", 0x80, 0x60, self.seq, rtp, 0x12345678) + \
                encrypt_audio(self.audio_key, self.audio_iv, payload)
            expect(len(packet) <= MAX_DATAGRAM, "a datagram of %d bytes" % len(packet))
            print("packet %d %d %d %s" % (self.seq, rtp, len(payload), hashlib.sha1(payload).hexdigest()), flush=True)
            udp.sendto(packet, dest)
            self.seq = (self.seq + 1) & 0xFFFF
            due = started + (n + 1) * FRAME / RATE
            pause = due - time.monotonic()
            if pause > 0:
                time.sleep(pause)
        self.rtp = (start_rtp + count * FRAME) & 0xFFFFFFFF
        udp.close()
        print("streamed %d" % count, flush=True)

    # -- AirPlay media steps
    def step_media(self, step):
        name, _, arg = step.rstrip("?!").partition("=")
        if name == "session":
            self.session_id = arg
            return None
        if name == "server-info":
            return self.exchange(step, "GET /server-info HTTP/1.1")
        if name == "reverse":
            slides, _, other_id = arg.partition(",")
            self.open_reverse(int(slides or "0"), other_id or self.session_id)
            return None
        if name == "play-bplist":
            url, pos = arg.rsplit(",", 1)
            body = plistlib.dumps({"Content-Location": url, "Start-Position": float(pos)}, fmt=plistlib.FMT_BINARY)
            return self.exchange(step, "POST /play HTTP/1.1", body, {"Content-Type": "application/x-apple-binary-plist"})
        if name == "play-text":
            url, pos = arg.rsplit(",", 1)
            body = ("Content-Location: %s\nStart-Position: %s\n" % (url, pos)).encode()
            return self.exchange(step, "POST /play HTTP/1.1", body, {"Content-Type": "text/parameters"})
        if name == "play-date":
            body = plistlib.dumps({"Content-Location": arg, "Start-Estimated-Date": datetime.datetime(2024, 1, 2, 3, 4, 5)},
                                  fmt=plistlib.FMT_BINARY)
            return self.exchange(step, "POST /play HTTP/1.1", body, {"Content-Type": "application/x-apple-binary-plist"})
        if name in ("rate", "volume"):
            return self.exchange(step, "POST /%s?value=%s HTTP/1.1" % (name, arg))
        if name == "scrub":
            return self.exchange(step, "POST /scrub?position=%s HTTP/1.1" % arg)
        if name == "stop":
            return self.exchange(step, "POST /stop HTTP/1.1")
        if name == "get-scrub":
            return self.exchange(step, "GET /scrub HTTP/1.1")
        if name == "playback-info":
            reply = self.exchange(step, "GET /playback-info HTTP/1.1", quiet=True)
            if reply:
                self.show(step, reply)
                info = plistlib.loads(reply[2])
                print("plist %s %s" % (step, json.dumps(info, sort_keys=True)), flush=True)
            return reply
        if name == "photo":
            key, _, action = arg.partition(",")
            headers = {"X-Apple-AssetKey": key, "Content-Type": "image/jpeg"}
            if action:
                headers["X-Apple-AssetAction"] = action
            return self.exchange(step, "PUT /photo HTTP/1.1", b"" if action == "displayCached" else COVER_ART, headers)
        if name == "slideshow":
            body = plistlib.dumps({"settings": {"slideDuration": 3, "theme": "Classic"}, "state": arg})
            return self.exchange(step, "PUT /slideshows/1 HTTP/1.1", body, {"Content-Type": "text/x-apple-plist+xml"})
        if name == "put-other":
            return self.exchange(step, "PUT /setProperty?forwardEndTime HTTP/1.1", b"\x00" * 4)
        if name == "feedback":
            return self.exchange(step, "POST /feedback HTTP/1.1")
        if name == "wait-reverse":
            with self.reverse_lock:
                ok = self.reverse_lock.wait_for(lambda: len(self.reverse_lines) >= int(arg), 60)
            expect(ok, "only %d reverse requests" % len(self.reverse_lines))
            return None
        if name == "reverse-count":
            with self.reverse_lock:
                print("reverse-count %d" % len(self.reverse_lines), flush=True)
            return None
        if name == "hold":
            print("holding", flush=True)
            sys.stdin.read()
            return None
        raise Failed("unknown step " + step)

    def open_reverse(self, slides, session_id):
        """A second connection turned into the reverse channel (with session_id); a reader thread
        prints what the receiver sends on it and answers its asset requests with numbered slides."""
        r = Connection(self.port)
        headers = {"Upgrade": "PTTH/1.0", "Connection": "Upgrade", "X-Apple-Purpose": "event"}
        if session_id is not None:
            headers["X-Apple-Session-ID"] = session_id
        status, fields, _ = r.request("POST /reverse HTTP/1.1", b"", headers)
        print("reverse-reply %s" % status, flush=True)
        self.reverse = r

        def read():
            answered = 0
            try:
                while True:
                    head = r._read_until(b"\r\n\r\n").decode("latin-1")
                    lines = head.split("\r\n")
                    fields = {}
                    for l in lines[1:]:
                        if ":" in l:
                            k, v = l.split(":", 1)
                            fields[k.strip().lower()] = v.strip()
                    body = r._read_exact(int(fields.get("content-length", "0")))
                    print("reverse %s" % lines[0], flush=True)
                    # HTTP/1.1 wants a "Host" on every request: the end this side connected from.
                    own = "%s:%d" % r.s.getsockname()[:2]
                    host = fields.get("host")
                    print("reverse-host %s %s" % (lines[0].split(" ")[0], "ok" if host == own else
                                                  "wrong %s, connected from %s" % (host, own)), flush=True)
                    if lines[0].startswith("POST /event"):
                        event = plistlib.loads(body)
                        print("event %s %s %s" % (event.get("state"), fields.get("x-apple-session-id"),
                                                  event.get("sessionID")), flush=True)
                        r.s.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n")
                    elif lines[0].startswith("GET /slideshows/1/assets/1") and answered < slides:
                        answered += 1
                        slide = plistlib.dumps({"data": b"slide-%d-" % answered + COVER_ART,
                                                "info": {"id": answered, "key": "%d" % answered}},
                                               fmt=plistlib.FMT_BINARY)
                        r.s.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/x-apple-binary-plist\r\n"
                                    b"Content-Length: %d\r\n\r\n" % len(slide) + slide)
                        print("asset %d" % answered, flush=True)
                    with self.reverse_lock:
                        self.reverse_lines.append(lines[0])
                        self.reverse_lock.notify_all()
            except (Failed, OSError):
                print("reverse closed", flush=True)

        threading.Thread(target=read, daemon=True).start()


# A small picture's bytes (JPEG markers around filler): cover art, photos and slides.
COVER_ART = b"\xff\xd8\xff\xe0\x00\x10JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00" + bytes(range(64)) + b"\xff\xd9"


def run_steps(mode, port, steps):
    runner = Runner(port, mode == "media")
    for step in steps:
        if runner.refused:
            runner.conn = Connection(port)
            runner.refused = False
        (runner.step_media if mode == "media" else runner.step_raop)(step)
    runner.conn.close()


def main():
    if sys.argv[1] == "discover":
        if len(sys.argv) > 2 and sys.argv[2].startswith("--bind="):
            RECEIVER["bind"] = sys.argv[2][len("--bind="):]
            del sys.argv[2]
        try:
            run_discover(sys.argv[2:])
        except (Failed, OSError) as e:
            print("fail discover: %s" % e, flush=True)
            return 1
        print("ok discover", flush=True)
        return 0
    if sys.argv[1] == "mirror":
        try:
            run_mirror(int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5], int(sys.argv[6]))
        except (Failed, OSError) as e:
            print("fail mirror: %s" % e, flush=True)
            return 1
        print("ok mirror", flush=True)
        return 0
    if sys.argv[1] in ("raop", "media"):
        if len(sys.argv) > 3 and sys.argv[3].startswith("--bind="):
            RECEIVER["bind"] = sys.argv[3][len("--bind="):]
            del sys.argv[3]
        try:
            run_steps(sys.argv[1], int(sys.argv[2]), sys.argv[3:])
        except (Failed, OSError, ValueError, KeyError) as e:
            print("fail %s: %s" % (sys.argv[1], e), flush=True)
            return 1
        print("ok " + sys.argv[1], flush=True)
        return 0
    if sys.argv[1] == "stream-key":
        key, iv = stream_key(bytes.fromhex(sys.argv[2]), bytes.fromhex(sys.argv[3]), int(sys.argv[4]),
                             sys.argv[5], sys.argv[6], bytes.fromhex(sys.argv[7]))
        print(key.hex(), iv.hex())
        return 0
    mode, port = sys.argv[1], int(sys.argv[2])
    case = sys.argv[4] if mode == "digest" else sys.argv[3]
    try:
        if mode == "pair":
            run_pair(port, case)
        elif mode == "digest":
            run_digest(port, sys.argv[3], case)
        else:
            raise Failed("unknown mode")
    except (Failed, OSError) as e:
        print("fail %s: %s" % (case, e), flush=True)
        return 1
    print("ok " + case, flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
