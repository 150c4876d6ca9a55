#!/usr/bin/env python3
"""Draws the launcher's pictures into assets/img as 32-bit TGA files (top-left origin, alpha).

    tools/launcher_art.py [output folder]

Every picture is made of a few filled shapes (rounded boxes, circles, strokes), sampled 4 x 4
per pixel for smooth edges, so the files can be rebuilt at any time from this script alone.
"""
import os
import struct
import sys

SS = 4  # samples per pixel along each axis


def rbox(x0, y0, x1, y1, r):
    def inside(x, y):
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return x0 <= x <= x1 and y0 <= y <= y1 and (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r, w):
    return lambda x, y: (r - w) ** 2 <= (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def stroke(points, w):
    """A polyline of width w with round ends."""
    segs = list(zip(points, points[1:]))

    def inside(x, y):
        for (ax, ay), (bx, by) in segs:
            dx, dy = bx - ax, by - ay
            t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
            if (x - ax - t * dx) ** 2 + (y - ay - t * dy) ** 2 <= (w / 2) ** 2:
                return True
        return False
    return inside


def draw(width, height, layers):
    px = bytearray(width * height * 4)
    n = SS * SS
    for y in range(height):
        for x in range(width):
            r = g = b = a = 0.0
            for sy in range(SS):
                for sx in range(SS):
                    fx, fy = x + (sx + 0.5) / SS, y + (sy + 0.5) / SS
                    cr = cg = cb = ca = 0.0
                    for shape, (lr, lg, lb, la) in layers:
                        if shape(fx, fy):
                            al = la / 255.0
                            cr, cg, cb = lr * al + cr * (1 - al), lg * al + cg * (1 - al), lb * al + cb * (1 - al)
                            ca = al + ca * (1 - al)
                    r, g, b, a = r + cr, g + cg, b + cb, a + ca
            i = (y * width + x) * 4
            if a > 0:
                px[i:i + 4] = bytes((int(b / a + 0.5), int(g / a + 0.5), int(r / a + 0.5), int(255 * a / n + 0.5)))
    return px


def write_tga(path, width, height, bgra):
    # Type 2 (uncompressed true colour), 32 bits, 8 alpha bits, origin at the top left.
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 2, 0, 0, 0, 0, 0, width, height, 32, 0x28)
    with open(path, "wb") as f:
        f.write(header + bytes(bgra))


GREY = (196, 202, 214, 255)
DARK = (58, 64, 80, 255)
BLUE = (46, 125, 255, 255)
OK = (70, 227, 155, 255)
WARN = (245, 178, 60, 255)
BAD = (231, 76, 60, 255)
NONE = (126, 138, 163, 255)


def pad(width=240, height=150, sticks=True, accent=BLUE):
    body = [(rbox(20, 30, 220, 105, 36), GREY), (circle(52, 100, 34), GREY), (circle(188, 100, 34), GREY)]
    dpad = [(rbox(44, 58, 56, 90, 3), DARK), (rbox(34, 68, 66, 80, 3), DARK)]
    face = [(circle(188, 56, 8), (64, 200, 160, 255)), (circle(204, 72, 8), (231, 90, 90, 255)),
            (circle(172, 72, 8), (230, 120, 190, 255)), (circle(188, 88, 8), (90, 140, 230, 255))]
    middle = [(rbox(98, 62, 116, 68, 3), DARK), (rbox(124, 62, 142, 68, 3), DARK)]
    shoulders = [(rbox(32, 18, 82, 32, 6), DARK), (rbox(158, 18, 208, 32, 6), DARK)]
    st = [(circle(92, 100, 15), DARK), (circle(148, 100, 15), DARK), (circle(92, 100, 9), accent),
          (circle(148, 100, 9), accent)] if sticks else []
    return width, height, shoulders + body + dpad + face + middle + st


def verdict(colour, mark):
    layers = [(circle(24, 24, 22), colour)]
    white = (255, 255, 255, 255)
    if mark == "ok":
        layers.append((stroke([(13, 25), (21, 33), (35, 16)], 5), white))
    elif mark == "warn":
        layers += [(stroke([(24, 12), (24, 28)], 5), white), (circle(24, 35, 3), white)]
    elif mark == "bad":
        layers += [(stroke([(15, 15), (33, 33)], 5), white), (stroke([(33, 15), (15, 33)], 5), white)]
    else:
        layers.append((stroke([(15, 24), (33, 24)], 5), white))
    return 48, 48, layers


def memcard():
    return 64, 80, [(rbox(4, 4, 60, 76, 6), GREY), (rbox(10, 10, 54, 40, 3), DARK),
                    (rbox(14, 48, 50, 54, 2), DARK), (rbox(14, 58, 40, 64, 2), DARK)]


def cart(colour):
    body = colour if colour else (70, 76, 92, 255)
    layers = [(rbox(14, 8, 82, 88, 8), body), (rbox(24, 20, 72, 58, 4), (236, 238, 244, 255))]
    for i in range(5):
        layers.append((rbox(22 + i * 11, 76, 29 + i * 11, 88, 1), (214, 180, 90, 255)))
    if not colour:
        layers.append((ring(48, 39, 13, 3), DARK))
    return 96, 96, layers


def brand(accent):
    return 88, 66, [(rbox(4, 4, 84, 62, 12), DARK), (circle(32, 33, 15), accent), (rbox(46, 20, 72, 46, 6), GREY)]


PICTURES = {
    "pad.tga": pad(),
    "pad_analog.tga": pad(accent=(231, 90, 90, 255)),
    "pad_digital.tga": pad(sticks=False),
    "verdict_ok.tga": verdict(OK, "ok"),
    "verdict_warn.tga": verdict(WARN, "warn"),
    "verdict_bad.tga": verdict(BAD, "bad"),
    "verdict_none.tga": verdict(NONE, "none"),
    "memcard.tga": memcard(),
    "cart_empty.tga": cart(None),
    "cart_red.tga": cart((214, 64, 64, 255)),
    "cart_blue.tga": cart((58, 110, 214, 255)),
    "cart_yellow.tga": cart((230, 190, 50, 255)),
    "cart_green.tga": cart((60, 170, 90, 255)),
    "brand_mark.tga": brand((154, 92, 255, 255)),
    "brand_psx.tga": brand(BLUE),
}


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "assets", "img")
    os.makedirs(out, exist_ok=True)
    for name, (w, h, layers) in PICTURES.items():
        write_tga(os.path.join(out, name), w, h, draw(w, h, layers))
        print("wrote", os.path.join(out, name))


if __name__ == "__main__":
    main()
