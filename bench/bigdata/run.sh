#!/bin/sh
# Big data on screen: builds bench_bigdata in release (build/release) and runs it for a
# questionnaire of 10,000 submissions x 20 questions and the income list over 1,000,000
# transactions; `run.sh 100000` runs the questionnaire with 100,000 submissions instead.
# Each line gives a step's time and the longest UI-thread block during it (targets: under
# 300 ms and 50 ms). Extra arguments after the first go to the program (see its header).
set -e
cd "$(dirname "$0")/../.."
submissions=${1:-10000}
[ $# -gt 0 ] && shift
if [ "${BENCH_SMOKE:-}" = 1 ]; then
  # ./test: once, tiny, on its own build (see bench/smoke.sh).
  exec "$BENCH_BUILD/bench/bench_bigdata" --submissions 40 --questions 3 --transactions 300 "$@"
fi
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVANE_BENCH=ON -DTOLVANE_TESTS=ON >/dev/null
cmake --build build/release -j2 --target bench_bigdata tolvane-server
exec build/release/bench/bench_bigdata --submissions "$submissions" "$@"
