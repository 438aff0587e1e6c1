#!/usr/bin/env python3
"""python_docx_inprocess.py TEXT OUT RUNS: the least time python-docx takes, once imported,
to read TEXT and save the same paragraphs as OUT (the writer alone, without the start of
the interpreter and the import of python-docx)."""
import sys
import time

from python_docx_write import write

best = None
for _ in range(int(sys.argv[3])):
    start = time.perf_counter()
    write(sys.argv[1], sys.argv[2])
    elapsed = time.perf_counter() - start
    best = elapsed if best is None else min(best, elapsed)
print("%.3f" % best)
