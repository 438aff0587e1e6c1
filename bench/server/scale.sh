#!/usr/bin/env bash
# tolvane-server beyond one machine: the filtered get and the post (as in run.sh) on a users
# table of 100,000 records, in the same run against
#   sqlite  one process over DIR/records.db (the embedded default)
#   pg-1    one process over PostgreSQL
#   pg-2    two processes over the same PostgreSQL database, each loaded by its own wrk with
#           half the connections (throughput: the sum; p99: the worse of the two)
# PostgreSQL is Debian's, started for the run on a Unix socket (tests/support/postgres.sh) with
# fsync on and synchronous_commit off, which matches SQLite's WAL with synchronous=NORMAL
# (a crash may lose the last commits, never corrupt). The store is copied into it with
# `migrate`, whose time is printed too. Prints a table of requests/s and p99 latency.
# Usage: bench/server/scale.sh [DURATION] [CONNECTIONS] [RECORDS]   (as root or a user with sudo)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
duration="${1:-15s}"
conns="${2:-64}"
records="${3:-100000}"
cd "$root"
. bench/smoke.sh
if smoke; then duration=1s conns=4 records=300; else "$root/tools/ensure-deps" --bench; fi
bench_build "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DTOLVANE_TESTS=OFF -- tolvane-server
server="$build/src/server/tolvane-server"

work="$(mktemp -d /tmp/tolvane-scale.XXXXXX)"
chmod 755 "$work"
# The servers' process ids, in a file: `serve` runs inside a command substitution, whose
# variables do not reach this shell.
: >"$work/pids"
cleanup() {
  while read -r p; do kill "$p" 2>/dev/null || true; done <"$work/pids"
  while read -r p; do
    while kill -0 "$p" 2>/dev/null; do sleep 0.1; done
  done <"$work/pids"
  "$root/tests/support/postgres.sh" stop "$work/pg" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

python3 "$here/make_users.py" "$records" "$work/users.json" "$work/db.json"
# Without their passwords: importing hashes each one (Argon2id), which is not what is measured.
python3 -c 'import json, sys; u = json.load(open(sys.argv[1])); [r.pop("password") for r in u]; json.dump(u, open(sys.argv[1], "w"))' "$work/users.json"
TOLVANE_PG_SETTINGS="-c synchronous_commit=off -c shared_buffers=256MB" "$root/tests/support/postgres.sh" start "$work/pg"
base_url="$(cat "$work/pg/url")"
db_url="${base_url/\/postgres\?//tolvane?}"
psql -q "$base_url" -c "CREATE DATABASE tolvane" >/dev/null

token="$("$server" init "$work/sqlite")"
"$server" import "$work/sqlite" users "$work/users.json" >/dev/null
"$server" init "$work/pg-a" >/dev/null
"$server" init "$work/pg-b" >/dev/null
start=$(date +%s%N)
"$server" migrate --from "$work/sqlite" --to "$db_url" | sed 's/^/  /'
echo "migrate of $records users: $(( ($(date +%s%N) - start) / 1000000 )) ms"

serve() { # name dir [options...]: starts one and prints its URL
  local name="$1" dir="$2"
  shift 2
  TOLVANE_API_TOKEN="$token" "$server" serve --data "$dir" --port 0 --sender bench@example.org "$@" >"$work/$name.log" 2>&1 &
  echo "$!" >>"$work/pids"
  local url=""
  for _ in $(seq 1 300); do
    url="$(sed -n 's/^listening on //p' "$work/$name.log" | head -n1)"
    [[ -n "$url" ]] && break
    sleep 0.1
  done
  [[ -n "$url" ]] || { echo "$name did not start: $(cat "$work/$name.log")" >&2; exit 1; }
  echo "$url"
}
url_sqlite="$(serve sqlite "$work/sqlite")"
url_a="$(serve pg-a "$work/pg-a" --database "$db_url")"

cat >"$work/get.lua" <<LUA
wrk.headers["Authorization"] = "Bearer $token"
request = function()
  return wrk.format("GET", "/database.php?path=users/get/&email=user" .. math.random(1, $records) .. "%40example.org")
end
LUA
post_lua() { # $1: first id of this load
cat <<LUA
local counter = 0
made = 0
setup = function(thread) made = made + 1; thread:set("tid", made) end
request = function()
  counter = counter + 1
  local id = $1 + counter * 16 + tid
  local body = '{"id":"' .. id .. '","name":"bench user","email":"b' .. id .. '@example.org","mobile":"610000000","role":"user","status":"active","date":"2024-03-09 10:15:30.123","username":"benchuser","devices":"[]","api_key":""}'
  return wrk.format("POST", "/database.php?path=users/post/", {["Content-Type"] = "text/plain; charset=utf-8", ["Authorization"] = "Bearer $token"}, body)
end
LUA
}

# wrk's summary as "REQUESTS_PER_SECOND P99_MS NON_2XX".
summary() { # wrk output file
  awk '/Requests\/sec/ {rps=$2}
       /^ +99%/ {v=$2; if (v ~ /us$/) {sub(/us/,"",v); v=v/1000} else if (v ~ /ms$/) {sub(/ms/,"",v)} else if (v ~ /s$/) {sub(/s/,"",v); v=v*1000}; p99=v}
       /Non-2xx/ {bad=$NF}
       END {printf "%.0f %.1f %d\n", rps, p99, bad}' "$1"
}
run_one() { # label kind url first_id
  local script="$work/$2.lua"
  [[ "$2" == post ]] && { post_lua "$4" >"$work/post-$4.lua"; script="$work/post-$4.lua"; }
  wrk -t2 -c"$conns" -d"$duration" --latency -s "$script" "$3" >"$work/$1-$2.txt" 2>&1
  echo "$1 $2 $(summary "$work/$1-$2.txt")" >>"$work/table"
}
run_two() { # label kind url1 url2 first_id
  local s1="$work/$2.lua" s2="$work/$2.lua"
  if [[ "$2" == post ]]; then
    post_lua "$5" >"$work/post-$5.lua"; post_lua "$(($5 + 5000000))" >"$work/post-$(($5 + 5000000)).lua"
    s1="$work/post-$5.lua"; s2="$work/post-$(($5 + 5000000)).lua"
  fi
  wrk -t1 -c$((conns / 2)) -d"$duration" --latency -s "$s1" "$3" >"$work/$1-$2-1.txt" 2>&1 &
  local w1=$!
  wrk -t1 -c$((conns / 2)) -d"$duration" --latency -s "$s2" "$4" >"$work/$1-$2-2.txt" 2>&1
  wait "$w1"
  read -r r1 p1 b1 < <(summary "$work/$1-$2-1.txt")
  read -r r2 p2 b2 < <(summary "$work/$1-$2-2.txt")
  echo "$1 $2 $((r1 + r2)) $(awk -v a="$p1" -v b="$p2" 'BEGIN {print (a > b ? a : b)}') $((b1 + b2))" >>"$work/table"
}

curl -s -H "Authorization: Bearer $token" "$url_a/database.php?path=users/get/&email=user77%40example.org" | head -c 80; echo
echo "$duration per load, $conns connections, $(nproc) cores; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
: >"$work/table"
run_one sqlite get "$url_sqlite"
run_one sqlite post "$url_sqlite" 10000000
run_one pg-1 get "$url_a"
run_one pg-1 post "$url_a" 20000000
url_b="$(serve pg-b "$work/pg-b" --database "$db_url")"
run_two pg-2 get "$url_a" "$url_b"
run_two pg-2 post "$url_a" "$url_b" 30000000
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
printf '%-8s %-5s %12s %9s %8s\n' store op "requests/s" "p99 ms" "non-2xx"
while read -r store op rps p99 bad; do printf '%-8s %-5s %12s %9s %8s\n' "$store" "$op" "$rps" "$p99" "$bad"; done <"$work/table"
