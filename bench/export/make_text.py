#!/usr/bin/env python3
"""Writes a long model-style text, about SIZE bytes (default 600 000), deterministic:
headings, paragraphs with bold spans, bullet lists and blank lines; with "tables" as the third
argument, each section also holds a table of 10 to 60 rows (a report full of figures)."""
import random
import sys

size = int(sys.argv[2]) if len(sys.argv) > 2 else 600_000
tables = len(sys.argv) > 3 and sys.argv[3] == "tables"
rng = random.Random(7)
words = ("market revenue customer strategy growth quarterly analysis operations budget "
         "forecast investment partner product service quality delivery schedule risk "
         "compliance training capacity pricing margin supply demand region team").split()


def sentence():
    ws = [rng.choice(words) for _ in range(rng.randint(8, 18))]
    if rng.random() < 0.5:
        i = rng.randrange(len(ws) - 1)
        ws[i] = "**" + ws[i]
        ws[i + 1] = ws[i + 1] + "**"
    return " ".join(ws).capitalize() + "."


def table():
    columns = rng.randint(4, 6)
    head = ["Item"] + [rng.choice(words).title() for _ in range(columns - 1)]
    lines = ["| " + " | ".join(head) + " |", "|:---|" + "---:|" * (columns - 1)]
    for row in range(rng.randint(10, 60)):
        cells = ["**%s %d**" % (rng.choice(words).title(), row + 1)]
        cells += ["%s" % format(rng.randint(100, 999_999), ",") for _ in range(columns - 1)]
        lines.append("| " + " | ".join(cells) + " |")
    return lines


out = []
total = 0
section = 0
while total < size:
    section += 1
    block = ["## Section %d: %s" % (section, rng.choice(words).title()), ""]
    for _ in range(rng.randint(2, 4)):
        block.append(" ".join(sentence() for _ in range(rng.randint(3, 6))))
        block.append("")
    if tables:
        block += table()
        block.append("")
    for _ in range(rng.randint(3, 6)):
        block.append(rng.choice(["- ", "• "]) + sentence())
    block.append("")
    text = "\n".join(block) + "\n"
    out.append(text)
    total += len(text.encode("utf-8"))

with open(sys.argv[1], "w", encoding="utf-8") as f:
    f.write("".join(out))
