#!/usr/bin/env python3
"""Reads a spreadsheet back as a user's tools would, and prints what they saw as JSON.

CSV: Python's csv module (the byte-order mark stripped as spreadsheet programs do):
  {"bom": bool, "crlf": bool, "rows": [[text, ...], ...]}
XLSX: openpyxl, plus the sheet's raw XML for what openpyxl would hide:
  {"sheet": name, "freeze": "A2", "boldHeader": bool, "widths": {"A": w, ...},
   "rows": [[value, ...]], "types": [["n"|"s"|"d"|null, ...]], "formats": [[number format|null, ...]],
   "formulas": number of <f> elements}
Values: numbers as numbers, date-times in ISO form, empty cells as null.
"""
import csv
import datetime
import json
import re
import sys
import zipfile


def read_csv(path):
    raw = open(path, "rb").read()
    with open(path, newline="", encoding="utf-8-sig") as f:
        rows = list(csv.reader(f))
    return {"bom": raw.startswith(b"\xef\xbb\xbf"), "crlf": b"\r\n" in raw, "rows": rows}


def value(cell):
    v = cell.value
    if isinstance(v, datetime.datetime):
        return v.isoformat(timespec="milliseconds")
    return v


def read_xlsx(path):
    import openpyxl

    wb = openpyxl.load_workbook(path)
    ws = wb.active
    rows, types, formats = [], [], []
    for row in ws.iter_rows():
        rows.append([value(c) for c in row])
        types.append([None if c.value is None else c.data_type for c in row])
        formats.append([None if c.value is None else c.number_format for c in row])
    with zipfile.ZipFile(path) as z:
        xml = z.read("xl/worksheets/sheet1.xml").decode("utf-8")
    return {
        "sheet": ws.title,
        "freeze": ws.freeze_panes,
        "boldHeader": all(bool(c.font.b) for c in next(ws.iter_rows(max_row=1))) if ws.max_row >= 1 else False,
        "widths": {k: v.width for k, v in ws.column_dimensions.items() if v.customWidth},
        "rows": rows,
        "types": types,
        "formats": formats,
        "formulas": len(re.findall(r"<f[ >]", xml)),
    }


path = sys.argv[1]
print(json.dumps(read_csv(path) if path.endswith(".csv") else read_xlsx(path), ensure_ascii=False))
