#!/usr/bin/env python3
"""Prints the writing direction a word processor's reader sees in a DOCX file, as JSON:
per paragraph its text, whether it is a right-to-left paragraph (w:bidi in its properties,
on unless w:val says off) and whether every run of it is right to left (w:rtl); the run
defaults' complex-script font and size; the names in the font table."""
import json
import sys

import docx
from docx.oxml.ns import qn
from docx_flags import flag  # beside this script


document = docx.Document(sys.argv[1])
paragraphs = []
for p in document.paragraphs:
    runs = p._p.findall(qn("w:r"))
    paragraphs.append(
        {
            "text": p.text,
            "bidi": flag(p._p.find(qn("w:pPr")), "w:bidi"),
            "rtl": bool(runs) and all(flag(r.find(qn("w:rPr")), "w:rtl") for r in runs),
        }
    )
defaults = document.styles.element.find(qn("w:docDefaults") + "/" + qn("w:rPrDefault") + "/" + qn("w:rPr"))
fonts = defaults.find(qn("w:rFonts"))
size = defaults.find(qn("w:szCs"))
table = [
    part for part in document.part.package.iter_parts() if part.partname == "/word/fontTable.xml"
]
names = []
if table:
    from lxml import etree

    root = etree.fromstring(table[0].blob)
    names = [f.get(qn("w:name")) for f in root.findall(qn("w:font"))]
json.dump(
    {
        "paragraphs": paragraphs,
        "csFont": fonts.get(qn("w:cs")),
        "csSize": size.get(qn("w:val")) if size is not None else None,
        "fontTable": names,
    },
    sys.stdout,
    ensure_ascii=False,
)
