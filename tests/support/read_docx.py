#!/usr/bin/env python3
"""Prints what a word processor's reader sees in a DOCX file, as JSON:
the paragraphs' texts, the runs per paragraph, each paragraph's style (None
when the document has no default paragraph style), the default font and size,
the styles part's default paragraph style, and the package's part names in order."""
import json
import sys
import zipfile

import docx

path = sys.argv[1]
document = docx.Document(path)
ns = {"w": "http://schemas.openxmlformats.org/wordprocessingml/2006/main"}
styles = document.styles.element
defaults = styles.find("w:docDefaults/w:rPrDefault/w:rPr", ns)
fonts = defaults.find("w:rFonts", ns)
size = defaults.find("w:sz", ns)
w = "{%s}" % ns["w"]
json.dump(
    {
        "paragraphs": [p.text for p in document.paragraphs],
        "runs": [len(p.runs) for p in document.paragraphs],
        "bold": any(r.bold for p in document.paragraphs for r in p.runs),
        "font": [fonts.get(w + "ascii"), fonts.get(w + "hAnsi")],
        "size": size.get(w + "val"),
        "styles": len(styles.findall("w:style", ns)),
        "paragraphStyles": [p.style.name if p.style is not None else None for p in document.paragraphs],
        "defaultParagraphStyle": [
            s.get(w + "styleId")
            for s in styles.findall("w:style", ns)
            if s.get(w + "type") == "paragraph" and s.get(w + "default") in ("1", "true", "on")
        ],
        "parts": zipfile.ZipFile(path).namelist(),
    },
    sys.stdout,
    ensure_ascii=False,
)
