#!/usr/bin/env python3
"""Draws the tray icon and writes it as a multi-size Windows icon.

    python3 scripts/make-icon.py [--preview DIR]

Writes data/bundle/assets/images/tray.ico; with --preview, also one PNG per
size into DIR for a look. Only the standard library is used, so the icon can be
remade anywhere: every size is drawn on its own (not scaled down from the
largest) with anti-aliased distance-field shapes, and small sizes get thicker
strokes so the mark still reads at 16 px.
"""

import argparse
import math
import os
import struct
import zlib

SIZES = (16, 24, 32, 48, 64, 256)

NAVY_TOP = (0x12, 0x1B, 0x30)
NAVY_BOTTOM = (0x0B, 0x12, 0x20)
BORDER = (0x25, 0x33, 0x4D)
TEAL = (0x14, 0xB8, 0xA6)
VIOLET = (0x8B, 0x5C, 0xF6)
WHITE = (0xFF, 0xFF, 0xFF)

# The mark: three nodes of a mesh, all joined, in unit coordinates (y down).
NODES = ((0.29, 0.35), (0.72, 0.29), (0.55, 0.73))
EDGES = ((0, 1), (1, 2), (2, 0))


def clamp(v, lo=0.0, hi=1.0):
    return lo if v < lo else hi if v > hi else v


def mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def rounded_square(x, y, half, radius):
    """Signed distance to a square centred at (0.5, 0.5) with rounded corners."""
    qx = abs(x - 0.5) - half + radius
    qy = abs(y - 0.5) - half + radius
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - radius


def segment(x, y, a, b):
    """Distance to the segment from a to b."""
    ax, ay = a
    bx, by = b
    dx, dy = bx - ax, by - ay
    t = clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy))
    return math.hypot(x - ax - t * dx, y - ay - t * dy)


def render(size):
    """Returns rows of RGBA bytes for one size."""
    px = 1.0 / size  # one pixel in unit coordinates
    small = size <= 24
    margin = 0.0 if small else 0.03
    half = 0.5 - margin
    corner = 0.22
    line = max(0.055, 1.8 * px) / 2    # half the stroke width
    node = max(0.10, 2.4 * px)         # node radius
    core = node * 0.45                  # the bright centre of each node
    glow = 0.035 if small else 0.075    # how far the glow reaches

    def cover(d):
        return clamp(0.5 - d / px)

    rows = []
    for j in range(size):
        y = (j + 0.5) * px
        row = bytearray()
        for i in range(size):
            x = (i + 0.5) * px
            d_bg = rounded_square(x, y, half, corner)
            alpha = cover(d_bg)
            if alpha <= 0.0:
                row += b"\0\0\0\0"
                continue

            colour = mix(NAVY_TOP, NAVY_BOTTOM, y)
            if not small:
                # A faint rim so the square holds its shape on dark panels.
                colour = mix(colour, BORDER, cover(abs(d_bg + 0.6 * px) - 0.6 * px) * 0.9)

            accent = mix(TEAL, VIOLET, clamp((x + y - 0.55) / 0.95))
            d_lines = min(segment(x, y, NODES[a], NODES[b]) for a, b in EDGES) - line
            d_nodes = min(math.hypot(x - nx, y - ny) for nx, ny in NODES) - node
            d_mark = min(d_lines, d_nodes)

            if d_mark > 0:
                colour = mix(colour, accent, 0.55 * math.exp(-d_mark / glow))
            colour = mix(colour, accent, cover(d_mark))
            d_core = min(math.hypot(x - nx, y - ny) for nx, ny in NODES) - core
            colour = mix(colour, mix(accent, WHITE, 0.65), cover(d_core))

            row += bytes(int(round(clamp(c / 255.0) * 255)) for c in colour)
            row.append(int(round(alpha * 255)))
        rows.append(bytes(row))
    return rows


def png(size, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    raw = b"".join(b"\0" + r for r in rows)  # filter "none" on every row
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def bmp(size, rows):
    """An icon's BMP entry: 32-bit BGRA bottom-up, then the 1-bit AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for r in reversed(rows):
        for k in range(0, len(r), 4):
            red, green, blue, alpha = r[k:k + 4]
            pixels += bytes((blue, green, red, alpha))
    # Older readers ignore alpha and use the mask: set where fully transparent.
    stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for r in reversed(rows):
        bits = bytearray(stride)
        for i in range(size):
            if r[i * 4 + 3] == 0:
                bits[i // 8] |= 0x80 >> (i % 8)
        mask += bits
    return header + bytes(pixels) + bytes(mask)


def ico(images):
    """images: (size, entry bytes) pairs."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        side = 0 if size >= 256 else size  # 0 stands for 256
        out += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, data in images)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--preview", metavar="DIR", help="also write one PNG per size here")
    args = parser.parse_args()

    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    target = os.path.join(root, "data", "bundle", "assets", "images", "tray.ico")

    images = []
    for size in SIZES:
        rows = render(size)
        # PNG keeps the large entry small; BMP suits every reader for the rest.
        images.append((size, png(size, rows) if size >= 256 else bmp(size, rows)))
        if args.preview:
            os.makedirs(args.preview, exist_ok=True)
            with open(os.path.join(args.preview, f"tray-{size}.png"), "wb") as f:
                f.write(png(size, rows))

    os.makedirs(os.path.dirname(target), exist_ok=True)
    with open(target, "wb") as f:
        f.write(ico(images))
    print(f"wrote {os.path.relpath(target, root)} ({', '.join(str(s) for s in SIZES)} px)")


if __name__ == "__main__":
    main()
