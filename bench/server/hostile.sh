#!/usr/bin/env bash
# Peak memory of tolvane-server under hostile load (half-sent requests, large nested bodies
# without a credential, listings with random filter sets), with an ordinary client's latency
# meanwhile: see hostile.py. Loopback only; every scenario stops by itself.
# Usage: bench/server/hostile.sh [SECONDS]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
seconds="${1:-30}"
cd "$root"
. bench/smoke.sh
if smoke; then seconds=3; else "$root/tools/ensure-deps"; fi
bench_build "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DTOLVANE_TESTS=OFF -- tolvane-server
work="$here/work-hostile"
smoke && work="$(mktemp -d)"
rm -rf "$work"
python3 "$here/hostile.py" "$build/src/server/tolvane-server" "$work" "$seconds"
rm -rf "$work"
