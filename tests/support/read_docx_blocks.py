#!/usr/bin/env python3
"""Prints the blocks a word processor's reader sees in a DOCX file, as JSON, in body order.

A paragraph: {"kind": "p", "style": its style's name, "heading": the outline level of its
style (1-9) or 0, "text": its text (a line break as "\\n", hyperlinks included), "list":
null or {"level": the list depth from 0, "format": "bullet" or "decimal" ..., "start": the
number it starts from}, "bold", "italic", "code", "strike": the texts of the runs with that
mark (consecutive runs joined), "links": [text, address] pairs, "bidi": whether it is a
right-to-left paragraph}.
A table: {"kind": "table", "rows": the cells' texts row by row, "headerRows": how many rows
repeat as header, "align": each column's alignment in the second row ("" when none),
"borders": whether its style or itself draws borders, "bidi": whether it is right to left}.
Also "fields": the field instructions in the footers, and "parts": the package's part names."""
import json
import sys
import zipfile

import docx
from docx.oxml.ns import qn
from docx_flags import flag  # beside this script


document = docx.Document(sys.argv[1])
styles = {s.style_id: s for s in document.styles}
rels = document.part.rels

numbering = {}
try:
    root = document.part.numbering_part.element
    abstract = {}
    for a in root.findall(qn("w:abstractNum")):
        levels = {}
        for lvl in a.findall(qn("w:lvl")):
            fmt = lvl.find(qn("w:numFmt"))
            start = lvl.find(qn("w:start"))
            levels[int(lvl.get(qn("w:ilvl")))] = [
                fmt.get(qn("w:val")) if fmt is not None else "",
                int(start.get(qn("w:val"))) if start is not None else 1,
            ]
        abstract[a.get(qn("w:abstractNumId"))] = levels
    for num in root.findall(qn("w:num")):
        levels = {k: list(v) for k, v in abstract.get(num.find(qn("w:abstractNumId")).get(qn("w:val")), {}).items()}
        for override in num.findall(qn("w:lvlOverride")):
            start = override.find(qn("w:startOverride"))
            if start is not None:
                levels.setdefault(int(override.get(qn("w:ilvl"))), ["", 1])[1] = int(start.get(qn("w:val")))
        numbering[num.get(qn("w:numId"))] = levels
except (NotImplementedError, KeyError, AttributeError):
    pass


def outline_level(style_id):
    style = styles.get(style_id)
    while style is not None:
        ppr = style.element.find(qn("w:pPr"))
        if ppr is not None and ppr.find(qn("w:outlineLvl")) is not None:
            level = int(ppr.find(qn("w:outlineLvl")).get(qn("w:val"))) + 1
            return level if level <= 9 else 0
        style = style.base_style
    return 0


def style_has(style_id, tag):
    style = styles.get(style_id)
    while style is not None:
        if flag(style.element.find(qn("w:rPr")), tag):
            return True
        style = style.base_style
    return False


def code_font(rpr, style_id):
    def mono(fonts):
        return fonts is not None and any(
            name in (fonts.get(qn("w:ascii")) or "") for name in ("Courier", "Consolas", "Mono")
        )

    if rpr is not None and mono(rpr.find(qn("w:rFonts"))):
        return True
    style = styles.get(style_id) if style_id else None
    while style is not None:
        if mono(style.element.find(qn("w:rPr") + "/" + qn("w:rFonts"))):
            return True
        style = style.base_style
    return False


def marked(runs, name):
    out, current, last = [], "", False
    for text, marks in runs:
        on = name in marks
        if on:
            current += text
        elif last and current:
            out.append(current)
            current = ""
        last = on
    if current:
        out.append(current)
    return [t for t in out if t.strip()]


def paragraph(p):
    ppr = p.find(qn("w:pPr"))
    style_id = None
    if ppr is not None and ppr.find(qn("w:pStyle")) is not None:
        style_id = ppr.find(qn("w:pStyle")).get(qn("w:val"))
    style = styles.get(style_id) if style_id else document.styles.default(docx.enum.style.WD_STYLE_TYPE.PARAGRAPH)
    runs, links = [], []

    def run_of(r, link):
        rpr = r.find(qn("w:rPr"))
        rstyle = rpr.find(qn("w:rStyle")).get(qn("w:val")) if rpr is not None and rpr.find(qn("w:rStyle")) is not None else None
        text = ""
        for child in r:
            if child.tag == qn("w:t"):
                text += child.text or ""
            elif child.tag == qn("w:br") and child.get(qn("w:type")) in (None, "textWrapping"):
                text += "\n"
            elif child.tag == qn("w:tab"):
                text += "\t"
        marks = set()
        if flag(rpr, "w:b") or style_has(rstyle, "w:b"):
            marks.add("bold")
        if flag(rpr, "w:i") or style_has(rstyle, "w:i"):
            marks.add("italic")
        if flag(rpr, "w:strike"):
            marks.add("strike")
        if code_font(rpr, rstyle) or (rstyle is None and code_font(None, style_id) and False):
            marks.add("code")
        if link is not None:
            marks.add("link")
        runs.append((text, marks))
        return text

    for child in p:
        if child.tag == qn("w:r"):
            run_of(child, None)
        elif child.tag == qn("w:hyperlink"):
            rid = child.get(qn("r:id"))
            target = rels[rid].target_ref if rid in rels else None
            text = "".join(run_of(r, target) for r in child.findall(qn("w:r")))
            links.append([text, target])
    numpr = ppr.find(qn("w:numPr")) if ppr is not None else None
    # Numbering may come with the paragraph's style (Word's "List Bullet" and its kin).
    chain = style
    while numpr is None and chain is not None:
        style_ppr = chain.element.find(qn("w:pPr"))
        numpr = style_ppr.find(qn("w:numPr")) if style_ppr is not None else None
        chain = chain.base_style
    lst = None
    if numpr is not None and numpr.find(qn("w:numId")) is not None:
        num_id = numpr.find(qn("w:numId")).get(qn("w:val"))
        level = int(numpr.find(qn("w:ilvl")).get(qn("w:val"))) if numpr.find(qn("w:ilvl")) is not None else 0
        fmt, start = numbering.get(num_id, {}).get(level, ["", 1])
        lst = {"level": level, "format": fmt, "start": start}
    return {
        "kind": "p",
        "style": style.name if style is not None else None,
        "heading": outline_level(style.style_id) if style is not None else 0,
        "text": "".join(t for t, _ in runs),
        "list": lst,
        "bold": marked(runs, "bold"),
        "italic": marked(runs, "italic"),
        "code": marked(runs, "code"),
        "strike": marked(runs, "strike"),
        "links": links,
        "bidi": flag(ppr, "w:bidi"),
    }


def table(t):
    tblpr = t.find(qn("w:tblPr"))
    rows, header, align = [], 0, []
    for i, tr in enumerate(t.findall(qn("w:tr"))):
        trpr = tr.find(qn("w:trPr"))
        if i == header and trpr is not None and flag(trpr, "w:tblHeader"):
            header += 1
        cells = []
        for tc in tr.findall(qn("w:tc")):
            cells.append("\n".join(paragraph(p)["text"] for p in tc.findall(qn("w:p"))))
            if i == 1:
                jc = tc.find(qn("w:p") + "/" + qn("w:pPr") + "/" + qn("w:jc"))
                align.append(jc.get(qn("w:val")) if jc is not None else "")
        rows.append(cells)
    borders = tblpr is not None and tblpr.find(qn("w:tblBorders")) is not None
    style = tblpr.find(qn("w:tblStyle")) if tblpr is not None else None
    if style is not None and style.get(qn("w:val")) in styles:
        borders = borders or styles[style.get(qn("w:val"))].element.find(qn("w:tblPr") + "/" + qn("w:tblBorders")) is not None
    return {"kind": "table", "rows": rows, "headerRows": header, "align": align, "borders": borders,
            "bidi": flag(tblpr, "w:bidiVisual")}


blocks = []
for child in document.element.body:
    if child.tag == qn("w:p"):
        blocks.append(paragraph(child))
    elif child.tag == qn("w:tbl"):
        blocks.append(table(child))

fields = []
for section in document.sections:
    footer = section.footer._element if not section.footer.is_linked_to_previous else None
    if footer is not None:
        fields += [f.get(qn("w:instr")).strip() for f in footer.iter(qn("w:fldSimple"))]
        fields += ["".join(i.text for i in footer.iter(qn("w:instrText"))).strip()] if any(True for _ in footer.iter(qn("w:instrText"))) else []

json.dump(
    {"blocks": blocks, "fields": fields, "parts": zipfile.ZipFile(sys.argv[1]).namelist()},
    sys.stdout,
    ensure_ascii=False,
)
