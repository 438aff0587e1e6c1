#!/usr/bin/env python3
"""python-docx writing the same paragraphs as the DOCX writer: one per line, as typed."""
import sys

import docx

with open(sys.argv[1], encoding="utf-8") as f:
    text = f.read()
document = docx.Document()
for line in text.split("\n"):
    document.add_paragraph(line)
document.save(sys.argv[2])
