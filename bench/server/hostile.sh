#!/usr/bin/env bash
# Peak memory of tolvane-server under hostile load (half-sent requests, large nested bodies
# without a credential, listings with random filter sets), with an ordinary client's latency
# meanwhile: see hostile.py. Loopback only; every scenario stops by itself.
# Usage: bench/server/hostile.sh [SECONDS]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
"$root/tools/ensure-deps"
build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOLVANE_TESTS=OFF >/dev/null
cmake --build "$build" --target tolvane-server >/dev/null
work="$here/work-hostile"
rm -rf "$work"
python3 "$here/hostile.py" "$build/src/server/tolvane-server" "$work" "${1:-30}"
rm -rf "$work"
