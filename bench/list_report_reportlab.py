"""The list report of bench/list_report_bench.cpp made by ReportLab's platypus: the same rows,
groups of 50 with a header and a footer summing the weights, the page header (title and column
captions) and footer (page number) drawn on every page, in the same embedded font (Liberation
Sans Narrow, 9 pt) on A4 with 10 mm margins, pages compressed.

Usage: list_report_reportlab.py ROWS OUT.pdf
Prints the seconds the report took from its first row to the closed file (the interpreter's
start, the imports and the font's registration excluded) and the process's peak resident memory in bytes.
"""

import resource
import sys
import time

from reportlab.lib.pagesizes import A4
from reportlab.lib.styles import ParagraphStyle
from reportlab.lib.units import mm
from reportlab.pdfbase import pdfmetrics
from reportlab.pdfbase.ttfonts import TTFont
from reportlab.platypus import Paragraph, SimpleDocTemplate, Table, TableStyle

FONT_FILE = "/usr/share/fonts/truetype/liberation/LiberationSansNarrow-Regular.ttf"
GROUP_SIZE = 50
TOWNS = ["Dresden", "Leipzig", "Chemnitz", "Zwickau", "Plauen", "Görlitz", "Freiberg", "Bautzen"]
CAPTIONS = ["Parcel", "Customer", "Street", "Town", "Weight kg"]
# Column widths in points (the C++ report's pixels × 0.75).
WIDTHS = [75, 135, 135, 112.5, 75]
ROW_HEIGHT = 13.5


def weight(n):
    return (n % 97) * 0.25 + 0.5


def number_text(v):
    # Shortest text as the report writes it: no trailing zeros, no decimal point for whole values.
    return ("%.15g" % v)


def row(n):
    return [str(100000 + n), "Customer %d" % n, "Hauptstraße %d" % (n % 200 + 1), TOWNS[n % 8],
            number_text(weight(n))]


def build(rows, path):
    text = ParagraphStyle("text", fontName="Narrow", fontSize=9, leading=15)
    table_style = TableStyle([
        ("FONT", (0, 0), (-1, -1), "Narrow", 9),
        ("ALIGN", (0, 0), (0, -1), "RIGHT"),
        ("ALIGN", (4, 0), (4, -1), "RIGHT"),
        ("VALIGN", (0, 0), (-1, -1), "TOP"),
    ])
    story = []
    for first in range(0, rows, GROUP_SIZE):
        last = min(first + GROUP_SIZE, rows)
        story.append(Paragraph("Group %d" % (first // GROUP_SIZE + 1), text))
        story.append(Table([row(n) for n in range(first, last)], colWidths=WIDTHS, rowHeights=ROW_HEIGHT,
                           style=table_style))
        total = sum(weight(n) for n in range(first, last))
        story.append(Paragraph("Total weight %s kg" % number_text(total), text))

    def page(canvas, doc):
        canvas.saveState()
        canvas.setFont("Narrow", 9)
        top = A4[1] - 10 * mm
        canvas.drawString(10 * mm, top - 12, "Parcel list")
        x = 10 * mm
        for caption, width in zip(CAPTIONS, WIDTHS):
            canvas.drawString(x, top - 28, caption)
            x += width
        canvas.drawString(10 * mm, 10 * mm + 4, "Page %d" % doc.page)
        canvas.restoreState()

    doc = SimpleDocTemplate(path, pagesize=A4, leftMargin=10 * mm, rightMargin=10 * mm, topMargin=10 * mm + 33,
                            bottomMargin=10 * mm + 17, pageCompression=1)
    doc.build(story, onFirstPage=page, onLaterPages=page)


def main():
    rows = int(sys.argv[1])
    # Reading the font file is the start-up of a report program, as registering the label fonts is
    # the C++ side's.
    pdfmetrics.registerFont(TTFont("Narrow", FONT_FILE))
    start = time.perf_counter()
    build(rows, sys.argv[2])
    seconds = time.perf_counter() - start
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
    print("%.6f %d" % (seconds, peak))


if __name__ == "__main__":
    main()
