#!/usr/bin/python3
"""Draws the splash's two pictures and writes them beside this script.

  spinner.gif  200 x 200 GIF89a, 33 full frames: eight white petal-shaped
               spokes around an empty centre on a transparent background,
               their brightness stepping around the ring. Global colour table
               (256 entries) used by frame 0, a local table of 256 entries on
               every other frame, transparent index 0, disposal 2, delay 3
               (frame 0: 4), NETSCAPE2.0 loop 0, then 2,381 zero bytes after
               the trailer.
  label.png    96 x 32, 8-bit palette with tRNS and sRGB chunks: "Loading..."
               in white anti-aliased bold sans-serif within columns 3 to 69 and
               rows 10 to 25, transparent elsewhere.

Usage: generate_pictures.py   (Debian: python3-pil, fonts-dejavu-core)
Pillow draws; the containers are written here so that every field is the one
described above.
"""
import math
import os
import struct
import zlib

from PIL import Image, ImageDraw, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSansCondensed-Bold.ttf"

SIZE = 200
FRAMES = 33
SPOKES = 8
TRAILING_ZEROS = 2381
SUPERSAMPLE = 4


# ---------------------------------------------------------------- GIF


def lzw_encode(indices, min_code_size=8):
    """GIF's variable-length LZW over 8-bit indices, as a byte string."""
    clear = 1 << min_code_size
    end = clear + 1
    out = bytearray()
    bit_buffer = 0
    bit_count = 0

    def emit(code, width):
        nonlocal bit_buffer, bit_count
        bit_buffer |= code << bit_count
        bit_count += width
        while bit_count >= 8:
            out.append(bit_buffer & 0xFF)
            bit_buffer >>= 8
            bit_count -= 8

    def reset():
        return {bytes([i]): i for i in range(clear)}, end + 1, min_code_size + 1

    table, next_code, width = reset()
    emit(clear, width)
    prefix = b""
    for index in indices:
        candidate = prefix + bytes([index])
        if candidate in table:
            prefix = candidate
            continue
        emit(table[prefix], width)
        if next_code < 4096:
            table[candidate] = next_code
            next_code += 1
            if next_code > (1 << width) and width < 12:
                width += 1
        else:
            emit(clear, width)
            table, next_code, width = reset()
        prefix = bytes([index])
    if prefix:
        emit(table[prefix], width)
    emit(end, width)
    if bit_count:
        out.append(bit_buffer & 0xFF)
    return bytes(out)


def sub_blocks(data):
    out = bytearray()
    for start in range(0, len(data), 255):
        chunk = data[start:start + 255]
        out.append(len(chunk))
        out += chunk
    out.append(0)
    return bytes(out)


def gray_palette():
    """Index 0: transparent (black); 1 to 255: grey levels up to white."""
    palette = bytearray(b"\0\0\0")
    for index in range(1, 256):
        level = round(index * 255 / 255)
        palette += bytes([level, level, level])
    return bytes(palette)


def petal_frame(frame):
    """A frame as grey indices, 0 = transparent. The brightest spoke sits at
    angle frame/FRAMES of a turn; the others fade behind it."""
    big = SIZE * SUPERSAMPLE
    coverage = Image.new("L", (big, big), 0)
    brightness = Image.new("L", (big, big), 0)
    head = frame / FRAMES
    for spoke in range(SPOKES):
        angle = spoke / SPOKES
        behind = (head - angle) % 1.0  # 0 at the head, growing behind it
        level = round(255 - 165 * behind)
        mask = Image.new("L", (big, big), 0)
        draw = ImageDraw.Draw(mask)
        # A petal: an ellipse from radius 34 to 96, 24 wide, pointing outwards.
        cx = cy = big / 2
        inner, outer, half_width = 34 * SUPERSAMPLE, 96 * SUPERSAMPLE, 12 * SUPERSAMPLE
        draw.ellipse((cx - half_width, cy - outer, cx + half_width, cy - inner), fill=255)
        mask = mask.rotate(-360 * angle, resample=Image.BICUBIC, center=(cx, cy))
        coverage.paste(255, (0, 0), mask)
        brightness.paste(level, (0, 0), mask)
    coverage = coverage.resize((SIZE, SIZE), Image.LANCZOS)
    brightness = brightness.resize((SIZE, SIZE), Image.NEAREST)
    indices = bytearray()
    for covered, level in zip(coverage.getdata(), brightness.getdata()):
        if covered < 128:
            indices.append(0)
        else:
            # Each spoke is one flat grey: few colours keep the frames small.
            indices.append(max(1, level))
    return bytes(indices)


def spinner_gif():
    palette = gray_palette()
    out = bytearray(b"GIF89a")
    # Logical screen: global colour table of 256 entries, background index 0.
    out += struct.pack("<HHBBB", SIZE, SIZE, 0xF7, 0, 0)
    out += palette
    out += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01" + struct.pack("<H", 0) + b"\x00"
    for frame in range(FRAMES):
        delay = 4 if frame == 0 else 3
        # Graphic control: disposal 2 (restore to background), transparent index 0.
        out += b"\x21\xF9\x04" + bytes([(2 << 2) | 1]) + struct.pack("<H", delay) + b"\x00\x00"
        local = frame != 0
        out += b"\x2C" + struct.pack("<HHHHB", 0, 0, SIZE, SIZE, 0x87 if local else 0)
        if local:
            out += palette
        out += b"\x08" + sub_blocks(lzw_encode(petal_frame(frame)))
    out += b"\x3B"
    return bytes(out) + bytes(TRAILING_ZEROS)


# ---------------------------------------------------------------- PNG


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def label_png():
    width, height = 96, 32
    left, top, right, bottom = 3, 10, 69, 25  # inclusive box for the lettering
    text = "Loading..."
    font_pixels = 20 * SUPERSAMPLE
    while True:
        font = ImageFont.truetype(FONT, font_pixels)
        box = font.getbbox(text)
        text_width = (box[2] - box[0]) / SUPERSAMPLE
        text_height = (box[3] - box[1]) / SUPERSAMPLE
        if text_width <= right - left + 1 and text_height <= bottom - top + 1:
            break
        font_pixels -= 1
    big = Image.new("L", (width * SUPERSAMPLE, height * SUPERSAMPLE), 0)
    draw = ImageDraw.Draw(big)
    draw.text((left * SUPERSAMPLE - box[0], top * SUPERSAMPLE - box[1]), text, font=font, fill=255)
    alpha = big.resize((width, height), Image.LANCZOS)
    # Keep the lettering inside its box whatever the resampling spilled.
    pixels = [
        value if left <= x <= right and top <= y <= bottom else 0
        for y in range(height) for x in range(width)
        for value in [alpha.getpixel((x, y))]
    ]
    # Palette: white at 16 alpha levels (index 0 fully transparent).
    levels = 16
    palette = b"".join(bytes([255, 255, 255]) for _ in range(levels))
    transparency = bytes(round(i * 255 / (levels - 1)) for i in range(levels))
    rows = bytearray()
    for y in range(height):
        rows.append(0)  # filter: none
        for x in range(width):
            rows.append(round(pixels[y * width + x] * (levels - 1) / 255))
    return (b"\x89PNG\r\n\x1a\n" +
            png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 3, 0, 0, 0)) +
            png_chunk(b"sRGB", b"\x00") +
            png_chunk(b"PLTE", palette) +
            png_chunk(b"tRNS", transparency) +
            png_chunk(b"IDAT", zlib.compress(bytes(rows), 9)) +
            png_chunk(b"IEND", b""))


def main():
    with open(os.path.join(HERE, "spinner.gif"), "wb") as target:
        target.write(spinner_gif())
    with open(os.path.join(HERE, "label.png"), "wb") as target:
        target.write(label_png())


if __name__ == "__main__":
    main()
