#!/usr/bin/env python3
"""Writes xml_decimal_table.txt: texts of xsd:decimal elements and what the XML serializer reads
from them, computed with Python's decimal module.

Each row is the text, a tab, then either the number as the serializer writes it back (plain
digits with ".", as many fraction digits as the text gives after its exponent is applied, "-"
only when not zero) or "error". Rules: blanks around the number; one leading sign; digits with
at most one "." and at least one digit; an optional exponent ("E" or "e", sign, digits). At most
64 digits are kept: the integer digits without leading zeros plus the fraction digits. An empty
text is 0.
"""
import decimal
import re
from pathlib import Path

CASES = [
    "-12.50", "0", "1.5E3", " 7", "", "0.005", "-0", "+3.", ".5", "1.50E1", "0000123", "-0.00",
    "1e-64", "1e-65", "9" * 64, "9" * 65, "0" * 10 + "9" * 64, "1234567890" * 6 + "1234",
    "1" * 60 + "." + "2" * 4, "1" * 60 + "." + "2" * 5,
    "abc", "1.2.3", "12-3", "1e99999", "1e", "-", ".", "1,5", "NaN", "INF", "1 2", "--1", "0x10",
]


def expected(text):
    body = text.strip(" ")
    if body == "":
        return "0"
    if not re.fullmatch(r"[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?", body):
        return "error"
    value = decimal.Decimal(body)
    _, coefficient, exponent = value.as_tuple()
    significant = "".join(map(str, coefficient)).lstrip("0")
    scale = max(0, -exponent)
    integer_digits = max(0, len(significant) + exponent) if significant else 0
    if integer_digits + scale > 64:
        return "error"
    text = format(value.copy_abs(), "f")
    if "." not in text and scale:
        text += "." + "0" * scale
    return ("-" if value.is_signed() and value != 0 else "") + text


def main():
    lines = [case + "\t" + expected(case) for case in CASES]
    Path(__file__).with_name("xml_decimal_table.txt").write_text("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
