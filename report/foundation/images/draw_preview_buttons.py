#!/usr/bin/env python3
"""Draws the placeholder strip of the preview's tool-button glyphs.

The strip is 448 x 32 pixels at 24 bits per pixel: two rows of 28 tiles of 16 x 16, 56 glyphs in
all, read left to right and then the second row. Every tile has the olive background (red 128,
green 128, blue 0) that the image lists take as transparent, and a framed square of its own
colour with its number written as dots, so no two tiles are alike. The pictures stand in for the
real glyphs until they are drawn.

Writes preview_buttons.bmp.gz beside this script (gzip without file name or time stamp, so the
output is the same on every run). Usage: python3 draw_preview_buttons.py
"""

import colorsys
import gzip
import os
import struct

TILE = 16
COLUMNS = 28
ROWS = 2
WIDTH, HEIGHT = TILE * COLUMNS, TILE * ROWS
OLIVE = (128, 128, 0)
FRAME = (32, 32, 32)


def tile_pixels(index):
    """The 16 x 16 RGB rows of tile `index`, top row first."""
    red, green, blue = colorsys.hsv_to_rgb(index / (COLUMNS * ROWS), 0.85, 0.95)
    fill = (int(red * 255), int(green * 255), int(blue * 255) | 1)  # never the olive
    rows = [[OLIVE] * TILE for _ in range(TILE)]
    for y in range(2, 14):
        for x in range(2, 14):
            edge = x in (2, 13) or y in (2, 13)
            rows[y][x] = FRAME if edge else fill
    # The number in six bits, one white dot each, along the square's inside.
    for bit in range(6):
        if index >> bit & 1:
            rows[4 + bit + bit // 3][4 + 2 * (bit % 3)] = (255, 255, 255)
    return rows


def strip_rows():
    rows = [[OLIVE] * WIDTH for _ in range(HEIGHT)]
    for index in range(COLUMNS * ROWS):
        left, top = index % COLUMNS * TILE, index // COLUMNS * TILE
        for y, row in enumerate(tile_pixels(index)):
            rows[top + y][left:left + TILE] = row
    return rows


def bmp_bytes(rows):
    row_size = (WIDTH * 3 + 3) // 4 * 4
    pixels = bytearray()
    for row in reversed(rows):  # bottom-up
        line = bytearray()
        for red, green, blue in row:
            line += bytes((blue, green, red))
        pixels += line + bytes(row_size - len(line))
    header = struct.pack('<2sIHHI', b'BM', 54 + len(pixels), 0, 0, 54)
    info = struct.pack('<IiiHHIIiiII', 40, WIDTH, HEIGHT, 1, 24, 0, len(pixels), 3780, 3780, 0, 0)
    return header + info + bytes(pixels)


def main():
    target = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'preview_buttons.bmp.gz')
    with open(target, 'wb') as out:
        out.write(gzip.compress(bmp_bytes(strip_rows()), compresslevel=9, mtime=0))


if __name__ == '__main__':
    main()
