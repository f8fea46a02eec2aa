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
  AIR_RECEIVER_HOST    the receiver's address for the other modes (default 127.0.0.1)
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
import hashlib
import plistlib
import random
import struct
import os
import re
import socket
import sys
import threading

from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey, Ed25519PublicKey
from cryptography.hazmat.primitives.asymmetric.x25519 import X25519PrivateKey, X25519PublicKey
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.primitives.serialization import Encoding, PublicFormat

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

    def request(self, line, body=b"", headers=None):
        """Sends one request; returns (status line, header dict, body)."""
        self.cseq += 1
        head = [line, "CSeq: %d" % self.cseq, "User-Agent: AirPlay/381.13"]
        for k, v in (headers or {}).items():
            head.append("%s: %s" % (k, v))
        if body:
            if not any(k.lower() == "content-type" for k in (headers or {})):
                head.append("Content-Type: application/octet-stream")
            head.append("Content-Length: %d" % len(body))
        self.s.sendall(("\r\n".join(head) + "\r\n\r\n").encode() + body)
        text = self._read_until(b"\r\n\r\n").decode("latin-1")
        lines = text.split("\r\n")
        fields = {}
        for l in lines[1:]:
            if ":" in l:
                k, v = l.split(":", 1)
                fields[k.strip().lower()] = v.strip()
        length = int(fields.get("content-length", "0"))
        return lines[0], fields, self._read_exact(length)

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
