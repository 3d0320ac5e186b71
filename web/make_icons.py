"""Draws the app icon: a flat-topped hexagon tile with an arrow on the game's dark blue,
antialiased by 4x4 supersampling, written as an RGBA PNG with nothing but the standard library.

The maskable icon keeps the tile inside the circle a launcher may cut it to (a radius of 40 %
of the icon): the tile's corners stand at 34 %, the rest is background to the edges."""
import math, struct, zlib

BACKGROUND = (29, 36, 51)
TILE = (255, 176, 59)
ARROW = (255, 255, 255)


def _inside_hexagon(x, y, cx, cy, r):
    # A flat-topped hexagon of circumradius r.
    dx, dy = abs(x - cx), abs(y - cy)
    return dy <= r * math.sqrt(3) / 2 and dx * math.sqrt(3) / 2 + dy / 2 <= r * math.sqrt(3) / 2


def _inside_arrow(x, y, cx, cy, r):
    # An upward arrow: a shaft and a triangular head.
    u, v = (x - cx) / r, (cy - y) / r
    if abs(u) <= 0.12 and -0.5 <= v <= 0.15:
        return True
    return 0.05 <= v <= 0.55 and abs(u) <= (0.55 - v) * 0.9


# The tile's circumradius as a share of the icon's size.
PLAIN_RADIUS = 0.42
MASKABLE_RADIUS = 0.34
SAFE_ZONE_RADIUS = 0.40


def pixel(size, px, py, radius=PLAIN_RADIUS):
    cx = cy = size / 2
    r = size * radius
    acc = [0, 0, 0]
    n = 4
    for sy in range(n):
        for sx in range(n):
            x, y = px + (sx + 0.5) / n, py + (sy + 0.5) / n
            c = BACKGROUND
            if _inside_hexagon(x, y, cx, cy, r):
                c = ARROW if _inside_arrow(x, y, cx, cy, r) else TILE
            for i in range(3):
                acc[i] += c[i]
    return tuple(round(a / (n * n)) for a in acc)


def write_png(path, size, maskable=False):
    radius = MASKABLE_RADIUS if maskable else PLAIN_RADIUS
    rows = bytearray()
    for y in range(size):
        rows.append(0)
        for x in range(size):
            rows.extend(pixel(size, x, y, radius) + (255,))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)
