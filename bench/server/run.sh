#!/usr/bin/env bash
# Throughput and latency of tolvane-server against json-server on the same data, in the
# same run: wrk for 30 s at 64 connections, a `get` filtered by `email` and a `post`, on a
# users table of 100,000 records. Installs wrk (Debian) and json-server (npm) on first use.
# Usage: bench/server/run.sh [DURATION] [CONNECTIONS]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
duration="${1:-30s}"
conns="${2:-64}"
records=100000
cd "$root"
. bench/smoke.sh
# A smoke run leaves json-server out (it comes from npm, which a test machine may not reach).
if smoke; then
  duration=1s conns=4 records=20 # each imported password is hashed with Argon2id
else
  if ! command -v wrk >/dev/null; then
    sudo=""; [[ $(id -u) -ne 0 ]] && sudo="sudo"
    $sudo apt-get update -qq && $sudo apt-get install -y -qq wrk >/dev/null
  fi
  if [[ ! -x "$here/node_modules/.bin/json-server" ]]; then
    (cd "$here" && npm install --no-audit --no-fund --silent json-server@0.17.4 >/dev/null)
  fi
  "$root/tools/ensure-deps"
fi
bench_build "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DTOLVANE_TESTS=OFF -- tolvane-server
server="$build/src/server/tolvane-server"

work="$here/work"
smoke && work="$(mktemp -d)"
rm -rf "$work"
mkdir -p "$work"
python3 "$here/make_users.py" "$records" "$work/users.json" "$work/db.json"

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; }
trap cleanup EXIT

# tolvane-server, loaded through its import command.
token="$("$server" init "$work/data")"
"$server" import "$work/data" users "$work/users.json" >/dev/null
TOLVANE_API_TOKEN="$token" "$server" serve --data "$work/data" --port 0 --sender bench@example.org >"$work/server.log" 2>&1 &
pids+=($!)
peer() { ! smoke; }
# json-server 0.17 (lowdb: the whole file in memory, written back after each change).
jport=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
if peer; then
  "$here/node_modules/.bin/json-server" --host 127.0.0.1 --port "$jport" --quiet "$work/db.json" >"$work/json-server.log" 2>&1 &
  pids+=($!)
fi

for _ in $(seq 1 300); do
  turl="$(sed -n 's/^listening on //p' "$work/server.log" | head -n1)"
  [[ -n "$turl" ]] && { ! peer || curl -s -o /dev/null "http://127.0.0.1:$jport/users/100001"; } && break
  sleep 0.2
done
[[ -n "$turl" ]] || { echo "tolvane-server did not start" >&2; exit 1; }
jurl="http://127.0.0.1:$jport"

# Lua scripts: a random existing e-mail per request; fresh ids for posts, per wrk thread.
cat >"$work/get_tolvane.lua" <<LUA
wrk.headers["Authorization"] = "Bearer $token"
request = function()
  return wrk.format("GET", "/database.php?path=users/get/&email=user" .. math.random(1, $records) .. "%40example.org")
end
LUA
cat >"$work/get_json.lua" <<LUA
request = function()
  return wrk.format("GET", "/users?email=user" .. math.random(1, $records) .. "%40example.org")
end
LUA
post_lua() { # $1: path, $2: extra header lines
cat <<LUA
local counter = 0
made = 0
setup = function(thread) made = made + 1; thread:set("tid", made) end
request = function()
  counter = counter + 1
  local id = 10000000 + counter * 16 + tid
  local body = '{"id":"' .. id .. '","name":"bench user","email":"b' .. id .. '@example.org","mobile":"610000000","role":"user","status":"active","date":"2024-03-09 10:15:30.123","username":"benchuser","password":"5e884898da28047151d0e56f8dc6292773603d0d6aabbdd62a11ef721d1542d8","devices":"[]","api_key":""}'
  return wrk.format("POST", "$1", {["Content-Type"] = "$2"$3}, body)
end
LUA
}
post_lua "/database.php?path=users/post/" "text/plain; charset=utf-8" ", [\"Authorization\"] = \"Bearer $token\"" >"$work/post_tolvane.lua"
post_lua "/users" "application/json" "" >"$work/post_json.lua"

run() { # name url script
  echo "== $1"
  wrk -t2 -c"$conns" -d"$duration" --latency -s "$3" "$2" | tee "$work/$1.txt" | grep -E 'Requests/sec|Non-2xx|Socket errors|^ +(50|99)%|Latency '
}
# A quick check that both answer the filtered get with the one record.
curl -s -H "Authorization: Bearer $token" "$turl/database.php?path=users/get/&email=user77%40example.org" | head -c 80; echo
peer && { curl -s "$jurl/users?email=user77%40example.org" | tr -d ' \n' | head -c 80; echo; }

echo "load before: $(uptime)"
run tolvane-get "$turl" "$work/get_tolvane.lua"
peer && run json-server-get "$jurl" "$work/get_json.lua"
run tolvane-post "$turl" "$work/post_tolvane.lua"
peer && run json-server-post "$jurl" "$work/post_json.lua"
smoke && rm -rf "$work"
echo "load after: $(uptime)"
