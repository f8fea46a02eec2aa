#!/usr/bin/python3
"""An independent peer for the packet protocol's key exchange, connect digest and body cipher.

Reads one JSON object on stdin and writes one on stdout. Input (hex strings unless noted):
  p, g            the group as BN_bn2hex text
  x               this peer's private exponent
  peer_public     the other side's public value
  rand, mode      integers; uid_first, uid_second: the identifier's halves (integers)
  constant        the 24-character key-derivation constant (text)
  plaintext       bytes to encrypt
  ciphertext      optional: bytes the other side encrypted, to be decrypted here
Output: public (BN_bn2hex form), secret8, key, digest, ciphertext, and decrypted when asked.

With --serve PORT CONSTANT it is instead a packet-protocol server on 127.0.0.1:PORT for one STCP client:
it prints "ready", reads the version 3 connect request, checks its digest, answers with its own
public value, decrypts one data message and sends back "peer:" + that message encrypted, then
prints one JSON line (digest_ok, key, received) and exits.

The group is too small for any DH implementation to accept, so the arithmetic is Python's own
pow(); hashes and the cipher come from the cryptography package.
"""
# requires-python-module: cryptography
import json
import secrets
import socket
import struct
import sys

from cryptography.hazmat.primitives import hashes, padding
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

IV = b"8106579108615708"


def bn2hex(v):
    """BN_bn2hex: upper case, whole bytes, "0" for zero."""
    if v == 0:
        return "0"
    n = (v.bit_length() + 7) // 8
    return v.to_bytes(n, "big").hex().upper()


def secret8(s):
    """The secret as DH_compute_key returns it (minimal big-endian), left-aligned in 8 bytes."""
    raw = s.to_bytes(max(1, (s.bit_length() + 7) // 8), "big")
    if len(raw) > 8:
        raise ValueError("secret longer than 8 bytes")
    return raw.ljust(8, b"\0")


def digest(rand, uid_first, uid_second, mode):
    h = hashes.Hash(hashes.SHA512())
    h.update(struct.pack("<IQQI", rand, uid_first, uid_second, mode))
    return h.finalize()


def session_key(constant, sec):
    h = hashes.Hash(hashes.SHA256())
    h.update(constant.encode("ascii") + sec)
    return h.finalize()


def encrypt(key, plain):
    padder = padding.PKCS7(128).padder()
    data = padder.update(plain) + padder.finalize()
    enc = Cipher(algorithms.AES(key), modes.CBC(IV)).encryptor()
    return enc.update(data) + enc.finalize()


def decrypt(key, cipher):
    dec = Cipher(algorithms.AES(key), modes.CBC(IV)).decryptor()
    data = dec.update(cipher) + dec.finalize()
    unpadder = padding.PKCS7(128).unpadder()
    return unpadder.update(data) + unpadder.finalize()


def recv_exact(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            raise EOFError("connection closed")
        data += chunk
    return data


def read_pdu(conn):
    """A byte-stream PDU: type byte, big-endian u16 length, body."""
    head = recv_exact(conn, 3)
    (length,) = struct.unpack(">H", head[1:])
    return head[0], recv_exact(conn, length)


def parse_request_v3(body):
    version, first, second, channel, mode, rand, tick, dlen = struct.unpack_from(">HQQIIIII", body, 0)
    pos = 38
    dig = body[pos:pos + dlen]
    pos += dlen
    retries, rlb_rcv, rlb_snd, alive, vmin, vmax, plen = struct.unpack_from(">IHHIHHH", body, pos)
    pos += 18
    payload = body[pos:pos + plen]
    return {"version": version, "first": first, "second": second, "channel": channel,
            "mode": mode, "rand": rand, "tick": tick, "digest": dig, "rlb_rcv": rlb_rcv,
            "rlb_snd": rlb_snd, "payload": payload}


def parse_extensions(payload):
    """Flag bytes (bit 7 announces another), a count, then tag, length and data per extension."""
    pos = 0
    flags = []
    while pos < len(payload):
        f = payload[pos]
        pos += 1
        flags.append(f)
        if not f & 0x80:
            break
    exts = {}
    count = payload[pos]
    pos += 1
    for _ in range(count):
        tag, length = payload[pos], payload[pos + 1]
        exts[tag] = payload[pos + 2:pos + 2 + length]
        pos += 2 + length
    return flags, exts


def serve(port, constant):
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(1)
    listener.settimeout(30)
    print("ready", flush=True)
    conn, _ = listener.accept()
    conn.settimeout(30)
    kind, body = read_pdu(conn)
    if kind != 1:
        raise ValueError("expected a connect request")
    req = parse_request_v3(body)
    digest_ok = req["digest"] == digest(req["rand"], req["first"], req["second"], req["mode"])
    flags, exts = parse_extensions(req["payload"])
    p = int(exts[0].decode(), 16)
    g = int(exts[1].decode(), 16)
    y = int(exts[2].decode(), 16)
    x = 2 + secrets.randbelow(p - 3)
    key = session_key(constant, secret8(pow(y, x, p)))
    public = bn2hex(pow(g, x, p)).encode()
    payload = bytes([(((flags[0] >> 1) & 3) & 0x3F) * 2, 1, 2, len(public)]) + public
    resp = struct.pack(">HQQIIII", 3, req["first"], req["second"], 0, req["tick"], 0, 0)
    resp += struct.pack(">HHH", req["rlb_rcv"], req["rlb_snd"], len(payload)) + payload
    conn.sendall(struct.pack(">BH", 2, len(resp)) + resp)
    kind, body = read_pdu(conn)
    while kind != 5:
        kind, body = read_pdu(conn)
    received = decrypt(key, body)
    answer = encrypt(key, b"peer:" + received)
    conn.sendall(struct.pack(">BH", 5, len(answer)) + answer)
    print(json.dumps({"digest_ok": digest_ok, "key": key.hex(), "received": received.hex()}),
          flush=True)
    try:
        read_pdu(conn)  # the client's close, or its end of the stream
    except (EOFError, OSError):
        pass
    conn.close()


def main():
    if len(sys.argv) >= 4 and sys.argv[1] == "--serve":
        serve(int(sys.argv[2]), sys.argv[3])
        return
    req = json.load(sys.stdin)
    p = int(req["p"], 16)
    g = int(req["g"], 16)
    x = int(req["x"], 16)
    peer = int(req["peer_public"], 16)
    if len(req["constant"]) != 24:
        raise ValueError("the constant has 24 characters")
    sec = secret8(pow(peer, x, p))
    key = session_key(req["constant"], sec)
    out = {
        "public": bn2hex(pow(g, x, p)),
        "secret8": sec.hex(),
        "key": key.hex(),
        "digest": digest(req["rand"], req["uid_first"], req["uid_second"], req["mode"]).hex(),
        "ciphertext": encrypt(key, bytes.fromhex(req["plaintext"])).hex(),
    }
    if req.get("ciphertext"):
        out["decrypted"] = decrypt(key, bytes.fromhex(req["ciphertext"])).hex()
    json.dump(out, sys.stdout)
    sys.stdout.write("\n")


if __name__ == "__main__":
    main()
