#!/usr/bin/env python3
"""openpyxl_write.py CSV OUT.xlsx: writes the rows of CSV (as the app's CSV export wrote them)
with openpyxl in write-only mode, plain numbers as numbers, formula-escaped cells as their
text, and prints "write_seconds read_only_seconds max_rss_kb": the time of reading and
writing minus the time of reading the same rows alone (the CSV module's share), and the
process's peak memory."""
import csv
import re
import resource
import sys
import time

from openpyxl import Workbook
from openpyxl.cell import WriteOnlyCell

number = re.compile(r"-?(0|[1-9][0-9]{0,10})(\.[0-9]+)?$")


def cells(row):
    for text in row:
        if text == "":
            yield None
        elif number.match(text) and len(text.replace("-", "").replace(".", "")) <= 15:
            yield float(text) if "." in text else int(text)
        elif text[:1] == "'" and text[1:2] in ("=", "+", "-", "@", "\t", "\r"):
            yield text[1:]
        else:
            yield text


def text_cell(ws, value):
    # openpyxl takes a text starting with "=" for a formula: such answers are written as text.
    if isinstance(value, str) and value.startswith("="):
        cell = WriteOnlyCell(ws, value=value)
        cell.data_type = "s"
        return cell
    return value


def rows(path):
    with open(path, newline="", encoding="utf-8-sig") as f:
        yield from csv.reader(f)


source, target = sys.argv[1], sys.argv[2]
start = time.perf_counter()
for row in rows(source):
    for _ in cells(row):
        pass
read_only = time.perf_counter() - start

start = time.perf_counter()
wb = Workbook(write_only=True)
ws = wb.create_sheet("Responses")
ws.freeze_panes = "A2"
for row in rows(source):
    ws.append([text_cell(ws, v) for v in cells(row)])
wb.save(target)
total = time.perf_counter() - start
print("%.3f %.3f %d" % (total - read_only, read_only, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss))
