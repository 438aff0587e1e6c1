#!/usr/bin/env bash
# A throw-away PostgreSQL server for the tests, from Debian's postgresql package: its data and
# its Unix socket in a new temporary folder, no TCP port, no durability (fsync off, unless
# TOLVANE_PG_SETTINGS says otherwise).
#
#   tests/support/postgres.sh start STATE   starts one; writes its connection URL to STATE/url
#   tests/support/postgres.sh stop STATE    stops it and removes its folder
#
# PostgreSQL refuses to run as root: as root it runs as the `postgres` user that the package
# creates. When it cannot start, the reason is printed on a line of its own and the exit
# status is 1.
set -uo pipefail
cmd="${1:-}"
state="${2:-}"
[[ -n "$cmd" && -n "$state" ]] || { echo "usage: $0 start|stop STATE_DIR" >&2; exit 2; }

fail() { echo "PostgreSQL could not start: $*"; exit 1; }

# No durability by default (tests); TOLVANE_PG_SETTINGS replaces these (the benchmarks keep fsync).
settings="${TOLVANE_PG_SETTINGS:--c fsync=off -c synchronous_commit=off -c full_page_writes=off}"

as_owner() {
  if [[ $(id -u) -eq 0 ]]; then runuser -u postgres -- "$@"; else "$@"; fi
}

stop() {
  [[ -f "$state/dir" ]] || return 0
  local dir bin
  dir="$(cat "$state/dir")"
  bin="$(cat "$state/bin" 2>/dev/null)"
  if [[ -n "$bin" && -d "$dir/data" ]]; then
    as_owner "$bin/pg_ctl" -D "$dir/data" -m immediate stop >/dev/null 2>&1 || true
  fi
  # Removing the databases' files takes seconds: it goes on after this script returns.
  [[ "$dir" == /tmp/tolvane-pg.* ]] && { setsid rm -rf "$dir" >/dev/null 2>&1 </dev/null & }
  rm -f "$state/dir" "$state/bin" "$state/url"
}

case "$cmd" in
  stop)
    stop
    exit 0
    ;;
  start) ;;
  *) echo "usage: $0 start|stop STATE_DIR" >&2; exit 2 ;;
esac

mkdir -p "$state" || fail "cannot create $state"
stop # one left by an earlier run that did not finish
bin="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n1)"
[[ -x "$bin/initdb" && -x "$bin/pg_ctl" ]] || fail "no initdb in /usr/lib/postgresql/*/bin (install the Debian package postgresql)"
if [[ $(id -u) -eq 0 ]] && ! id postgres >/dev/null 2>&1; then
  fail "running as root, and there is no postgres user to run it as"
fi

dir="$(mktemp -d /tmp/tolvane-pg.XXXXXX)" || fail "no temporary folder"
echo "$dir" >"$state/dir"
echo "$bin" >"$state/bin"
[[ $(id -u) -eq 0 ]] && chown postgres: "$dir"
log="$dir/server.log"

if ! as_owner "$bin/initdb" -D "$dir/data" -U tolvane -A trust -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1; then
  reason="$(tail -n 3 "$dir/initdb.log" | tr '\n' ' ')"
  stop
  fail "initdb failed: $reason"
fi
if ! as_owner "$bin/pg_ctl" -D "$dir/data" -l "$log" -w -t 60 \
    -o "-k $dir -c listen_addresses= -c max_connections=200 $settings" \
    start >/dev/null 2>&1; then
  reason="$(tail -n 3 "$log" 2>/dev/null | tr '\n' ' ')"
  stop
  fail "pg_ctl start failed: $reason"
fi
echo "postgresql://tolvane@/postgres?host=$dir" >"$state/url"
echo "PostgreSQL $("$bin/postgres" --version | awk '{print $3}') on $dir"
