#!/usr/bin/env bash
# Makes the Debian packages from the build tree BUILD (CPack, the way tools/package does) and
# checks them without installing anything: what each package holds, its conffiles and
# maintainer scripts, that its dependencies are Debian packages, that the desktop entry and
# the systemd unit are valid and consistent with the files beside them, that the service's
# command line with the packaged settings serves and stops on SIGTERM, and that lintian
# reports no error. Exits 77 (skipped) where dpkg-deb or lintian is missing.
#
#   tests/packaging/check_packages.sh BUILD
set -euo pipefail

build="$(cd "$1" && pwd)"
for tool in cpack dpkg-deb dpkg-shlibdeps lintian file; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIPPED: $tool is not installed (tools/ensure-deps --test installs what this check needs)"
    exit 77
  fi
done

work="$(mktemp -d)"
server_pid=""
cleanup() {
  if [[ -n "$server_pid" ]]; then kill -KILL "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# --- the packages -------------------------------------------------------------------------
# gzip instead of xz: the same contents, made in a fraction of the time.
start=$SECONDS
if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" -D CPACK_DEBIAN_COMPRESSION_TYPE=gzip \
  >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log"
  echo "FAIL: cpack"
  exit 1
fi
apps=("$work"/out/tolvane_*.deb)
servers=("$work"/out/tolvane-server_*.deb)
if [[ ${#apps[@]} -ne 1 || ! -f "${apps[0]}" || ${#servers[@]} -ne 1 || ! -f "${servers[0]}" ]]; then
  ls "$work/out"
  echo "FAIL: cpack did not make tolvane_*.deb and tolvane-server_*.deb"
  exit 1
fi
app="${apps[0]}" server="${servers[0]}"
echo "cpack: $(basename "$app") $(du -h "$app" | cut -f1), $(basename "$server") $(du -h "$server" | cut -f1) ($((SECONDS - start)) s)"

for deb in "$app" "$server"; do
  name="$(dpkg-deb -f "$deb" Package)"
  mkdir -p "$work/$name/root" "$work/$name/control"
  dpkg-deb -x "$deb" "$work/$name/root"
  dpkg-deb -e "$deb" "$work/$name/control"
  dpkg-deb -c "$deb" >"$work/$name/contents"
done
app_root="$work/tolvane/root" server_root="$work/tolvane-server/root"

# --- contents: path, then what it must be (f file, x executable, l:TARGET link) ------------
check_paths() {
  local root="$1"
  shift
  while (($#)); do
    local path="$1" kind="$2"
    shift 2
    case "$kind" in
      f) [[ -f "$root$path" && ! -L "$root$path" ]] || fail "$path is missing or not a file" ;;
      x) [[ -f "$root$path" && -x "$root$path" && ! -L "$root$path" ]] || fail "$path is missing or not executable" ;;
      l:*) [[ -L "$root$path" && "$(readlink "$root$path")" == "${kind#l:}" ]] ||
        fail "$path is not a link to ${kind#l:}" ;;
    esac
  done
}
check_paths "$app_root" \
  /usr/lib/tolvane/tolvane x \
  /usr/bin/tolvane l:../lib/tolvane/tolvane \
  /usr/lib/tolvane/config/tolvane.ini l:/etc/tolvane/tolvane.ini \
  /etc/tolvane/tolvane.ini f \
  /usr/share/applications/tolvane.desktop f \
  /usr/share/icons/hicolor/512x512/apps/tolvane.png f \
  /usr/share/icons/hicolor/scalable/apps/tolvane.svg f \
  /usr/share/man/man1/tolvane.1.gz f \
  /usr/share/doc/tolvane/copyright f \
  /usr/share/doc/tolvane/changelog.gz f
check_paths "$server_root" \
  /usr/bin/tolvane-server x \
  /lib/systemd/system/tolvane-server.service f \
  /etc/tolvane/tolvane-server.conf f \
  /usr/share/man/man8/tolvane-server.8.gz f \
  /usr/share/doc/tolvane-server/copyright f \
  /usr/share/doc/tolvane-server/changelog.gz f
# Each package holds its own files only: nothing of the other, no build paths, no tests.
grep -q 'tolvane-server' "$work/tolvane/contents" && fail "tolvane holds server files"
grep -Eq '\./usr/(lib/tolvane|share/applications|share/icons)' "$work/tolvane-server/contents" &&
  fail "tolvane-server holds app files"
grep -Eq 'test_|/work/|/build/' "$work/tolvane/contents" "$work/tolvane-server/contents" &&
  fail "a package holds test or build files"
# The whole tree belongs to root, and nothing in it is writable by others.
awk '$2 != "root/root" || ($1 !~ /^l/ && $1 ~ /^.{8}w/) {print; bad=1} END {exit bad}' \
  "$work/tolvane/contents" "$work/tolvane-server/contents" || fail "files not owned by root or writable by others"
for bin in "$app_root/usr/lib/tolvane/tolvane" "$server_root/usr/bin/tolvane-server"; do
  file -b "$bin" | grep -q 'ELF.*, stripped' || fail "$bin is not a stripped ELF executable"
done

# --- control: conffiles, maintainer scripts, dependencies ----------------------------------
[[ "$(cat "$work/tolvane/control/conffiles" 2>/dev/null)" == "/etc/tolvane/tolvane.ini" ]] ||
  fail "tolvane's conffiles are not exactly /etc/tolvane/tolvane.ini"
[[ "$(cat "$work/tolvane-server/control/conffiles" 2>/dev/null)" == "/etc/tolvane/tolvane-server.conf" ]] ||
  fail "tolvane-server's conffiles are not exactly /etc/tolvane/tolvane-server.conf"
for script in postinst prerm postrm; do
  f="$work/tolvane-server/control/$script"
  if [[ -x "$f" ]]; then
    sh -n "$f" || fail "tolvane-server's $script is not valid sh"
  else
    fail "tolvane-server has no executable $script"
  fi
done
for script in preinst postinst prerm postrm; do
  [[ -e "$work/tolvane/control/$script" ]] && fail "tolvane has a $script it does not need"
done

# Every dependency is a Debian package (this build machine has them, since dpkg-shlibdeps
# found the libraries in them), none is a -dev package, and the ones that matter are named.
depends_names() { dpkg-deb -f "$1" Depends | tr ',|' '\n' | sed 's/(.*)//; s/[[:space:]]//g' | sed '/^$/d'; }
for deb in "$app" "$server"; do
  pkg="$(dpkg-deb -f "$deb" Package)"
  echo "$pkg Depends: $(dpkg-deb -f "$deb" Depends)"
  while read -r dep; do
    [[ "$dep" == *-dev ]] && fail "$pkg depends on the development package $dep"
    dpkg-query -W "$dep" >/dev/null 2>&1 || apt-cache show "$dep" >/dev/null 2>&1 ||
      fail "$pkg depends on $dep, which is no Debian package here"
  done < <(depends_names "$deb")
done
while read -r pkg wanted; do
  depends_names "$work/out/${pkg}_"*.deb | grep -Eqx "$wanted" || fail "$pkg does not depend on $wanted"
done <<'EOF'
tolvane libqt6core6(t64)?
tolvane libqt6widgets6(t64)?
tolvane libqt6charts6(t64)?
tolvane libqt6gui6(t64)?
tolvane-server libsqlite3-0
tolvane-server libpq5
tolvane-server libsodium23
tolvane-server libssl3(t64)?
tolvane-server libcurl4(t64)?
tolvane-server libicu[0-9]+
tolvane-server adduser
EOF

# --- the desktop entry and the icon ---------------------------------------------------------
desktop="$app_root/usr/share/applications/tolvane.desktop"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop" || fail "desktop-file-validate refuses tolvane.desktop"
else
  echo "skipped desktop-file-validate: desktop-file-utils is not installed"
fi
exec_cmd="$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")"
[[ -e "$app_root/usr/bin/$exec_cmd" ]] || fail "the desktop entry runs $exec_cmd, which is not in /usr/bin"
icon="$(sed -n 's/^Icon=//p' "$desktop")"
[[ -f "$app_root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ]] || fail "no icon $icon in hicolor"
file -b "$app_root/usr/share/icons/hicolor/512x512/apps/tolvane.png" | grep -q '512 x 512' ||
  fail "the 512x512 icon is not 512 x 512"

# --- the unit and its settings ---------------------------------------------------------------
unit="$server_root/lib/systemd/system/tolvane-server.service"
settings="$server_root/etc/tolvane/tolvane-server.conf"
# No secret is built in: the settings name none, and the API token is the store's own.
grep -Eq '^TOLVANE_(API_TOKEN|SMTP_PASSWORD)=.' "$settings" && fail "the settings file carries a secret"
grep -qx 'EnvironmentFile=/etc/tolvane/tolvane-server.conf' "$unit" || fail "the unit does not read the packaged settings"
if command -v systemd-analyze >/dev/null; then
  # The unit names /usr/bin/tolvane-server, which this machine may not have installed: that
  # one complaint aside, verify must find nothing.
  verify="$(systemd-analyze verify --man=no "$unit" 2>&1 || true)"
  verify="$(grep -v 'Command /usr/bin/tolvane-server is not executable' <<<"$verify" || true)"
  [[ -z "$verify" ]] || fail "systemd-analyze verify: $verify"
  # Exposure on systemd's 0-10 scale (the threshold is tenths): 2.0 at most.
  security="$(systemd-analyze security --offline=yes --threshold=20 "$unit" 2>&1)" ||
    fail "the unit's exposure is above 2.0"
  grep 'Overall exposure level' <<<"$security" || true
else
  echo "skipped systemd-analyze verify and security: systemd-analyze is not installed"
fi

# The command line of ExecStart with the packaged settings, on a data folder of its own and
# a free port, as the service runs it: it serves /healthz and stops on SIGTERM within the
# unit's TimeoutStopSec.
exec_start="$(sed -n 's/^ExecStart=//p' "$unit")"
exec_start="${exec_start/\/usr\/bin\/tolvane-server/$server_root/usr/bin/tolvane-server}"
exec_start="${exec_start/\/var\/lib\/tolvane/$work/data}"
timeout_stop="$(sed -n 's/^TimeoutStopSec=//p' "$unit")"
"$server_root/usr/bin/tolvane-server" init "$work/data" >/dev/null
(
  set -a
  # shellcheck disable=SC1090
  . "$settings"
  set +a
  eval "exec $exec_start --port 0"
) >"$work/serve.out" 2>"$work/serve.err" &
server_pid=$!
url=""
for _ in $(seq 1 200); do
  url="$(sed -n 's/^listening on //p' "$work/serve.out")"
  [[ -n "$url" ]] && break
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.1
done
if [[ -z "$url" ]]; then
  fail "the service's command line did not start: $(cat "$work/serve.err")"
else
  # GET /healthz over bash's own TCP (no curl needed): http://HOST:PORT
  hostport="${url#http://}"
  health="$(
    exec 3<>"/dev/tcp/${hostport%:*}/${hostport##*:}" || exit 0
    printf 'GET /healthz HTTP/1.1\r\nHost: %s\r\nConnection: close\r\n\r\n' "$hostport" >&3
    timeout 10 cat <&3 || true
  )"
  [[ "$health" == *'"status":"ok"'* ]] || fail "/healthz answered '$health'"
  kill -TERM "$server_pid"
  stopped=""
  for _ in $(seq 1 $((timeout_stop * 10))); do
    if ! kill -0 "$server_pid" 2>/dev/null; then
      stopped=yes
      break
    fi
    sleep 0.1
  done
  if [[ -z "$stopped" ]]; then
    fail "the server did not stop within TimeoutStopSec=$timeout_stop after SIGTERM"
  else
    status=0
    wait "$server_pid" || status=$?
    server_pid=""
    [[ $status -eq 0 ]] || fail "the server exited with $status after SIGTERM: $(cat "$work/serve.err")"
  fi
fi

# --- lintian -----------------------------------------------------------------------------
start=$SECONDS
if ! lintian --fail-on error --tag-display-limit 0 "$app" "$server" >"$work/lintian.log" 2>&1; then
  fail "lintian reports errors"
fi
sed 's/^/lintian: /' "$work/lintian.log"
echo "lintian: $(grep -c '^E:' "$work/lintian.log" || true) errors, $(grep -c '^W:' "$work/lintian.log" || true) warnings ($((SECONDS - start)) s)"

if ((failures)); then
  echo "$failures checks failed"
  exit 1
fi
echo "packages checked"
