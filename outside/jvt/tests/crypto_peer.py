"""A second implementation of the host crypto formats (docs/host-crypto.md) for the crypto tests.

  crypto_peer.py siv <key> <iv> <plain>            -> hex of the AES256_Encode_1 cipher
  crypto_peer.py gcm-open <key> <iv> <cipher>      -> hex of the plain text of an AES256_Encode cipher
  crypto_peer.py v2key-open <receiver.key> <password> <sender.crt> <receiver.crt>
                 <out2> <out3> <senderCsn> <receiverCsn> <keyId> <threadId>
                                                   -> hex of the session key
  crypto_peer.py seed-seal <seed> <plain>          -> an EncryptWithSeed text (seed and plain as text)
  crypto_peer.py seed-open <seed> <cipher>         -> hex of the plain text of an EncryptWithSeed text
Binary arguments and results are hex.
"""
import base64
import hashlib
import os
import struct
import sys

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives.ciphers.aead import AESGCM, AESSIV
from cryptography.hazmat.primitives.kdf.hkdf import HKDF


def hkdf(ikm, salt, info, length):
    return HKDF(algorithm=hashes.SHA256(), length=length, salt=salt or None, info=info).derive(ikm)


def lp(b):
    return struct.pack(">I", len(b)) + b


def main(argv):
    mode = argv[1]
    if mode == "siv":
        key, iv, plain = (bytes.fromhex(a) for a in argv[2:5])
        out = AESSIV(hkdf(key, b"", b"orva-aes256-siv-v1", 64)).encrypt(b"\x00" + plain, [iv] if iv else None)
        print((b"\x02" + out).hex())
    elif mode == "gcm-open":
        key, iv, cipher = (bytes.fromhex(a) for a in argv[2:5])
        assert cipher[0] == 1
        print(AESGCM(key).decrypt(iv, cipher[1:], None).hex())
    elif mode == "v2key-open":
        with open(argv[2], "rb") as f:
            priv = serialization.load_pem_private_key(f.read(), password=argv[3].encode() or None)
        certs = []
        for path in argv[4:6]:
            with open(path, "rb") as f:
                certs.append(x509.load_pem_x509_certificate(f.read()))
        sender, receiver = certs
        z = priv.exchange(ec.ECDH(), sender.public_key())
        ders = sorted(c.public_bytes(serialization.Encoding.DER) for c in certs)
        dh = hkdf(z, hashlib.sha256(ders[0] + ders[1]).digest(), b"orva-e2e-v2-dh", 32)
        out2, out3 = bytes.fromhex(argv[6]), bytes.fromhex(argv[7])
        ad = lp(b"orva-e2e-v2-key") + b"".join(lp(a.encode()) for a in argv[8:12])
        print(AESGCM(hkdf(dh, b"", b"orva-e2e-v2-key", 32)).decrypt(out2, out3, ad).hex())
    elif mode == "seed-seal":
        key = hkdf(argv[2].encode(), b"", b"orva-seed-v1", 32)
        nonce = os.urandom(12)
        sealed = AESGCM(key).encrypt(nonce, argv[3].encode(), b"orva-seed-v1")
        print(base64.b64encode(nonce + sealed).decode())
    elif mode == "seed-open":
        key = hkdf(argv[2].encode(), b"", b"orva-seed-v1", 32)
        raw = base64.b64decode(argv[3], validate=True)
        print(AESGCM(key).decrypt(raw[:12], raw[12:], b"orva-seed-v1").hex())
    else:
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
