#!/usr/bin/env bash
# The responses of a questionnaire of SUBMISSIONS (default 100,000) submissions × QUESTIONS
# (default 20) questions written as CSV and as XLSX by the app's writers (bench_spreadsheet,
# release build), against openpyxl in write-only mode writing the same rows (read from the
# app's CSV; the reading's share is measured apart and taken off). Each figure is the best of
# RUNS runs (default 3) by time.
set -euo pipefail
cd "$(dirname "$0")/../.."
runs=${RUNS:-3}
submissions=${SUBMISSIONS:-100000}
questions=${QUESTIONS:-20}
. bench/smoke.sh
if smoke; then
  runs=1 submissions=200 questions=4
else
  tools/ensure-deps --bench
  dpkg-query -W -f='${Status}' python3-openpyxl 2>/dev/null | grep -q "install ok installed" || {
    sudo=""; [[ $(id -u) -ne 0 ]] && sudo="sudo"
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends python3-openpyxl >/dev/null
  }
fi

bench_build "${BUILD:-build/bench}" -DCMAKE_BUILD_TYPE=Release -DTOLVANE_TESTS=OFF -DTOLVANE_BENCH=ON -- bench_spreadsheet

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# best RUNS CMD...: the output line of the run with the least first field.
best() {
  local n=$1; shift
  for ((i = 0; i < n; i++)); do "$@"; done | sort -n -k1,1 | head -1
}
csv=$(best "$runs" "$build/bench/spreadsheet/bench_spreadsheet" csv "$work/r.csv" "$submissions" "$questions")
xlsx=$(best "$runs" "$build/bench/spreadsheet/bench_spreadsheet" xlsx "$work/r.xlsx" "$submissions" "$questions")
py=$(best "$runs" /usr/bin/python3 bench/spreadsheet/openpyxl_write.py "$work/r.csv" "$work/py.xlsx")

f() { echo "$1" | cut -d' ' -f"$2"; }
mb() { awk -v k="$1" 'BEGIN{ printf "%.0f", k / 1024 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN{ if (b <= 0) b = 0.001; printf "%.1f", a / b }'; }

echo "$(f "$csv" 5) rows x $(f "$csv" 6) columns ($submissions submissions x $questions questions); best of $runs;" \
  "load average $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
echo "Record in memory before the export: $(mb "$(f "$xlsx" 3)") MB resident (built in $(f "$xlsx" 4) s; one copy of it, as the Responses tab makes: $(f "$xlsx" 7) s)"
printf "%-40s %8s %10s %10s %8s\n" "writer" "s" "peak MB" "added MB" "file MB"
printf "%-40s %8s %10s %10s %8s\n" "tolvane CSV" "$(f "$csv" 1)" "$(mb "$(f "$csv" 2)")" \
  "$(mb $(($(f "$csv" 2) - $(f "$csv" 3))))" "$(mb $(($(stat -c %s "$work/r.csv") / 1024)))"
printf "%-40s %8s %10s %10s %8s\n" "tolvane XLSX (libxlsxwriter)" "$(f "$xlsx" 1)" "$(mb "$(f "$xlsx" 2)")" \
  "$(mb $(($(f "$xlsx" 2) - $(f "$xlsx" 3))))" "$(mb $(($(stat -c %s "$work/r.xlsx") / 1024)))"
printf "%-40s %8s %10s %10s %8s\n" "openpyxl write-only (same rows)" "$(f "$py" 1)" "$(mb "$(f "$py" 3)")" "-" \
  "$(mb $(($(stat -c %s "$work/py.xlsx") / 1024)))"
echo "openpyxl / tolvane: XLSX $(ratio "$(f "$py" 1)" "$(f "$xlsx" 1)")x, CSV $(ratio "$(f "$py" 1)" "$(f "$csv" 1)")x" \
  "(the CSV reading openpyxl was fed by, $(f "$py" 2) s, is not counted)"
