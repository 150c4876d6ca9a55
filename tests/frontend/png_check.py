"""Decodes a PNG written by the screenshot writer with nothing but zlib and struct, checking
every CRC, the stored deflate blocks and the Adler-32, and prints what it found:
  size W H / block FINAL LEN NLEN (one line each) / rgb HEX"""
import struct
import sys
import zlib


def fail(msg):
    print("error " + msg)
    sys.exit(1)


def main(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail("signature")
    at, chunks = 8, []
    while at < len(data):
        (n,) = struct.unpack(">I", data[at:at + 4])
        kind, body = data[at + 4:at + 8], data[at + 8:at + 8 + n]
        (crc,) = struct.unpack(">I", data[at + 8 + n:at + 12 + n])
        if zlib.crc32(kind + body) != crc:
            fail("crc of " + kind.decode())
        chunks.append((kind, body))
        at += 12 + n
    if [k for k, _ in chunks] != [b"IHDR", b"IDAT", b"IEND"] or chunks[2][1]:
        fail("chunks %r" % [k for k, _ in chunks])
    w, h, depth, colour, comp, filt, lace = struct.unpack(">IIBBBBB", chunks[0][1])
    if (depth, colour, comp, filt, lace) != (8, 2, 0, 0, 0):
        fail("ihdr")
    z = chunks[1][1]
    if z[:2] != b"\x78\x01" or (z[0] * 256 + z[1]) % 31:
        fail("zlib header")
    print("size %d %d" % (w, h))
    at, raw, final = 2, b"", 0
    while not final:
        final = z[at]
        if final not in (0, 1):
            fail("block header %d" % final)
        n, nlen = struct.unpack("<HH", z[at + 1:at + 5])
        print("block %d %d %d" % (final, n, nlen))
        raw += z[at + 5:at + 5 + n]
        at += 5 + n
    if z[at:] != struct.pack(">I", zlib.adler32(raw)) or zlib.decompress(z) != raw:
        fail("adler or stream")
    row = 3 * w + 1
    if len(raw) != h * row or any(raw[y * row] for y in range(h)):
        fail("rows")
    print("rgb " + b"".join(raw[y * row + 1:(y + 1) * row] for y in range(h)).hex())


main(sys.argv[1])
