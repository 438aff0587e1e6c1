#!/usr/bin/env bash
# Runs every fuzz target (libFuzzer, clang 16, ASan + UBSan) for a set time each, starting from
# the saved corpus in tests/fuzz/corpus; new inputs that add coverage are merged back into it,
# so that the test suite replays them from then on. A crash, hang or sanitizer report stops
# the target and leaves the input in build/fuzz/findings/TARGET.
# Usage: bench/fuzz/run.sh [SECONDS_PER_TARGET] [TARGET...]
#        bench/fuzz/run.sh --minimise [TARGET...]
# --minimise fuzzes nothing: it rewrites each saved corpus as the fewest inputs that cover what
# the whole corpus covers (libFuzzer's -merge=1 into an empty folder).
# FUZZ_RUNS=N stops a target after N executions instead (the time still caps it). The store
# target writes its file in TMPDIR, which is put in /dev/shm when it exists: on a disk, the
# store's flush to disk limits it to a few hundred executions a second.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$PWD
minimise=0
if [[ "${1:-}" == "--minimise" ]]; then
  minimise=1
  shift
else
  seconds="${1:-600}"
  shift || true
fi

tools/ensure-deps
need=()
for p in clang-16 libclang-rt-16-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if ((${#need[@]})); then
  sudo=""; [[ $(id -u) -ne 0 ]] && sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi

build=build/fuzz
# A build folder made by another compiler is started afresh.
if [[ -f "$build/CMakeCache.txt" ]] && ! grep -q '^CMAKE_CXX_COMPILER:.*clang++-16' "$build/CMakeCache.txt"; then
  rm -rf "$build"
fi
CC=clang-16 CXX=clang++-16 cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DTOLVANE_FUZZ=ON -DTOLVANE_TESTS=OFF >/dev/null
targets=("$@")
if ((${#targets[@]} == 0)); then
  mapfile -t targets < <(sed -n 's/^tolvane_fuzz(\([a-z_]*\).*/\1/p' tests/fuzz/CMakeLists.txt)
fi
cmake --build "$build" -j2 --target "${targets[@]}" >/dev/null

tmp="${TMPDIR:-/tmp}"
[[ -d /dev/shm && -w /dev/shm ]] && tmp=/dev/shm
status=0
for t in "${targets[@]}"; do
  if ((minimise)); then
    corpus="tests/fuzz/corpus/$t"
    fresh="$build/minimised/$t"
    rm -rf "$fresh"
    mkdir -p "$fresh"
    before=$(ls "$corpus" | wc -l)
    TMPDIR="$tmp" "$build/tests/fuzz/$t" -merge=1 -timeout=10 -rss_limit_mb=2048 "$fresh" "$corpus" >"$build/$t.merge.log" 2>&1
    rm -rf "$corpus"
    mv "$fresh" "$corpus"
    echo "== $t: $before inputs, $(ls "$corpus" | wc -l) kept"
    continue
  fi
  work="$build/work/$t"
  findings="$build/findings/$t"
  rm -rf "$work"
  mkdir -p "$work" "$findings" "tests/fuzz/corpus/$t"
  echo "== $t: $seconds s (load average $(cut -d' ' -f1 /proc/loadavg))"
  set +e
  TMPDIR="$tmp" "$build/tests/fuzz/$t" ${FUZZ_RUNS:+-runs="$FUZZ_RUNS"} -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$findings/" "$work" "tests/fuzz/corpus/$t" >"$build/$t.log" 2>&1
  rc=$?
  set -e
  grep -a -E "^stat::number_of_executed_units|^stat::peak_rss_mb|^Done " "$build/$t.log" || true
  if ((rc != 0)); then
    status=1
    echo "FINDING in $t (exit $rc): see $build/$t.log and $findings/"
    grep -a -m5 -E "ERROR|exception escaped|status [0-9]+:|not JSON" "$build/$t.log" || true
  fi
  # Keep the inputs that add coverage, as few as cover it.
  "$build/tests/fuzz/$t" -merge=1 "tests/fuzz/corpus/$t" "$work" >/dev/null 2>&1 || true
  echo "corpus: $(ls "tests/fuzz/corpus/$t" | wc -l) inputs"
done
exit $status
