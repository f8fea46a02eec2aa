#!/usr/bin/python3
"""Opens a value the encryption context's data protector stored, as docs/host-crypto.md gives
the format: the hex text of 0x02 || V || C, AES-256-SIV under HKDF-SHA256(key, salt "", info
"orva-aes256-siv-v1", 64) with the IV as the one associated-data component, the plain text
behind a 0x00 byte.

Usage: e2e_protect_peer.py <key hex> <iv hex> <stored hex text>
Prints the plain text, or "refused" when the value does not open under that key and IV."""
import sys

from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers.aead import AESSIV
from cryptography.hazmat.primitives.kdf.hkdf import HKDF


def main():
    key, iv, stored = (bytes.fromhex(a) for a in sys.argv[1:4])
    siv_key = HKDF(algorithm=hashes.SHA256(), length=64, salt=None, info=b"orva-aes256-siv-v1").derive(key)
    if not stored or stored[0] != 2:
        print("refused")
        return
    try:
        plain = AESSIV(siv_key).decrypt(stored[1:], [iv] if iv else None)
    except InvalidTag:
        print("refused")
        return
    if not plain or plain[0] != 0:
        print("refused")
        return
    print(plain[1:].decode("utf-8"))


if __name__ == "__main__":
    main()
