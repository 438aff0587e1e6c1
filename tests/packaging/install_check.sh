#!/usr/bin/env bash
# Installs, upgrades, removes and purges the Debian packages for real on this machine and
# checks each step. Run it by hand, as root, on a machine without Tolvane installed (it
# refuses otherwise); ./test never runs it. systemd need not run: the service is started the
# way its unit would start it (the unit's ExecStart with the settings file's values, as the
# user tolvane, umask 0077).
#
#   tests/packaging/install_check.sh OLD_DIR NEW_DIR
#
# OLD_DIR and NEW_DIR each hold a tolvane_*.deb and a tolvane-server_*.deb, NEW_DIR's of a
# higher version, e.g.
#   tools/package --version 0.0.9 && mv build/packages /tmp/old && tools/package
#   tests/packaging/install_check.sh /tmp/old build/packages
# At the end the packages are purged and the user tolvane and /var/lib/tolvane removed.
set -euo pipefail

if [[ $# -ne 2 ]]; then
  echo "usage: $0 OLD_DIR NEW_DIR" >&2
  exit 2
fi
[[ $(id -u) -eq 0 ]] || { echo "$0 installs packages: run it as root" >&2; exit 2; }
old_dir="$(cd "$1" && pwd)" new_dir="$(cd "$2" && pwd)"
for dir in "$old_dir" "$new_dir"; do
  for name in tolvane tolvane-server; do
    debs=("$dir/${name}_"*.deb)
    if [[ ${#debs[@]} -ne 1 || ! -f "${debs[0]}" ]]; then
      echo "$0: $dir must hold exactly one ${name}_*.deb" >&2
      exit 2
    fi
  done
done
if dpkg-query -W -f='${Status}' tolvane-server 2>/dev/null | grep -q installed ||
  dpkg-query -W -f='${Status}' tolvane 2>/dev/null | grep -q installed ||
  getent passwd tolvane >/dev/null || [[ -e /var/lib/tolvane || -e /etc/tolvane ]]; then
  echo "$0: Tolvane is (or was) installed here; this check starts from a clean machine" >&2
  exit 2
fi

data=/var/lib/tolvane
settings=/etc/tolvane/tolvane-server.conf
unit=/lib/systemd/system/tolvane-server.service
work="$(mktemp -d)"
server_pid=""
failures=0
step() { echo "== $*"; }
ok() { echo "   ok: $*"; }
fail() {
  echo "   FAIL: $*"
  failures=$((failures + 1))
}
check() { # check DESCRIPTION COMMAND...
  local what="$1"
  shift
  if "$@"; then ok "$what"; else fail "$what"; fi
}
stop_server() {
  [[ -n "$server_pid" ]] || return 0
  kill -TERM "$server_pid" 2>/dev/null || true
  local status=0
  wait "$server_pid" || status=$?
  server_pid=""
  return "$status"
}
cleanup() {
  stop_server || true
  rm -rf "$work"
}
trap cleanup EXIT

apt_install() { DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$@" >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; return 1; }; }
installed_version() { dpkg-query -W -f='${Version}' "$1" 2>/dev/null; }
mode_of() { stat -c '%a %U:%G' "$1"; }

# The service as its unit starts it: ExecStart with EnvironmentFile's values, as the user and
# group of the unit, with its UMask.
start_server() { # [PREFIX]: a command the server runs under (strace)
  local exec_start
  exec_start="${1:-}$(sed -n 's/^ExecStart=//p' "$unit")"
  : >"$work/serve.out"
  # shellcheck disable=SC2016  # expanded by the inner sh
  setpriv --reuid=tolvane --regid=tolvane --init-groups --inh-caps=-all \
    sh -c 'umask 0077; set -a; . "$1"; set +a; eval "exec $2"' sh "$settings" "$exec_start" \
    >"$work/serve.out" 2>"$work/serve.err" &
  server_pid=$!
  url=""
  for _ in $(seq 1 100); do
    url="$(sed -n 's/^listening on //p' "$work/serve.out")"
    [[ -n "$url" ]] && return 0
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.1
  done
  cat "$work/serve.err"
  server_pid=""
  return 1
}
api() { # api METHOD PATH [BODY] [BEARER]
  curl -s -m 10 -X "$1" -H 'Content-Type: application/json' ${4:+-H "Authorization: Bearer $4"} \
    ${3:+--data "$3"} "$url$2"
}
json() { python3 -c 'import json,sys; v=json.load(sys.stdin)
for k in sys.argv[1].split("."): v=v[k]
print(v)' "$1"; }

password="$(printf 'correct horse battery' | sha256sum | cut -d' ' -f1)"
email=admin@example.org

# --- install the older version -----------------------------------------------------------
step "install $(basename "$old_dir"/tolvane_*.deb) and $(basename "$old_dir"/tolvane-server_*.deb)"
apt_install "$old_dir"/tolvane_*.deb "$old_dir"/tolvane-server_*.deb
old_version="$(installed_version tolvane-server)"
check "installed tolvane-server $old_version and tolvane $(installed_version tolvane)" test -n "$old_version"
check "system user tolvane, no login shell" \
  sh -c 'getent passwd tolvane | grep -Eq "^tolvane:x:[0-9]+:[0-9]+:[^:]*:/var/lib/tolvane:/usr/sbin/nologin$"'
check "$data is the user's alone (700 tolvane:tolvane)" test "$(mode_of "$data")" = "700 tolvane:tolvane"
check "init made the store and the token's digest, owned by tolvane" \
  test "$(stat -c %U "$data/records.db" "$data/token.sha256" | sort -u)" = tolvane
check "the API token is root's alone (600 root:root)" test "$(mode_of /etc/tolvane/api-token)" = "600 root:root"
check "the settings are readable by root and the group tolvane only (640 root:tolvane)" \
  test "$(mode_of "$settings")" = "640 root:tolvane"
check "the app's settings file is found beside its binary" \
  test "$(readlink -f /usr/lib/tolvane/config/tolvane.ini)" = /etc/tolvane/tolvane.ini
if command -v desktop-file-validate >/dev/null; then
  check "the installed desktop entry is valid" desktop-file-validate /usr/share/applications/tolvane.desktop
fi
verify="$(systemd-analyze verify "$unit" 2>&1 || echo "exit status $?")"
check "systemd-analyze verify finds nothing in the installed unit${verify:+: $verify}" test -z "$verify"
echo "   $(systemd-analyze security --offline=yes "$unit" 2>&1 | grep 'Overall exposure')"

# --- serve, make the first administrator, write data --------------------------------------
step "start the service's command line as tolvane, sign up, make the administrator, write a record"
check "it starts" start_server
echo "   $(head -n1 "$work/serve.out")"
check "/healthz answers ok" grep -q '"status":"ok"' <<<"$(api GET /healthz)"
signup="$(api POST /auth/signup "{\"email\":\"$email\",\"password\":\"$password\",\"name\":\"Admin\"}")"
check "sign-up answers a session" test -n "$(json session <<<"$signup" 2>/dev/null)"
role="$(setpriv --reuid=tolvane --regid=tolvane --init-groups tolvane-server set-role "$data" "$email" admin 2>&1)"
check "set-role as tolvane makes the administrator: $role" grep -q admin <<<"$role"
session="$(api POST /auth/login "{\"email\":\"$email\",\"password\":\"$password\"}" | json session)"
record='{"id":"4711","title":"Paper","amount":"12.50","date":"2026-12-18"}'
check "the administrator writes an expense" grep -q 4711 <<<"$(api POST '/database.php?path=expenses/post' "$record" "$session")"
token="$(cat /etc/tolvane/api-token)"
check "the API token of /etc/tolvane/api-token is the server's" \
  grep -q '"total":1' <<<"$(api GET '/database.php?path=expenses/count' '' "$token")"
check "SIGTERM stops it with status 0" stop_server

# The administrator sets a sender: mail now goes into the outbox, and the change must
# survive the upgrade below.
sed -i 's/^TOLVANE_SENDER=.*/TOLVANE_SENDER=no-reply@example.org/' "$settings"

# --- the unit's system call filter against the calls the server really makes -------------
# Without systemd, strace records every system call of a serve (log-in, search, patch, a
# reset mail into the outbox, metrics, SIGTERM), a set-role and a backup, run as tolvane; each
# must be one the unit's SystemCallFilter= lets through.
if command -v strace >/dev/null; then
  step "system calls of serve, set-role and backup against the unit's SystemCallFilter"
  as_tolvane=(setpriv --reuid=tolvane --regid=tolvane --init-groups)
  chmod 711 "$work"
  install -d -o tolvane -g tolvane -m 700 "$work/trace"
  start_server "strace -f -qq -o $work/trace/serve "
  api POST /auth/login "{\"email\":\"$email\",\"password\":\"$password\"}" >/dev/null
  api GET '/database.php?path=expenses/get&search=Paper' '' "$token" >/dev/null
  api PATCH '/database.php?path=expenses/patch/4711' '{"amount":"13.00"}' "$token" >/dev/null
  api POST /auth/reset/request "{\"email\":\"$email\"}" >/dev/null
  api GET /metrics >/dev/null
  sleep 1 # the reset mail is written after the answer
  # The server is strace's child: SIGTERM to it, and strace ends with it.
  kill -TERM "$(pgrep -P "$server_pid")"
  status=0
  wait "$server_pid" || status=$?
  server_pid=""
  check "SIGTERM stops it with status 0 (under strace)" test "$status" -eq 0
  "${as_tolvane[@]}" strace -f -qq -o "$work/trace/role" tolvane-server set-role "$data" "$email" admin >/dev/null
  "${as_tolvane[@]}" strace -f -qq -o "$work/trace/backup" tolvane-server backup "$data" "$data/check.db" >/dev/null
  rm -f "$data/check.db"
  group_calls() { # the calls of the groups and calls named, groups expanded
    local name
    for name in "$@"; do
      if [[ $name == @* ]]; then
        # shellcheck disable=SC2046  # one name a word
        group_calls $(systemd-analyze syscall-filter "$name" | sed -nE 's/^ +([@a-z0-9_-]+)$/\1/p')
      else
        echo "$name"
      fi
    done
  }
  # shellcheck disable=SC2046
  group_calls $(sed -n 's/^SystemCallFilter=\([^~].*\)/\1/p' "$unit") | sort -u >"$work/allowed"
  # shellcheck disable=SC2046
  group_calls $(sed -n 's/^SystemCallFilter=~//p' "$unit") | sort -u >"$work/denied"
  cat "$work"/trace/* | sed -nE 's/^[0-9]+ +([a-z0-9_]+)\(.*/\1/p' | sort -u >"$work/used"
  echo "   $(wc -l <"$work/used") distinct system calls; $(wc -l <"$work/allowed") allowed"
  check "each is in the unit's allowed groups" test -z "$(comm -23 "$work/used" "$work/allowed" | tee /dev/stderr)"
  check "none is in the unit's refused groups" test -z "$(comm -12 "$work/used" "$work/denied" | tee /dev/stderr)"
  check "the reset mail went into the outbox" test -n "$(ls -A "$data/outbox" 2>/dev/null)"
else
  echo "== skipped the system call check: strace is not installed"
fi

digest_before="$(cat "$data/token.sha256")"

# --- upgrade ---------------------------------------------------------------------------
step "upgrade to $(basename "$new_dir"/tolvane-server_*.deb) and $(basename "$new_dir"/tolvane_*.deb)"
apt_install "$new_dir"/tolvane_*.deb "$new_dir"/tolvane-server_*.deb
new_version="$(installed_version tolvane-server)"
check "tolvane-server $old_version -> $new_version" dpkg --compare-versions "$new_version" gt "$old_version"
check "the administrator's change to the settings stayed" grep -qx 'TOLVANE_SENDER=no-reply@example.org' "$settings"
check "the settings are still 640 root:tolvane" test "$(mode_of "$settings")" = "640 root:tolvane"
check "the store's token digest is unchanged (no second init)" test "$(cat "$data/token.sha256")" = "$digest_before"
check "it starts again" start_server
session="$(api POST /auth/login "{\"email\":\"$email\",\"password\":\"$password\"}" | json session)"
check "the administrator logs in and reads the expense written before the upgrade" \
  test "$(api GET '/database.php?path=expenses/get/4711' '' "$session" | json title)" = Paper
check "the sender from the settings reaches the server" grep -q 'no-reply@example.org' <<<"$(cat /proc/"$server_pid"/cmdline /proc/"$server_pid"/environ 2>/dev/null | tr '\0' '\n')"
check "SIGTERM stops it with status 0" stop_server

# --- remove keeps the data and the settings ------------------------------------------------
step "remove (apt-get remove tolvane tolvane-server)"
DEBIAN_FRONTEND=noninteractive apt-get remove -y -q tolvane tolvane-server >"$work/apt.log" 2>&1 || cat "$work/apt.log"
check "the binaries are gone" test ! -e /usr/bin/tolvane-server -a ! -e /usr/lib/tolvane/tolvane
check "the data stays" test -f "$data/records.db" -a "$(cat "$data/token.sha256")" = "$digest_before"
check "the settings and the API token stay" test -f "$settings" -a -f /etc/tolvane/api-token -a -f /etc/tolvane/tolvane.ini
check "the user stays" sh -c "getent passwd tolvane >/dev/null"

step "install again after remove"
apt_install "$new_dir"/tolvane_*.deb "$new_dir"/tolvane-server_*.deb
check "the existing store is kept (no second init)" test "$(cat "$data/token.sha256")" = "$digest_before"
check "it starts on the kept store" start_server
check "the expense is still there" \
  test "$(api GET '/database.php?path=expenses/get/4711' '' "$token" | json title)" = Paper
check "SIGTERM stops it with status 0" stop_server

# --- purge ---------------------------------------------------------------------------------
step "purge (apt-get purge tolvane tolvane-server)"
DEBIAN_FRONTEND=noninteractive apt-get purge -y -q tolvane tolvane-server >"$work/apt.log" 2>&1 || cat "$work/apt.log"
grep 'tolvane-server:' "$work/apt.log" | sed 's/^/   /' || true
check "the settings, the API token and /etc/tolvane are gone" test ! -e /etc/tolvane
check "no stat override is left" sh -c '! dpkg-statoverride --list /etc/tolvane/tolvane-server.conf'
check "the data is kept" test -f "$data/records.db"
check "the user is kept (it owns the data)" sh -c "getent passwd tolvane >/dev/null"

step "clean up: the data folder and the user"
rm -rf "$data"
deluser --quiet --system tolvane >/dev/null 2>&1 || true
delgroup --quiet --system tolvane >/dev/null 2>&1 || true
check "no user or group tolvane left" sh -c '! getent passwd tolvane && ! getent group tolvane'

if ((failures)); then
  echo "$failures checks failed"
  exit 1
fi
echo "all checks passed"
