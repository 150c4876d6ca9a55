#!/usr/bin/env python3
"""Draws the product's window icon, assets/ferrule.png: a disc held in a metal ring on a dark
rounded square, 128 x 128 RGBA, 4 x 4 supersampled. Needs only the standard library.

    tools/make_icon.py [output.png]
"""
import colorsys
import math
import struct
import sys
import zlib

SIZE = 128
SS = 4  # samples per pixel side


def shade(x, y):
    """RGBA (0..1) of the point (x, y) in icon units, 0..1 across."""
    # Rounded square background with a soft vertical gradient.
    r_corner = 0.18
    qx, qy = abs(x - 0.5) - (0.5 - r_corner), abs(y - 0.5) - (0.5 - r_corner)
    outside = math.hypot(max(qx, 0), max(qy, 0)) > r_corner
    if outside:
        return (0, 0, 0, 0)
    base = 0.16 - 0.06 * y
    colour = (base * 0.8, base * 0.9, base * 1.4)
    dx, dy = x - 0.5, y - 0.5
    d = math.hypot(dx, dy)
    angle = math.atan2(dy, dx)
    if d < 0.40:
        # The disc: a pale face with a hue that turns with the angle, and fine grooves.
        hue = (angle / (2 * math.pi) + 0.62 + 0.25 * d) % 1.0
        light = 0.72 + 0.05 * math.sin(d * 180)
        colour = colorsys.hls_to_rgb(hue, light, 0.55)
        if d < 0.13:
            colour = (0.80, 0.82, 0.86)  # clamping area
        if d < 0.055:
            return (0, 0, 0, 0) if d < 0.045 else (0.55, 0.57, 0.62, 1)
    if 0.36 <= d < 0.45:
        # The ring: brushed metal, lit from the top left.
        lit = 0.5 + 0.5 * math.cos(angle + 2.3)
        band = 1 - abs((d - 0.405) / 0.045)
        v = 0.42 + 0.40 * lit + 0.15 * band
        colour = (v * 0.97, v * 0.98, v)
        if abs(d - 0.36) < 0.006 or abs(d - 0.45) < 0.006:
            colour = tuple(c * 0.6 for c in colour)
    return colour + (1.0,)


def render():
    rows = []
    for py in range(SIZE):
        row = bytearray([0])  # filter type none
        for px in range(SIZE):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SS):
                for sx in range(SS):
                    r, g, b, a = shade((px + (sx + 0.5) / SS) / SIZE, (py + (sy + 0.5) / SS) / SIZE)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = SS * SS
            alpha = acc[3] / n
            if alpha > 0:
                rgb = [min(255, round(255 * c / acc[3])) for c in acc[:3]]
            else:
                rgb = [0, 0, 0]
            row += bytes(rgb + [round(255 * alpha)])
        rows.append(bytes(row))
    return b"".join(rows)


def png(raw):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else "assets/ferrule.png"
    with open(out, "wb") as f:
        f.write(png(render()))
