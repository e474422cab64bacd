#!/usr/bin/env python3
"""Writes vectors.json: payloads in the program's framing (nonce, ciphertext, tag) made by an
independent ChaCha20-Poly1305 implementation (Debian's python3-cryptography) under the development
key in tools/dev-key.txt. Run from this folder: python3 make_vectors.py > vectors.json"""
import base64, json, os, pathlib
from cryptography.hazmat.primitives.ciphers.aead import ChaCha20Poly1305

key_text = (pathlib.Path(__file__).resolve().parents[4] / "tools" / "dev-key.txt").read_text().strip()
aead = ChaCha20Poly1305(base64.b64decode(key_text, validate=True))
vectors = []
for length in [0, 1, 15, 16, 17, 63, 64, 65, 127, 128, 1000, 4099]:
    plaintext = bytes((i * 7 + length) % 256 for i in range(length))
    nonce = os.urandom(12)
    vectors.append({"plaintext": plaintext.hex(), "payload": (nonce + aead.encrypt(nonce, plaintext, None)).hex()})
print(json.dumps({"key": key_text, "vectors": vectors}, indent=1))
