#!/usr/bin/env python3
"""Compares the structure of our DOCX with pandoc's on the same Markdown texts.

Usage: compare_pandoc.py TOLVANE_BINARY SAMPLE.md...

For each sample, writes it with `tolvane export --docx` and with
`pandoc -f gfm+hard_line_breaks -t docx`, reads both back with python-docx
(tests/support/read_docx_blocks.py) and compares their blocks: heading levels, list items
with their depth and kind, table cells, code lines, paragraph lines, bold and italic text.
Also writes each with `tolvane export --pdf` and looks for Markdown markers in pdftotext's text.
Prints one line per sample and the first differences; exits 1 when any sample differs."""
import json
import os
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))
reader = os.path.join(here, "..", "..", "tests", "support", "read_docx_blocks.py")


def blocks(path):
    out = subprocess.run(["/usr/bin/python3", reader, path], check=True, capture_output=True, text=True).stdout
    return json.loads(out)["blocks"]


def normal(block):
    """The comparable form of a block."""
    if block["kind"] == "table":
        return ("table", [[c.strip() for c in row] for row in block["rows"]])
    text = block["text"]
    style = block["style"] or ""
    if block["heading"]:
        kind = "h%d" % block["heading"]
    elif style == "Source Code":
        return ("code", text.split("\n"))
    elif block["list"]:
        kind = "li%d %s" % (block["list"]["level"], "bullet" if block["list"]["format"] == "bullet" else "number")
    elif style in ("Quote", "Block Text"):
        kind = "quote"
    else:
        kind = "p"
    return (kind, text.split("\n"), block["bold"], block["italic"], block["code"])


def structure(path):
    # Empty paragraphs (page breaks, rules) carry no content to compare.
    return [normal(b) for b in blocks(path) if b["kind"] == "table" or b["text"].strip()]


# What Markdown writes and a reader should never see: emphasis, fences, strike, table rules,
# heading and quote marks at a line's start.
MARKERS = [("**", lambda line: "**" in line), ("```", lambda line: "```" in line), ("~~", lambda line: "~~" in line),
           ("|---", lambda line: "|---" in line.replace(" ", "").replace(":", "")),
           ("# ", lambda line: line.lstrip().startswith("# ") or line.lstrip().startswith("## ")),
           ("> ", lambda line: line.lstrip().startswith("> "))]


def pdf_markers(binary, sample, name, work, env):
    """The Markdown markers pdftotext finds in our PDF of the sample."""
    subprocess.run([binary, "export", "--pdf", sample, name], check=True, env=env, capture_output=True)
    text = subprocess.run(["pdftotext", os.path.join(work, name + ".pdf"), "-"], check=True, capture_output=True,
                          text=True).stdout
    return [m for m, found in MARKERS if any(found(line) for line in text.splitlines())]


def main():
    binary, samples = sys.argv[1], sys.argv[2:]
    failed = False
    with tempfile.TemporaryDirectory() as work:
        env = dict(os.environ, TOLVANE_PATHS_DOCUMENTS_DIR=work, QT_QPA_PLATFORM="offscreen")
        for sample in samples:
            name = os.path.splitext(os.path.basename(sample))[0]
            subprocess.run([binary, "export", "--docx", sample, name], check=True, env=env, capture_output=True)
            ours = structure(os.path.join(work, name + ".docx"))
            theirs_path = os.path.join(work, name + ".pandoc.docx")
            subprocess.run(["pandoc", "-f", "gfm+hard_line_breaks", "-t", "docx", sample, "-o", theirs_path], check=True)
            theirs = structure(theirs_path)
            kinds = {}
            for b in ours:
                kinds[b[0].split(" ")[0]] = kinds.get(b[0].split(" ")[0], 0) + 1
            summary = ", ".join("%s %d" % kv for kv in sorted(kinds.items()))
            markers = pdf_markers(binary, sample, name, work, env)
            if markers:
                failed = True
                print("%-20s PDF shows Markdown markers: %s" % (name, " ".join(markers)))
            if ours == theirs:
                print("%-20s equal     (%d blocks: %s)" % (name, len(ours), summary))
                continue
            failed = True
            print("%-20s DIFFERENT (ours %d blocks, pandoc %d)" % (name, len(ours), len(theirs)))
            shown = 0
            for i in range(max(len(ours), len(theirs))):
                a = ours[i] if i < len(ours) else None
                b = theirs[i] if i < len(theirs) else None
                if a != b and shown < 3:
                    print("   block %d\n     ours:   %s\n     pandoc: %s" % (i, a, b))
                    shown += 1
    sys.exit(1 if failed else 0)


main()
