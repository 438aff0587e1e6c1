#!/usr/bin/env bash
# The questionnaire page of a share link and the answers sent through it, on a Release
# build of tolvane-server:
#  1. the form page (GET /q/CODE) under 64 connections for 30 s, against nginx serving the
#     same bytes as a file, in the same run;
#  2. 64 clients sending distinct answers to one questionnaire for 30 s: answers per second,
#     p99, and a check that every acknowledged answer is stored exactly once;
#  3. the time of the 10th answer against the 10,000th, on SQLite and on PostgreSQL.
# Usage: bench/webform/run.sh [DURATION] [CONNECTIONS] [ANSWERS]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
duration="${1:-30s}"
conns="${2:-64}"
answers="${3:-10000}"
cd "$root"
. bench/smoke.sh
if smoke; then
  duration=1s conns=4 answers=20
else
  "$root/tools/ensure-deps" --bench
  for p in nginx-light wrk; do
    command -v "${p%-light}" >/dev/null || {
      sudo=""; [[ $(id -u) -ne 0 ]] && sudo="sudo"
      $sudo apt-get install -y -qq "$p" >/dev/null
    }
  done
fi
bench_build "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DTOLVANE_TESTS=OFF -- tolvane-server
server="$build/src/server/tolvane-server"

work="$(mktemp -d)"
pids=()
cleanup() {
  # A server is started inside "$(serve ...)", a subshell: its pid comes back through a file.
  for f in "$work"/*.pid; do [[ -e "$f" ]] && pids+=("$(cat "$f")"); done
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do # a server ends before its data goes
    for _ in $(seq 1 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
  done
  wait 2>/dev/null || true
  "$root/tests/support/postgres.sh" stop "$work/pg" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

token="$("$server" init "$work/data")"
serve() { # name dir [options...]: starts a server, prints its URL
  local name="$1" dir="$2"
  shift 2
  TOLVANE_API_TOKEN="$token" "$server" serve --data "$dir" --port 0 --access-log off --web-answers-per-hour 0 "$@" \
    >"$work/$name.log" 2>&1 &
  echo $! >"$work/$name.pid"
  local url=""
  for _ in $(seq 1 300); do
    url="$(sed -n 's/^listening on //p' "$work/$name.log" | head -n1)"
    [[ -n "$url" ]] && break
    sleep 0.1
  done
  [[ -n "$url" ]] || { echo "$name did not start: $(cat "$work/$name.log")" >&2; exit 1; }
  echo "$url"
}
# A questionnaire of the three kinds of question, and a link to it; prints the link's code.
questionnaire() { # url id
  local questions='[{"id":"q1","question":"Do you drink tap water?","type":"option","options":["Yes","No"]},{"id":"q2","question":"Where does your water come from?","type":"checkbox","options":["Well","River","Tap","Rain"]},{"id":"q3","question":"Anything else?","type":"openEnded","options":[]}]'
  python3 - "$1" "$token" "$2" "$questions" <<'PY'
import json, sys, urllib.request
base, token, qid, questions = sys.argv[1:]
def call(path, body):
    r = urllib.request.Request(base + "/database.php?path=" + path, json.dumps(body).encode(),
                               {"Authorization": "Bearer " + token})
    return json.load(urllib.request.urlopen(r))
call("questionnaires/post/", {"id": qid, "name": "Water survey", "gpsEnabled": "false", "questions": questions})
print(call("questionnaires/share/" + qid, {})["code"])
PY
}
run() { # name url script-or-empty
  echo "== $1"
  local args=(-t2 -c"$conns" -d"$duration" --latency)
  [[ -n "$3" ]] && args+=(-s "$3")
  wrk "${args[@]}" "$2" | tee "$work/$1.txt" | grep -E 'Requests/sec|Non-2xx|Socket errors|^ +(50|99)%|acknowledged'
}

url="$(serve sqlite "$work/data")"
code="$(questionnaire "$url" 1000001)"

# 1. The form page, and nginx serving the same bytes.
curl -s -o "$work/page.html" "$url/q/$code"
echo "form page: $(wc -c <"$work/page.html") bytes, script $(curl -s "$url/q/form.js" | wc -c) bytes (cached a day)," \
  "gzip $(gzip -9 <"$work/page.html" | wc -c) bytes"
if ! smoke || command -v nginx >/dev/null; then
  nport="$(free_port)"
  mkdir -p "$work/www/q" "$work/nginx"
  cp "$work/page.html" "$work/www/q/$code"
  chmod -R o+rX "$work" # nginx's workers run as another user
  cat >"$work/nginx/nginx.conf" <<NGINX
worker_processes 2;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  default_type text/html;
  client_body_temp_path $work/nginx; proxy_temp_path $work/nginx; fastcgi_temp_path $work/nginx;
  uwsgi_temp_path $work/nginx; scgi_temp_path $work/nginx;
  server { listen 127.0.0.1:$nport; root $work/www; }
}
NGINX
  nginx -c "$work/nginx/nginx.conf" -g 'daemon off;' &
  pids+=($!)
  sleep 0.5
fi
echo "load before: $(uptime)"
run form-page "$url/q/$code" ""
[[ -n "${nport:-}" ]] && run nginx-file "http://127.0.0.1:$nport/q/$code" ""

# 2. Distinct answers from many clients: each thread numbers its own submission ids.
cat >"$work/answers.lua" <<LUA
-- Each thread numbers its own submission ids and writes down the ones acknowledged (the
-- reply names the submission it stored).
local threads = {}
local made = 0
setup = function(thread)
  made = made + 1
  thread:set("tid", made)
  table.insert(threads, thread)
end
counter, acks = 0, 0
request = function()
  if not out then out = io.open("$work/acked-" .. tid .. ".txt", "w") end
  counter = counter + 1
  local sid = string.format("%08x-0000-4000-8000-%012x", tid, counter)
  local body = "sid=" .. sid .. "&q.q1=Yes&q.q2=Well&q.q2=Tap&q.q3=Clean+water+every+day&js=1"
  return wrk.format("POST", "/q/$code", {["Content-Type"] = "application/x-www-form-urlencoded"}, body)
end
response = function(status, headers, body)
  if status == 200 then
    acks = acks + 1
    out:write(body:match('"submissionId":"([^"]+)"'), "\n")
    out:flush()
  end
end
done = function(summary, latency, requests)
  local total = 0
  for _, t in ipairs(threads) do total = total + t:get("acks") end
  io.write(string.format("acknowledged %d\n", total))
end
LUA
run answers "$url" "$work/answers.lua"
cat "$work"/acked-*.txt >"$work/acked.txt"
python3 "$here/count_stored.py" "$url" "$token" 1000001 "$work/acked.txt"

# 3. The 10th answer against the 10,000th, on SQLite and on PostgreSQL.
echo "== answers over time, SQLite"
python3 "$here/answers_over_time.py" "$url" "$(questionnaire "$url" 1000002)" "$answers"
if command -v pg_ctlcluster >/dev/null || ls /usr/lib/postgresql/*/bin/pg_ctl >/dev/null 2>&1; then
  TOLVANE_PG_SETTINGS="-c synchronous_commit=off -c shared_buffers=256MB" "$root/tests/support/postgres.sh" start "$work/pg" >/dev/null
  base_url="$(cat "$work/pg/url")"
  db_url="${base_url/\/postgres\?//tolvane?}"
  psql -q "$base_url" -c "CREATE DATABASE tolvane" >/dev/null
  "$server" init "$work/pg-data" >/dev/null
  pg_url="$(serve postgres "$work/pg-data" --database "$db_url")"
  echo "== answers over time, PostgreSQL"
  python3 "$here/answers_over_time.py" "$pg_url" "$(questionnaire "$pg_url" 1000003)" "$answers"
fi
echo "load after: $(uptime)"
