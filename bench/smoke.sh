# Sourced by the benchmark scripts. ./test runs each of them with BENCH_SMOKE=1: once, at a
# tiny size, on the test build in BENCH_BUILD as it stands (nothing is built or installed),
# leaving out the other programs a script compares with when the test machine lacks them.
# A smoke run checks that the benchmark still builds and runs; its figures mean nothing.

smoke() { [[ "${BENCH_SMOKE:-}" == 1 ]]; }

# bench_build DIR CMAKE_OPTION... -- TARGET...: configures DIR with the options and builds the
# targets, then sets `build` to DIR; in a smoke run only sets `build` to BENCH_BUILD.
bench_build() {
  local dir=$1 options=() targets=()
  shift
  while (($#)) && [[ "$1" != "--" ]]; do options+=("$1"); shift; done
  shift
  targets=("$@")
  if smoke; then
    build=${BENCH_BUILD:?BENCH_SMOKE needs BENCH_BUILD}
    return
  fi
  cmake -S . -B "$dir" -G Ninja "${options[@]}" >/dev/null
  cmake --build "$dir" -j2 --target "${targets[@]}" >/dev/null
  build=$dir
}
