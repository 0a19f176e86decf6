#!/usr/bin/python3
"""Checks of an HTML page with an independent HTML5 parser.

  html_check.py strict PAGE      parse in strict mode; exit 1 with the first error
  html_check.py same PAGE OTHER  exit 0 when both parse to the same tree
  html_check.py anchors PAGE     print every "#" link without its id; exit 1 when any
  html_check.py text PAGE        print the page's text
"""
import sys
import xml.etree.ElementTree as ET

import html5lib


def parse(path, strict=False):
    with open(path, "rb") as f:
        return html5lib.HTMLParser(strict=strict, namespaceHTMLElements=False).parse(f)


def main():
    mode, path = sys.argv[1], sys.argv[2]
    if mode == "strict":
        try:
            parse(path, strict=True)
        except Exception as error:  # html5lib raises ParseError with the position
            print(error)
            return 1
        return 0
    if mode == "same":
        return 0 if ET.tostring(parse(path)) == ET.tostring(parse(sys.argv[3])) else 1
    if mode == "anchors":
        tree = parse(path)
        ids = {e.get("id") for e in tree.iter() if e.get("id") is not None}
        missing = [a.get("href") for a in tree.iter("a")
                   if (a.get("href") or "").startswith("#") and a.get("href")[1:] not in ids]
        for href in missing:
            print(href)
        return 1 if missing else 0
    if mode == "text":
        sys.stdout.write("".join(parse(path).itertext()))
        return 0
    return 2


sys.exit(main())
