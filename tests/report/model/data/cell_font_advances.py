#!/usr/bin/python3
"""Reads the advance widths of the program's fixed-pitch cell faces from the font files.

A dot-matrix cell is 9.6 pixels wide because the cell font at 12 points (16 pixels) advances
0.6 em per character. The faces embedded for it must therefore give every character the same
advance of 1229/2048 em (9.6015625 pixels at 16 pixels per em; the text layout rounds it to the
cell). Prints one line per face: its file, the advance and the em size, or "uneven" with the
advances found. The dot-matrix tests run it with /usr/bin/python3 (python3-fonttools).
"""
import os
import sys

from fontTools.ttLib import TTFont

HERE = os.path.dirname(os.path.abspath(__file__))
FONTS = os.path.join(HERE, "..", "..", "..", "..", "platform", "graphics", "fonts")
FACES = ["LiberationMono-Regular.ttf", "LiberationMono-Bold.ttf", "LiberationMono-Italic.ttf",
         "LiberationMono-BoldItalic.ttf"]


def advances(font_file):
    font = TTFont(os.path.join(FONTS, font_file))
    cmap = font.getBestCmap()
    hmtx = font["hmtx"]
    # Every character the printable range of a text printer knows, and whatever else the
    # face maps, except the zero-width marks.
    widths = {hmtx[glyph][0] for code, glyph in cmap.items() if 0x20 <= code <= 0xFF or hmtx[glyph][0] != 0}
    return widths, font["head"].unitsPerEm


def main():
    failed = False
    for face in FACES:
        widths, em = advances(face)
        if len(widths) == 1:
            print(f"{face} {widths.pop()}/{em}")
        else:
            print(f"{face} uneven {sorted(widths)}/{em}")
            failed = True
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
