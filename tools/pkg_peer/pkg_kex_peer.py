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

The group is too small for any DH implementation to accept, so the arithmetic is Python's own
pow(); hashes and the cipher come from the cryptography package.
"""
# requires-python-module: cryptography
import json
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


def main():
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
