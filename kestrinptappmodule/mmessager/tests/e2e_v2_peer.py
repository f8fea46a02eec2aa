#!/usr/bin/python3
"""A second implementation of the V2 ciphers, as docs/host-crypto.md gives them.

  ck <my key PEM file> <pass phrase> <my cert PEM file> <peer cert PEM file> <ciphered-key text>
     <sender CSN> <receiver CSN> <key id> <thread id>
                            prints the session key (hex) opened from a ciphered-key text
                            (hex(nonce) ":" hex(C || T))
  open <key hex> <item 1> <item 2> <item 3> <sender JID> <key id> <thread id>
                            prints the text (hex) of a CM item (hex(0x01 || C), hex(nonce),
                            hex(tag))
  seal <key hex> <sender JID> <key id> <thread id> <text hex>
                            prints the three strings of a CM item for the text
  filekey <key hex> <key id> <thread id>
                            prints the file key (hex)
  preview <file key hex> <IV text> <cipher hex>
                            prints the preview's bytes (hex) (form 2: 0x02 || V || C, AES-SIV)

Prints "refused" when a value does not open."""
import os
import struct
import sys

from cryptography import x509
from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives.ciphers.aead import AESGCM, AESSIV
from cryptography.hazmat.primitives.kdf.hkdf import HKDF


def hkdf(ikm, salt, info, length=32):
    return HKDF(algorithm=hashes.SHA256(), length=length, salt=salt or None, info=info).derive(ikm)


def lp(x):
    if isinstance(x, str):
        x = x.encode()
    return struct.pack(">I", len(x)) + x


def dh_value(my_key_pem, password, my_cert_pem, peer_cert_pem):
    mine = serialization.load_pem_private_key(my_key_pem, password=password)
    my_der = x509.load_pem_x509_certificate(my_cert_pem).public_bytes(serialization.Encoding.DER)
    peer = x509.load_pem_x509_certificate(peer_cert_pem)
    peer_der = peer.public_bytes(serialization.Encoding.DER)
    z = mine.exchange(ec.ECDH(), peer.public_key())
    low, high = sorted([my_der, peer_der])
    digest = hashes.Hash(hashes.SHA256())
    digest.update(low + high)
    return hkdf(z, digest.finalize(), b"orva-e2e-v2-dh")


def open_ck(args):
    key_file, password, my_cert, peer_cert, text, sender_csn, receiver_csn, key_id, thread = args
    with open(key_file, "rb") as f:
        key_pem = f.read()
    with open(my_cert, "rb") as f:
        my_pem = f.read()
    with open(peer_cert, "rb") as f:
        peer_pem = f.read()
    dh = dh_value(key_pem, password.encode(), my_pem, peer_pem)
    nonce_hex, _, sealed_hex = text.partition(":")
    aad = lp("orva-e2e-v2-key") + lp(sender_csn) + lp(receiver_csn) + lp(key_id) + lp(thread)
    return AESGCM(hkdf(dh, b"", b"orva-e2e-v2-key")).decrypt(bytes.fromhex(nonce_hex), bytes.fromhex(sealed_hex), aad)


def message_aad(sender, key_id, thread):
    return lp("orva-e2e-v2-msg") + lp("256") + lp(sender) + lp(key_id) + lp(thread)


def open_item(args):
    key_hex, item1, item2, item3, sender, key_id, thread = args
    sealed, nonce, tag = bytes.fromhex(item1), bytes.fromhex(item2), bytes.fromhex(item3)
    if not sealed or sealed[0] != 1:
        return None
    key = hkdf(bytes.fromhex(key_hex), b"", b"orva-e2e-v2-msg")
    return AESGCM(key).decrypt(nonce, sealed[1:] + tag, message_aad(sender, key_id, thread))


def seal_item(args):
    key_hex, sender, key_id, thread, text_hex = args
    key = hkdf(bytes.fromhex(key_hex), b"", b"orva-e2e-v2-msg")
    nonce = os.urandom(12)
    out = AESGCM(key).encrypt(nonce, bytes.fromhex(text_hex), message_aad(sender, key_id, thread))
    return " ".join([(b"\x01" + out[:-16]).hex(), nonce.hex(), out[-16:].hex()])


def file_key(args):
    key_hex, key_id, thread = args
    return hkdf(bytes.fromhex(key_hex), b"", b"orva-e2e-v2-file" + lp(key_id) + lp(thread))


def open_preview(args):
    key_hex, iv_text, cipher_hex = args
    sealed = bytes.fromhex(cipher_hex)
    if not sealed or sealed[0] != 2:
        return None
    siv = AESSIV(hkdf(bytes.fromhex(key_hex), b"", b"orva-aes256-siv-v1", 64))
    plain = siv.decrypt(sealed[1:], [iv_text.encode()] if iv_text else None)
    return plain[1:] if plain[:1] == b"\x00" else None


def main():
    cmd, args = sys.argv[1], sys.argv[2:]
    try:
        if cmd == "ck":
            print(open_ck(args).hex())
        elif cmd == "open":
            out = open_item(args)
            print("refused" if out is None else out.hex())
        elif cmd == "seal":
            print(seal_item(args))
        elif cmd == "filekey":
            print(file_key(args).hex())
        elif cmd == "preview":
            out = open_preview(args)
            print("refused" if out is None else out.hex())
        else:
            return 2
    except (InvalidTag, ValueError):
        print("refused")
    return 0


if __name__ == "__main__":
    sys.exit(main())
