#!/bin/sh
# The app's flows over a bad network, repeatably: the backend server, the scripted model
# service and an installer host in a "far" network namespace, the app (netfaults_driver, the
# real screens off-screen) in a "near" one, joined by a veth pair that carries 2 s delay, 5 %
# loss and 50 kbit/s. Then the same flows on a clean link against a far side that cuts, then
# stalls, every second connection mid-reply, and then every connection.
#
#     sudo bench/netfaults/run.sh [BUILD_DIR]        (root: namespaces need it)
#
# The link is `tc netem` when the kernel has it; otherwise linkemu.py, a user-space relay in
# the near namespace, plays the same link (the script says which one ran). Either way the
# app talks to 127.0.0.1 in its namespace (it sends the backend token over plain HTTP only to
# this computer), and the bytes cross the veth pair to the far namespace.
set -eu

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${1:-$ROOT/build/dbg}
PY=/usr/bin/python3
EMU="$ROOT/bench/netfaults/linkemu.py"
NEAR=tolvane-near
FAR=tolvane-far
DELAY=${NETFAULTS_DELAY:-2}       # seconds, one way
LOSS=${NETFAULTS_LOSS:-0.05}
RATE=${NETFAULTS_RATE:-50000}     # bits per second
STALL_MS=${NETFAULTS_STALL_MS:-30000}
BOUND_MS=${NETFAULTS_BOUND_MS:-900000} # a flow that takes longer counts as hung
FAULTS="cut stall"

# (A smoke run as another user is skipped: code 77.)
[ "$(id -u)" = 0 ] || { echo "run.sh: needs root (network namespaces)" >&2; [ "${BENCH_SMOKE:-}" = 1 ] && exit 77; exit 1; }

if [ "${BENCH_SMOKE:-}" = 1 ]; then
    # ./test: once, on its own build, over a short fast link and one kind of fault (see
    # bench/smoke.sh).
    BUILD=$BENCH_BUILD DELAY=0.05 LOSS=0 RATE=10000000 STALL_MS=5000 FAULTS=cut BOUND_MS=120000
else
    cmake -S "$ROOT" -B "$BUILD" -DTOLVANE_TESTS=ON -DTOLVANE_BENCH=ON >/dev/null
    cmake --build "$BUILD" -j2 --target netfaults_driver tolvane-server >/dev/null
fi
DRIVER="$BUILD/bench/netfaults/netfaults_driver"
SERVER="$BUILD/src/server/tolvane-server"

WORK=$(mktemp -d)
PIDS=""
cleanup() {
    for p in $PIDS; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    ip netns del $NEAR 2>/dev/null || true
    ip netns del $FAR 2>/dev/null || true
    rm -rf "$WORK"
}
trap cleanup EXIT INT TERM

# Namespaces and the wire between them.
ip netns del $NEAR 2>/dev/null || true
ip netns del $FAR 2>/dev/null || true
ip netns add $NEAR
ip netns add $FAR
ip link add nf-near type veth peer name nf-far
ip link set nf-near netns $NEAR
ip link set nf-far netns $FAR
ip -n $NEAR addr add 10.77.0.1/24 dev nf-near
ip -n $FAR addr add 10.77.0.2/24 dev nf-far
for ns in $NEAR $FAR; do ip -n $ns link set lo up; done
ip -n $NEAR link set nf-near up
ip -n $FAR link set nf-far up

# The far side: backend, model service, installer host, each on the far namespace's loopback.
mkdir -p "$WORK/data" "$WORK/www"
TOKEN=$(ip netns exec $FAR "$SERVER" init "$WORK/data" | tail -n 1)
ip netns exec $FAR "$SERVER" serve --data "$WORK/data" --bind 127.0.0.1 --port 9470 \
    --sender no-reply@tolvane.test >"$WORK/server.log" 2>&1 &
PIDS="$PIDS $!"
ip netns exec $FAR env QT_QPA_PLATFORM=offscreen "$DRIVER" serve-model >"$WORK/model.out" 2>"$WORK/model.log" &
PIDS="$PIDS $!"
head -c 120000 /dev/urandom >"$WORK/www/tolvane_ai.exe"
(cd "$WORK/www" && sha256sum tolvane_ai.exe >tolvane_ai.exe.sha256)
ip netns exec $FAR $PY -m http.server --bind 127.0.0.1 --directory "$WORK/www" 9472 >"$WORK/www.log" 2>&1 &
PIDS="$PIDS $!"
for _ in $(seq 50); do grep -q "model port" "$WORK/model.out" 2>/dev/null && break; sleep 0.2; done
MODEL_PORT=$(sed -n 's/^model port //p' "$WORK/model.out")
[ -n "$MODEL_PORT" ] || { echo "run.sh: the model service did not start" >&2; cat "$WORK/model.log" >&2; exit 1; }
FAR_MAPS="--map 10.77.0.2:8470=127.0.0.1:9470 --map 10.77.0.2:8471=127.0.0.1:$MODEL_PORT --map 10.77.0.2:8472=127.0.0.1:9472"
NEAR_MAPS="--map 127.0.0.1:18470=10.77.0.2:8470 --map 127.0.0.1:18471=10.77.0.2:8471 --map 127.0.0.1:18472=10.77.0.2:8472"

start_emu() { # NAMESPACE LOG ARGS...
    ns=$1; log=$2; shift 2
    ip netns exec "$ns" $PY "$EMU" "$@" >"$log" 2>&1 &
    EMU_PID=$!
    PIDS="$PIDS $EMU_PID"
    for _ in $(seq 50); do grep -q ready "$log" 2>/dev/null && return 0; sleep 0.1; done
    echo "run.sh: linkemu did not start: $(cat "$log")" >&2; exit 1
}
stop_emu() { kill "$1" 2>/dev/null || true; wait "$1" 2>/dev/null || true; }

run_flows() { # TITLE [VAR=VALUE...]
    echo
    echo "== $1"
    shift
    ip netns exec $NEAR env QT_QPA_PLATFORM=offscreen "$@" \
        TOLVANE_BACKEND_DATABASE_URL=http://127.0.0.1:18470/database.php \
        TOLVANE_BACKEND_AUTH_URL=http://127.0.0.1:18470/auth \
        TOLVANE_MODEL_BASE_URL=http://127.0.0.1:18471 \
        TOLVANE_UPDATE_INSTALLER_URL=http://127.0.0.1:18472/tolvane_ai.exe \
        TOLVANE_MAIL_SENDER=no-reply@tolvane.test NETFAULTS_API_TOKEN="$TOKEN" NETFAULTS_BOUND_MS="$BOUND_MS" \
        TOLVANE_NETWORK_STALL_TIMEOUT_MS="$STALL_MS" TOLVANE_MODEL_STALL_TIMEOUT_MS="$STALL_MS" \
        "$DRIVER" flows 2>>"$WORK/driver.log" | tee -a "$WORK/flows.txt"
}

# 1. The slow, lossy link.
if ip netns exec $FAR tc qdisc add dev nf-far root netem delay "${DELAY}s" loss "$(awk -v l="$LOSS" 'BEGIN { print l * 100 }')%" \
       rate "$((RATE / 1000))kbit" 2>"$WORK/tc.err" &&
   ip netns exec $NEAR tc qdisc add dev nf-near root netem delay "${DELAY}s" loss "$(awk -v l="$LOSS" 'BEGIN { print l * 100 }')%" \
       rate "$((RATE / 1000))kbit" 2>>"$WORK/tc.err"; then
    LINK="tc netem on both ends of the veth pair"
    start_emu $NEAR "$WORK/near.log" $NEAR_MAPS
else
    LINK="linkemu.py (tc netem unavailable: $(head -n 1 "$WORK/tc.err"))"
    ip netns exec $FAR tc qdisc del dev nf-far root 2>/dev/null || true
    start_emu $NEAR "$WORK/near.log" $NEAR_MAPS --delay "$DELAY" --loss "$LOSS" --rate "$RATE"
fi
NEAR_PID=$EMU_PID
start_emu $FAR "$WORK/far.log" $FAR_MAPS
FAR_PID=$EMU_PID
echo "link: $LINK; ${DELAY} s each way, loss $LOSS, $RATE bit/s; stall time-out $STALL_MS ms"
run_flows "slow lossy link (${DELAY} s delay, loss $LOSS, $RATE bit/s)"
stop_emu $NEAR_PID
stop_emu $FAR_PID
echo "link relay: $(tail -n 1 "$WORK/near.log")"
ip netns exec $FAR tc qdisc del dev nf-far root 2>/dev/null || true
ip netns exec $NEAR tc qdisc del dev nf-near root 2>/dev/null || true

# 2. to 5. A far side that spoils every second connection, then every one, mid-reply, on a
# clean link. (The account exists by now: each run only logs it in.)
for every in 2 1; do
    for fault in $FAULTS; do
        start_emu $NEAR "$WORK/near-$fault-$every.log" $NEAR_MAPS
        NEAR_PID=$EMU_PID
        start_emu $FAR "$WORK/far-$fault-$every.log" $FAR_MAPS --fault $fault --fault-every $every --fault-after 300
        FAR_PID=$EMU_PID
        what=$([ $every = 1 ] && echo "every connection" || echo "every second connection")
        run_flows "server that ${fault}s $what after 300 reply bytes"
        stop_emu $NEAR_PID
        stop_emu $FAR_PID
        echo "far side: $(tail -n 1 "$WORK/far-$fault-$every.log")"
    done
done

# A flow that hung, or data on the computer that did not survive a flow, fails the run.
if grep -E -q "HUNG|local data LOST" "$WORK/flows.txt"; then
    echo "run.sh: a flow hung or lost local data (see above)" >&2
    exit 1
fi
