#!/usr/bin/env python3
"""python-docx writing the same paragraphs as the DOCX writer: one per line, as typed."""
import sys

import docx


def write(text_file, out_file):
    with open(text_file, encoding="utf-8") as f:
        text = f.read()
    document = docx.Document()
    for line in text.split("\n"):
        document.add_paragraph(line)
    document.save(out_file)


if __name__ == "__main__":
    write(sys.argv[1], sys.argv[2])
