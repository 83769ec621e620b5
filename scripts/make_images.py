#!/usr/bin/env python3
"""Draws the program's logo and icon (a stylised double helix) as PNG files.

Only the standard library is used, so the pictures can be redrawn anywhere:
    python3 scripts/make_images.py
"""
import math
import struct
import zlib
from pathlib import Path

TEAL = (22, 128, 140)
ORANGE = (236, 128, 38)
GREY = (120, 132, 140)


def blank(width, height):
    return [[(0, 0, 0, 0) for _ in range(width)] for _ in range(height)]


def blend(img, x, y, colour, alpha):
    if not (0 <= y < len(img) and 0 <= x < len(img[0])) or alpha <= 0:
        return
    r, g, b, a = img[y][x]
    alpha = min(alpha, 1.0)
    out_a = alpha + a / 255 * (1 - alpha)
    if out_a == 0:
        return
    mix = [(c * alpha + o * (a / 255) * (1 - alpha)) / out_a for c, o in zip(colour, (r, g, b))]
    img[y][x] = (round(mix[0]), round(mix[1]), round(mix[2]), round(out_a * 255))


def disc(img, cx, cy, radius, colour):
    for y in range(int(cy - radius - 1), int(cy + radius + 2)):
        for x in range(int(cx - radius - 1), int(cx + radius + 2)):
            d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
            blend(img, x, y, colour, radius + 0.5 - d)


def line(img, x0, y0, x1, y1, width, colour):
    steps = max(1, int(math.hypot(x1 - x0, y1 - y0) * 2))
    for i in range(steps + 1):
        t = i / steps
        disc(img, x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, width / 2, colour)


def helix(img, left, right, mid, amplitude, turns, stroke):
    """Two strands as sine waves with rungs between them."""
    span = right - left
    samples = int(span * 3)
    for strand, colour, phase in ((0, TEAL, 0.0), (1, ORANGE, math.pi)):
        for i in range(samples + 1):
            x = left + span * i / samples
            y = mid + amplitude * math.sin(2 * math.pi * turns * (x - left) / span + phase)
            disc(img, x, y, stroke / 2, colour)
    rungs = int(turns * 8)
    for k in range(1, rungs):
        x = left + span * k / rungs
        angle = 2 * math.pi * turns * (x - left) / span
        y0 = mid + amplitude * math.sin(angle)
        y1 = mid + amplitude * math.sin(angle + math.pi)
        if abs(y1 - y0) > stroke * 2:
            line(img, x, y0, x, y1, max(1.0, stroke / 2.5), GREY)


def write_png(path, img):
    height, width = len(img), len(img[0])
    raw = b"".join(b"\x00" + bytes(c for px in row for c in px) for row in img)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    Path(path).write_bytes(png)


def main():
    root = Path(__file__).resolve().parent.parent / "images"
    root.mkdir(exist_ok=True)

    logo = blank(270, 140)
    helix(logo, 18, 252, 70, 42, 2.0, 7)
    write_png(root / "vuvudovi_m.png", logo)

    icon = blank(64, 64)
    helix(icon, 6, 58, 32, 20, 1.0, 5)
    write_png(root / "vuvudovi_icon.png", icon)


if __name__ == "__main__":
    main()
