#!/usr/bin/python3
"""A second implementation of the version-1 message cipher and key exchange, as
docs/host-crypto.md gives them.

  open <key hex> <cipher hex> <iv hex>     prints the message text (cipher: 0x01 || C || T,
                                           AES-256-GCM, the IV the 12-byte nonce, no AAD)
  seal <key hex> <text>                    prints "<cipher hex> <iv hex>" of the text
  exchange <my key PEM file> <pass phrase> <my cert PEM file> <peer cert PEM file> <wrapped hex>
                                           prints "<dh hex> <key hex>": the pair's DH value and
                                           the session key opened from a key response

Prints "refused" when a value does not open."""
import os
import sys

from cryptography import x509
from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.hkdf import HKDF


def hkdf(ikm, salt, info):
    return HKDF(algorithm=hashes.SHA256(), length=32, salt=salt or None, info=info).derive(ikm)


def open_message(key, cipher, iv):
    if not cipher or cipher[0] != 1:
        return None
    try:
        return AESGCM(key).decrypt(iv, cipher[1:], None)
    except InvalidTag:
        return None


def seal_message(key, text):
    iv = os.urandom(12)
    return b"\x01" + AESGCM(key).encrypt(iv, text, None), iv


def exchange(my_key_pem, password, my_cert_pem, peer_cert_pem, wrapped):
    mine = serialization.load_pem_private_key(my_key_pem, password=password)
    my_der = x509.load_pem_x509_certificate(my_cert_pem).public_bytes(serialization.Encoding.DER)
    peer = x509.load_pem_x509_certificate(peer_cert_pem)
    peer_der = peer.public_bytes(serialization.Encoding.DER)
    z = mine.exchange(ec.ECDH(), peer.public_key())
    low, high = sorted([my_der, peer_der])
    digest = hashes.Hash(hashes.SHA256())
    digest.update(low + high)
    dh = hkdf(z, digest.finalize(), b"orva-e2e-v1-dh")
    wrap = hkdf(dh, b"", b"orva-e2e-v1-wrap")
    try:
        key = AESGCM(wrap).decrypt(wrapped[:12], wrapped[12:], b"orva-e2e-v1-key")
    except InvalidTag:
        return dh, None
    return dh, key


def main():
    op = sys.argv[1]
    if op == "open":
        key, cipher, iv = (bytes.fromhex(a) for a in sys.argv[2:5])
        plain = open_message(key, cipher, iv)
        sys.stdout.write("refused\n" if plain is None else plain.decode("utf-8") + "\n")
    elif op == "seal":
        cipher, iv = seal_message(bytes.fromhex(sys.argv[2]), sys.argv[3].encode("utf-8"))
        print(cipher.hex(), iv.hex())
    elif op == "exchange":
        with open(sys.argv[2], "rb") as f:
            my_key = f.read()
        with open(sys.argv[4], "rb") as f:
            my_cert = f.read()
        with open(sys.argv[5], "rb") as f:
            peer_cert = f.read()
        dh, key = exchange(my_key, sys.argv[3].encode(), my_cert, peer_cert, bytes.fromhex(sys.argv[6]))
        print("refused" if key is None else dh.hex() + " " + key.hex())
    else:
        sys.exit("unknown operation " + op)


if __name__ == "__main__":
    main()
