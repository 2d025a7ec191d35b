#!/usr/bin/env python3
"""Draws the launcher's icon and writes it as portable.ico (16, 32 and 48
pixels, 32-bit with alpha, each image stored as PNG as Windows Vista and
later read it: a fraction of the size of plain bitmaps). Standard library
only.

Usage: generate_icon.py OUTPUT.ico
The design: a rounded square in slate blue holding a white arc (a bridge)
over a lighter band, drawn with 4x4 supersampling for smooth edges.
"""
import math
import struct
import sys
import zlib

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


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def png(size):
    pixels = render(size)
    rows = b"".join(
        b"\0" + b"".join(bytes((red, green, blue, alpha)) for blue, green, red, alpha in pixels[row * size:(row + 1) * size])
        for row in range(size))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + png_chunk(b"IDAT", zlib.compress(rows, 9)) +
            png_chunk(b"IEND", b""))


def main():
    sizes = (16, 32, 48)
    images = [png(size) for size in sizes]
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
