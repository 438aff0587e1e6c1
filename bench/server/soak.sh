#!/usr/bin/env bash
# The server under a long mixed load, then across kills:
#   1. DURATION seconds (default 300) of mixed reads and writes on 64 connections against a
#      table of 20,000 expenses: no 5xx reply, and every acknowledged write reads back.
#   2. The same load for 40 s while the server is killed (SIGKILL) twice and started again
#      on the same data: every write acknowledged before or after a kill reads back.
# Usage: bench/server/soak.sh [DURATION] [CONNECTIONS]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
duration="${1:-300}"
conns="${2:-64}"
expenses=20000
killed=40 # seconds of the load across the kills
cd "$root"
. bench/smoke.sh
if smoke; then duration=3 conns=4 expenses=500 killed=8; else "$root/tools/ensure-deps" --bench; fi
bench_build "$root/build/bench" -DCMAKE_BUILD_TYPE=Release -DTOLVANE_TESTS=OFF -DTOLVANE_BENCH=ON -- tolvane-server server_soak
server="$build/src/server/tolvane-server"
soak="$build/bench/server_soak"

work="$(mktemp -d)"
pid=""
cleanup() { [[ -n "$pid" ]] && kill "$pid" 2>/dev/null; wait 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

token="$("$server" init "$work/data")"
/usr/bin/python3 - "$work/expenses.json" "$expenses" <<'PY'
import json, sys
rows = [{"id": str(i), "name": f"expense {i}", "amount": f"{i % 997}.25", "userName": f"user{i % 200}",
         "userId": str(i % 50), "date": f"2026-03-{1 + i % 28:02d} 10:00:00.000"} for i in range(1, int(sys.argv[2]) + 1)]
json.dump(rows, open(sys.argv[1], "w"))
PY
"$server" import "$work/data" expenses "$work/expenses.json" >/dev/null
port=$(/usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
url="http://127.0.0.1:$port"

start_server() {
  TOLVANE_API_TOKEN="$token" "$server" serve --data "$work/data" --port "$port" --sender soak@example.org \
    >>"$work/server.log" 2>&1 &
  pid=$!
  for _ in $(seq 1 100); do curl -s -o /dev/null "$url/" && return 0; sleep 0.1; done
  echo "the server did not start" >&2; exit 1
}

status=0
echo "== $duration s of mixed load on $conns connections (load before: $(cut -d' ' -f1-3 /proc/loadavg))"
start_server
"$soak" load "$url" "$token" "$duration" "$conns" "$work/acked1" || status=1
"$soak" verify "$url" "$token" "$work/acked1" || status=1
kill -9 "$pid"; wait "$pid" 2>/dev/null || true

first=$((killed / 4)) second=$((killed * 35 / 100))
echo "== $killed s of the same load, the server killed with SIGKILL at $first s and $((first + 1 + second)) s and started again"
start_server
"$soak" load "$url" "$token" "$killed" "$conns" "$work/acked2" >"$work/load2.txt" 2>&1 &
loader=$!
sleep "$first"; kill -9 "$pid"; wait "$pid" 2>/dev/null || true; sleep 1; start_server
sleep "$second"; kill -9 "$pid"; wait "$pid" 2>/dev/null || true; sleep 1; start_server
wait "$loader" || true # refused connections while the server was down are expected here
cat "$work/load2.txt"
grep -q " 0 5xx" "$work/load2.txt" || status=1
"$soak" verify "$url" "$token" "$work/acked1" || status=1
"$soak" verify "$url" "$token" "$work/acked2" || status=1
if grep -q "tolvane-server:" "$work/server.log"; then echo "server errors:"; grep "tolvane-server:" "$work/server.log" | sort | uniq -c | head; fi
exit $status
