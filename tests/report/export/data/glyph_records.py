#!/usr/bin/env python3
"""Prints every glyph record of a TrueType face as fontTools reads it, one line per glyph:

id contours xMin yMin xMax yMax e:<contour ends> i:<instruction bytes> p:<x,y,on;...> c:<glyph,arg1,arg2,xx,xy,yx,yy;...>

The glyph records test of truetype_test.cpp writes the same line for each glyph it parses.
Usage: glyph_records.py FONT
"""
import sys

from fontTools.ttLib import TTFont


def f2dot14(value):
    return int(round(value * 16384))


def main():
    font = TTFont(sys.argv[1])
    glyf = font["glyf"]
    order = font.getGlyphOrder()
    out = []
    for gid, name in enumerate(order):
        g = glyf[name]
        contours = g.numberOfContours
        box = [getattr(g, k, 0) for k in ("xMin", "yMin", "xMax", "yMax")] if contours != 0 else [0, 0, 0, 0]
        ends, points, comps, instructions = [], [], [], 0
        if hasattr(g, "program"):
            instructions = len(g.program.getBytecode())
        if contours > 0:
            ends = list(g.endPtsOfContours)
            points = ["%d,%d,%d" % (x, y, flag & 1) for (x, y), flag in zip(g.coordinates, g.flags)]
        elif contours < 0:
            for c in g.components:
                if hasattr(c, "firstPt"):
                    a1, a2 = c.firstPt, c.secondPt
                else:
                    a1, a2 = c.x, c.y
                t = getattr(c, "transform", [[1, 0], [0, 1]])
                comps.append("%d,%d,%d,%d,%d,%d,%d" % (font.getGlyphID(c.glyphName), a1, a2, f2dot14(t[0][0]),
                                                       f2dot14(t[0][1]), f2dot14(t[1][0]), f2dot14(t[1][1])))
        out.append("%d %d %d %d %d %d e:%s i:%d p:%s c:%s" % (gid, contours, *box, ",".join(map(str, ends)),
                                                          instructions, ";".join(points), ";".join(comps)))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
