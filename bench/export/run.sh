#!/usr/bin/env bash
# Compares the document writers with established ones on the same 300-page text:
#   PDF:  `tolvane export --pdf`  vs LibreOffice (headless) converting the same DOCX to PDF;
#   DOCX: `tolvane export --docx` vs python-docx writing the same paragraphs, and vs pandoc
#         reading the text as Markdown (gfm+hard_line_breaks);
# then the structure of our DOCX against pandoc's on the sample documents (compare_pandoc.py),
# both writers on a text of the same size full of tables, and the window showing either text
# (bench_window: the longest the window could not react).
# Each figure is the best of RUNS runs (default 3): wall time and peak memory (max RSS) of the
# whole process, start-up included. Installs LibreOffice Writer when it is missing.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
runs=${RUNS:-3}
size=${BENCH_SIZE:-600000}
min_time=1
. bench/smoke.sh
if smoke; then
  runs=1 size=20000 min_time=0.01
else
  tools/ensure-deps --bench
  extra=()
  command -v soffice >/dev/null || extra+=(libreoffice-writer-nogui)
  dpkg-query -W -f='${Status}' python3-docx 2>/dev/null | grep -q "install ok installed" || extra+=(python3-docx)
  if ((${#extra[@]})); then
    sudo=""; [[ $(id -u) -ne 0 ]] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${extra[@]}" >/dev/null
  fi
fi

bench_build build/bench -DCMAKE_BUILD_TYPE=Release -DTOLVANE_TESTS=OFF -DTOLVANE_BENCH=ON -- tolvane bench_export bench_window

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/docs" "$work/lo" "$work/py"
/usr/bin/python3 bench/export/make_text.py "$work/text.txt" "$size"
/usr/bin/python3 bench/export/make_text.py "$work/tables.txt" "$size" tables
export TOLVANE_PATHS_DOCUMENTS_DIR="$work/docs"

# best_of CMD...: "wall_seconds cpu_seconds max_rss_kb" of the run with the least wall time of
# $runs runs, to the millisecond (see best_of.py).
best_of() { /usr/bin/python3 bench/export/best_of.py "$runs" "$@"; }
wall() { echo "$1" | cut -d' ' -f1; }
cpu() { echo "$1" | cut -d' ' -f2; }
rss() { echo "$1" | cut -d' ' -f3; }

pdf=$(best_of "$build/src/app/tolvane" export --pdf "$work/text.txt" bench)
docx=$(best_of "$build/src/app/tolvane" export --docx "$work/text.txt" bench)
pages=$(pdfinfo "$work/docs/bench.pdf" | awk '/^Pages:/{print $2}')
tables_pdf=$(best_of "$build/src/app/tolvane" export --pdf "$work/tables.txt" tables)
tables_docx=$(best_of "$build/src/app/tolvane" export --docx "$work/tables.txt" tables)

# LibreOffice: one warm-up conversion creates its profile, then the timed runs. (A smoke run
# on a machine without it stands the PDF in for LibreOffice's.)
if command -v soffice >/dev/null; then
  lo_profile="file://$work/lo-profile"
  soffice -env:UserInstallation="$lo_profile" --headless --convert-to pdf --outdir "$work/lo" "$work/docs/bench.docx" >/dev/null 2>&1
  lo=$(best_of soffice -env:UserInstallation="$lo_profile" --headless --convert-to pdf --outdir "$work/lo" "$work/docs/bench.docx")
else
  smoke || { echo "run.sh: LibreOffice is missing" >&2; exit 1; }
  cp "$work/docs/bench.pdf" "$work/lo/bench.pdf"
  lo=$pdf
fi
lo_pages=$(pdfinfo "$work/lo/bench.pdf" | awk '/^Pages:/{print $2}')
py=$(best_of /usr/bin/python3 bench/export/python_docx_write.py "$work/text.txt" "$work/py/bench.docx")
# pandoc (a smoke run on a machine without it stands our DOCX in for pandoc's).
if command -v pandoc >/dev/null; then
  pd=$(best_of pandoc -f gfm+hard_line_breaks -t docx "$work/text.txt" -o "$work/py/pandoc.docx")
else
  smoke || { echo "run.sh: pandoc is missing" >&2; exit 1; }
  cp "$work/docs/bench.docx" "$work/py/pandoc.docx"
  pd=$docx
fi

ratio() { awk -v a="$1" -v b="$2" 'BEGIN{ if (b <= 0) b = 0.001; printf "%.1f", a / b }'; }
mb() { awk -v k="$1" 'BEGIN{ printf "%.0f", k / 1024 }'; }
row() { printf "%-36s %7s %7s %6s  %s\n" "$1" "$(wall "$2")" "$(cpu "$2")" "$(mb "$(rss "$2")")" "$3"; }

echo "Text: $(stat -c %s "$work/text.txt") bytes, $(wc -l <"$work/text.txt") lines; best of $runs runs;" \
  "load average $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
printf "%-36s %7s %7s %6s  %s\n" "writer" "wall s" "CPU s" "MB" "output"
row "tolvane export --pdf" "$pdf" "$pages pages, $(stat -c %s "$work/docs/bench.pdf") bytes"
row "LibreOffice headless DOCX -> PDF" "$lo" "$lo_pages pages, $(stat -c %s "$work/lo/bench.pdf") bytes"
row "tolvane export --docx" "$docx" "$(stat -c %s "$work/docs/bench.docx") bytes"
row "python-docx (same paragraphs)" "$py" "$(stat -c %s "$work/py/bench.docx") bytes"
row "pandoc gfm -> docx" "$pd" "$(stat -c %s "$work/py/pandoc.docx") bytes"
echo "The text of $(stat -c %s "$work/tables.txt") bytes with a table in each section ($(grep -c '^|' "$work/tables.txt") table lines):"
row "tolvane export --pdf" "$tables_pdf" "$(pdfinfo "$work/docs/tables.pdf" | awk '/^Pages:/{print $2}') pages"
row "tolvane export --docx" "$tables_docx" "$(stat -c %s "$work/docs/tables.docx") bytes"
echo "PDF speed-up over LibreOffice:  wall $(ratio "$(wall "$lo")" "$(wall "$pdf")")x, CPU $(ratio "$(cpu "$lo")" "$(cpu "$pdf")")x"
echo "DOCX speed-up over python-docx: wall $(ratio "$(wall "$py")" "$(wall "$docx")")x, CPU $(ratio "$(cpu "$py")" "$(cpu "$docx")")x"
echo "DOCX speed-up over pandoc:      wall $(ratio "$(wall "$pd")" "$(wall "$docx")")x, CPU $(ratio "$(cpu "$pd")" "$(cpu "$docx")")x"
echo
echo "Structure against pandoc (headings, list items and depth, table cells, code lines, lines, bold, italic):"
if command -v pandoc >/dev/null; then
  /usr/bin/python3 bench/export/compare_pandoc.py "$build/src/app/tolvane" bench/export/samples/*.md || true
fi
echo
echo "In-process, start-up and imports left out (Google Benchmark; python-docx best of $runs):"
echo "python-docx reading the text and saving the document: $(/usr/bin/python3 bench/export/python_docx_inprocess.py "$work/text.txt" "$work/py/again.docx" "$runs") s"
BENCH_TEXT="$work/text.txt" "$build/bench/export/bench_export" --benchmark_min_time="$min_time" 2>&1 | grep -v XDG_RUNTIME_DIR
echo
echo "The window showing each text (offscreen; ui_block_ms: the longest it could not react):"
for text in text tables; do
  BENCH_TEXT="$work/$text.txt" "$build/bench/export/bench_window" --benchmark_min_time="$min_time" 2>&1 |
    sed -n "s|^BM_showDocument/manual_time|$text|p"
done
