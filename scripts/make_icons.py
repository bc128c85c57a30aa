#!/usr/bin/env python3
"""Draws the 16x16 file-type icons of site/mr_ficon as GIF files.

Standard library only: the GIF89a encoder is written out here. Every icon is a
page with a folded corner and a coloured band that names the file type in a
3x5 pixel font; "none" is fully transparent, "unknown" shows a question mark.

    python3 scripts/make_icons.py [output-folder]   (default: site/mr_ficon)
"""
import os
import struct
import sys

SIZE = 16

# Palette: 0 is the transparent colour.
PALETTE = [
    (0xFF, 0xFF, 0xFF),  # 0 transparent
    (0xFF, 0xFF, 0xFF),  # 1 page
    (0x9C, 0xA3, 0xAF),  # 2 outline
    (0xE5, 0xE7, 0xEB),  # 3 fold
    (0x4B, 0x55, 0x63),  # 4 grey band
    (0x25, 0x63, 0xEB),  # 5 blue
    (0x16, 0xA3, 0x4A),  # 6 green
    (0xDC, 0x26, 0x26),  # 7 red
    (0xEA, 0x58, 0x0C),  # 8 orange
    (0x93, 0x33, 0xEA),  # 9 violet
    (0xCA, 0x8A, 0x04),  # 10 amber
    (0x08, 0x91, 0xB2),  # 11 cyan
    (0xDB, 0x27, 0x77),  # 12 pink
    (0x0D, 0x94, 0x88),  # 13 teal
    (0x1E, 0x3A, 0x8A),  # 14 navy
    (0x11, 0x18, 0x27),  # 15 ink
]

# 3x5 glyphs, rows top to bottom, "#" = lit.
FONT = {
    "A": ["###", "#.#", "###", "#.#", "#.#"],
    "C": ["###", "#..", "#..", "#..", "###"],
    "D": ["##.", "#.#", "#.#", "#.#", "##."],
    "F": ["###", "#..", "##.", "#..", "#.."],
    "G": ["###", "#..", "#.#", "#.#", "###"],
    "H": ["#.#", "#.#", "###", "#.#", "#.#"],
    "I": ["###", ".#.", ".#.", ".#.", "###"],
    "J": ["..#", "..#", "..#", "#.#", "###"],
    "L": ["#..", "#..", "#..", "#..", "###"],
    "M": ["#.#", "###", "###", "#.#", "#.#"],
    "N": ["##.", "#.#", "#.#", "#.#", "#.#"],
    "O": ["###", "#.#", "#.#", "#.#", "###"],
    "P": ["###", "#.#", "###", "#..", "#.."],
    "S": ["###", "#..", "###", "..#", "###"],
    "T": ["###", ".#.", ".#.", ".#.", ".#."],
    "V": ["#.#", "#.#", "#.#", "#.#", ".#."],
    "W": ["#.#", "#.#", "###", "###", "#.#"],
    "X": ["#.#", "#.#", ".#.", "#.#", "#.#"],
    "Z": ["###", "..#", ".#.", "#..", "###"],
    "3": ["###", "..#", ".##", "..#", "###"],
    "?": ["###", "..#", ".##", "...", ".#."],
}

# File extension -> (band colour, label).
ICONS = {
    "txt": (4, "TXT"),
    "zip": (10, "ZIP"),
    "pdf": (7, "PDF"),
    "jpg": (6, "JPG"),
    "gif": (13, "GIF"),
    "png": (11, "PNG"),
    "hwp": (14, "HWP"),
    "doc": (5, "DOC"),
    "xls": (6, "XLS"),
    "ppt": (8, "PPT"),
    "mp3": (9, "MP3"),
    "avi": (12, "AVI"),
    "html": (8, "HTM"),
    "unknown": (4, "?"),
}


def blank():
    return [[0] * SIZE for _ in range(SIZE)]


def page():
    """A page from column 2 to 13 with its top right corner folded."""
    px = blank()
    left, right, top, bottom = 2, 13, 0, 15
    fold = 4
    for y in range(top, bottom + 1):
        for x in range(left, right + 1):
            if x > right - fold + (y - top):
                continue  # cut corner
            edge = x in (left, right) or y in (top, bottom) or x == right - fold + (y - top)
            px[y][x] = 2 if edge else 1
    # The folded flap.
    for y in range(top, top + fold + 1):
        for x in range(right - fold, right + 1):
            if x <= right - fold + (y - top):
                px[y][x] = 2 if (x == right - fold or y == top + fold) else 3
    # A few text lines above the band.
    for y in (4, 6):
        for x in range(left + 2, right - 3 if y == 4 else right - 1):
            px[y][x] = 3
    return px


def draw_label(px, colour, label):
    """Band across the lower page with the label centred in white."""
    band_top, band_bottom = 8, 14
    for y in range(band_top, band_bottom + 1):
        for x in range(1, 15):
            px[y][x] = colour
    width = len(label) * 4 - 1
    x0 = (SIZE - width) // 2
    for i, ch in enumerate(label):
        rows = FONT[ch]
        for dy, row in enumerate(rows):
            for dx, c in enumerate(row):
                if c == "#":
                    px[band_top + 1 + dy][x0 + i * 4 + dx] = 1


def icon(colour, label):
    px = page()
    draw_label(px, colour, label)
    return px


def lzw_codes(pixels, min_size):
    """LZW code stream for a GIF image.

    Each pixel is sent as its own literal code, and a clear code starts a new
    table well before the decoder's table would need wider codes, so every code
    is min_size + 1 bits. Larger than a compressing encoder, but simple and
    valid for any decoder."""
    clear = 1 << min_size
    stop = clear + 1
    per_run = (1 << min_size) - 4  # literals between clear codes
    codes = []
    for i, p in enumerate(pixels):
        if i % per_run == 0:
            codes.append(clear)
        codes.append(p)
    codes.append(stop)
    return codes


def pack_bits(codes, width):
    out = bytearray()
    acc = 0
    nbits = 0
    for c in codes:
        acc |= c << nbits
        nbits += width
        while nbits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            nbits -= 8
    if nbits:
        out.append(acc & 0xFF)
    return bytes(out)


def gif(px):
    min_size = 4  # 16 colours
    flat = [c for row in px for c in row]
    data = pack_bits(lzw_codes(flat, min_size), min_size + 1)
    out = bytearray(b"GIF89a")
    # Logical screen: global colour table of 2^(3+1) = 16 entries.
    out += struct.pack("<HHBBB", SIZE, SIZE, 0x80 | 0x30 | 0x03, 0, 0)
    for r, g, b in PALETTE:
        out += bytes((r, g, b))
    # Graphic control extension: colour 0 is transparent.
    out += bytes((0x21, 0xF9, 4, 0x01, 0, 0, 0, 0))
    out += b"\x2C" + struct.pack("<HHHHB", 0, 0, SIZE, SIZE, 0)
    out.append(min_size)
    for i in range(0, len(data), 255):
        chunk = data[i:i + 255]
        out.append(len(chunk))
        out += chunk
    out.append(0)
    out.append(0x3B)
    return bytes(out)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "site", "mr_ficon")
    os.makedirs(folder, exist_ok=True)
    images = {"none": blank()}
    for name, (colour, label) in ICONS.items():
        images[name] = icon(colour, label)
    for name, px in sorted(images.items()):
        with open(os.path.join(folder, name + ".gif"), "wb") as f:
            f.write(gif(px))


if __name__ == "__main__":
    main()
