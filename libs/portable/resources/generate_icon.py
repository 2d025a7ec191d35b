#!/usr/bin/env python3
"""Draws the launcher's icon and writes it as portable.ico (16, 32 and 48
pixels, 32-bit BGRA with alpha). Standard library only.

Usage: generate_icon.py OUTPUT.ico
The design: a rounded square in slate blue holding a white arc (a bridge)
over a lighter band, drawn with 4x4 supersampling for smooth edges.
"""
import math
import struct
import sys

SAMPLES = 4


def coverage(size, inside):
    """Fraction of each pixel's subsamples for which inside(x, y) holds, with
    x and y in 0..1 over the icon."""
    grid = []
    for row in range(size):
        line = []
        for column in range(size):
            hits = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (column + (sx + 0.5) / SAMPLES) / size
                    y = (row + (sy + 0.5) / SAMPLES) / size
                    hits += inside(x, y)
            line.append(hits / (SAMPLES * SAMPLES))
        grid.append(line)
    return grid


def rounded_square(x, y):
    radius, margin = 0.2, 0.04
    cx = min(max(x, margin + radius), 1 - margin - radius)
    cy = min(max(y, margin + radius), 1 - margin - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def arc(x, y):
    distance = math.hypot(x - 0.5, y - 0.78)
    return 0.26 <= distance <= 0.36 and y <= 0.78


def band(x, y):
    return 0.74 <= y <= 0.82 and 0.14 <= x <= 0.86


def render(size):
    base = coverage(size, rounded_square)
    white = coverage(size, lambda x, y: rounded_square(x, y) and (arc(x, y) or band(x, y)))
    pixels = []
    for row in range(size):
        for column in range(size):
            alpha = base[row][column]
            mix = white[row][column] / alpha if alpha else 0
            red = 52 + (255 - 52) * mix
            green = 84 + (255 - 84) * mix
            blue = 140 + (255 - 140) * mix
            pixels.append((round(blue), round(green), round(red), round(alpha * 255)))
    return pixels


def bitmap(size):
    pixels = render(size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = []
    for row in reversed(range(size)):  # bottom-up
        rows.append(b"".join(struct.pack("<BBBB", *pixels[row * size + column]) for column in range(size)))
    mask_stride = ((size + 31) // 32) * 4
    mask = b"\0" * (mask_stride * size)  # alpha decides; the AND mask stays clear
    return header + b"".join(rows) + mask


def main():
    sizes = (16, 32, 48)
    images = [bitmap(size) for size in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    out += b"".join(images)
    with open(sys.argv[1], "wb") as target:
        target.write(out)


if __name__ == "__main__":
    main()
