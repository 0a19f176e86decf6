#!/usr/bin/python3
"""Writes jenkins_expected.txt: the 32-bit one-at-a-time hash of the test pattern (byte i =
(i * 31 + 7) mod 256) for every length from 0 to 300 and for 3 MiB + 17 bytes, one "length
digest" line each. The message is padded like the other hashes of 64-byte chunks: 0x80, zeros
up to 32 bytes before a chunk's end, the bit count in 32 bytes little-endian. Every byte of it
goes through h += b; h *= 1025; h ^= h >> 6, then the final mix h *= 9; h ^= h >> 11;
h *= 32769 (all modulo 2^32); the digest is h little-endian."""

M = 0xFFFFFFFF


def jenkins(data):
    message = bytearray(data) + b"\x80"
    message += bytes((64 - 32 - len(message)) % 64)
    message += (len(data) * 8).to_bytes(32, "little")
    h = 0
    for b in message:
        h = (h + b) & M
        h = (h * 1025) & M
        h ^= h >> 6
    h = (h * 9) & M
    h ^= h >> 11
    h = (h * 32769) & M
    return h.to_bytes(4, "little").hex()


def pattern(n):
    return bytes((i * 31 + 7) % 256 for i in range(n))


assert jenkins(b"") == "48c7df83" and jenkins(b"abc") == "5aa77e5a"
with open("jenkins_expected.txt", "w") as out:
    for n in list(range(301)) + [3 * 1024 * 1024 + 17]:
        out.write("%d %s\n" % (n, jenkins(pattern(n))))
