#!/usr/bin/env bash
# End-to-end tests of the real window: Xvfb, WebKitWebDriver and the automation build.
#   scripts/e2e.sh <build-dir> [file ...]
set -euo pipefail

# The page reaches its rules server at the address fixed when it was built (VITE_RULES_BASE in
# ui/.env.production, http://127.0.0.1:8787): the run's local rules server listens there. As the
# port is fixed, the run takes a network namespace of its own where it may (root, with unshare
# and ip), so runs side by side never meet on it.
if [ -z "${HG_E2E_OWN_NET:-}" ] && [ "$(id -u)" -eq 0 ] && command -v ip >/dev/null &&
  unshare --net true 2>/dev/null; then
  exec env HG_E2E_OWN_NET=1 unshare --net -- \
    bash -c 'ip link set lo up && exec bash "$@"' bash "$(realpath "$0")" "$@"
fi
cd "$(dirname "$0")/.."

# One factor scales every deadline of the run (the tests' waits, the start of the servers, the
# limit of a file). Waits end as soon as their state is there, so a larger factor costs nothing
# while the tests pass; it only lets a loaded machine finish. Unless set, it is 2, doubled under
# CI, and multiplied by the load average per core when that is above 1.
if [ -z "${HG_E2E_TIMEOUT_SCALE:-}" ]; then
  HG_E2E_TIMEOUT_SCALE=$(awk -v load="$(cut -d' ' -f1 /proc/loadavg)" -v cores="$(nproc)" \
    -v ci="${CI:-}" 'BEGIN {
      scale = (ci != "" && ci != "false" && ci != "0") ? 4 : 2
      per_core = load / cores
      if (per_core > 1) scale *= per_core
      printf "%.1f", (scale > 20 ? 20 : scale)
    }')
fi
export HG_E2E_TIMEOUT_SCALE
echo "end-to-end deadlines scaled by $HG_E2E_TIMEOUT_SCALE (HG_E2E_TIMEOUT_SCALE)"
# Seconds, scaled: scaled 5 -> the deadline for what takes 5 s on a quiet machine.
scaled() { awk -v s="$1" -v f="$HG_E2E_TIMEOUT_SCALE" 'BEGIN { printf "%d", s * f + 0.999 }'; }
# Polls a command every 0.1 s until it succeeds or the scaled deadline of $1 seconds passes.
poll() {
  local end=$((SECONDS + $(scaled "$1"))); shift
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.1
  done
}

BUILD=${1:-build}
BIN=$(realpath "$BUILD/hushgrain-client")
ART=$(realpath -m "$BUILD/e2e-artifacts")
WORK=$(mktemp -d /tmp/hg-e2e-XXXXXX)
PORT=$((4500 + RANDOM % 400))

cleanup() {
  [ -n "${DRIVER_PID:-}" ] && kill "$DRIVER_PID" 2>/dev/null || true
  [ -n "${RULES_PID:-}" ] && kill "$RULES_PID" 2>/dev/null || true
  [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null || true
  # The web view's helper processes may still be writing their caches for a moment.
  poll 5 rm -rf "$WORK" 2>/dev/null || true
}
trap cleanup EXIT

# A display of our own: runs side by side must never share a screen. Xvfb refuses a display
# whose lock another server holds; the lock naming our server's process proves the display ours.
xvfb_ours() { [ "$(cat "/tmp/.X${1}-lock" 2>/dev/null | tr -d ' \n')" = "$XVFB_PID" ]; }
xvfb_settled() { xvfb_ours "$1" || ! kill -0 "$XVFB_PID" 2>/dev/null; }
for _ in $(seq 20); do
  n=$((90 + RANDOM % 400))
  [ -e "/tmp/.X${n}-lock" ] && continue
  Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
  XVFB_PID=$!
  poll 5 xvfb_settled "$n" || true
  if xvfb_ours "$n" && poll 5 xdpyinfo -display ":$n" >/dev/null 2>&1; then
    DISPLAY_NUM=:$n
    break
  fi
  kill "$XVFB_PID" 2>/dev/null || true
done
if [ -z "${DISPLAY_NUM:-}" ]; then
  echo "Xvfb did not start:" >&2
  cat "$WORK/xvfb.log" >&2
  exit 1
fi

# The application keeps its page data (local storage) under the data folder: a fresh one.
export DISPLAY=$DISPLAY_NUM XDG_DATA_HOME="$WORK/data" XDG_CACHE_HOME="$WORK/cache" HOME="$WORK"
export XDG_CONFIG_HOME="$WORK/.config"
# A steady caret: the tests tell that a native window has drawn its answer by its pixels
# holding still, which a blinking caret never does.
mkdir -p "$WORK/.config/gtk-3.0"
printf '[Settings]\ngtk-cursor-blink=false\n' >"$WORK/.config/gtk-3.0/settings.ini"
# A local rules server with a fresh signing key, for the rule-pack round trip and the page's
# start-up sync; it appends every heartbeat body to heartbeats.jsonl.
RULES_PORT=8787
"$BUILD/tools/rules_server/hushgrain-rules-server" --generate-key "$WORK/key.pem" >/dev/null
"$BUILD/tools/rules_server/hushgrain-rules-server" --pack tools/rules_server/sample-pack.json \
  --key "$WORK/key.pem" --port "$RULES_PORT" --heartbeats "$WORK/heartbeats.jsonl" \
  >"$WORK/rules-server.log" 2>&1 &
RULES_PID=$!
rules_server_up() {
  grep -q "^rules server on" "$WORK/rules-server.log" 2>/dev/null || ! kill -0 "$RULES_PID" 2>/dev/null
}
poll 5 rules_server_up || true
if ! grep -q "^rules server on" "$WORK/rules-server.log"; then
  echo "the local rules server did not start on port $RULES_PORT:" >&2
  cat "$WORK/rules-server.log" >&2
  exit 1
fi
export HG_E2E_RULES_BASE="http://127.0.0.1:$RULES_PORT" HG_E2E_WORK="$WORK"
export HG_E2E_HEARTBEATS="$WORK/heartbeats.jsonl" HG_E2E_RULES_LOG="$WORK/rules-server.log"

start_driver() {
  WebKitWebDriver --port="$PORT" >>"$WORK/driver.log" 2>&1 &
  DRIVER_PID=$!
  if ! poll 5 curl -sf "http://127.0.0.1:$PORT/status" >/dev/null; then
    echo "WebKitWebDriver did not answer on port $PORT" >&2
    return 1
  fi
}

# A file that stopped half-way may leave its application running, and the driver serves one
# session at a time: each file gets a fresh driver, and what a file left running is ended. Only
# this run's applications: a run beside it may use the same build.
stop_driver() {
  kill "$DRIVER_PID" 2>/dev/null || true
  wait "$DRIVER_PID" 2>/dev/null || true
  local pid
  for pid in $(pgrep -f "^$BIN( |$)"); do
    if tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qxF "HG_E2E_WORK=$WORK"; then
      kill "$pid" 2>/dev/null || true
    fi
  done
}

# One application run per file; a file named on the command line runs alone.
#   scripts/e2e.sh <build-dir> [tests/e2e/NAME.e2e.mjs ...]
shift || true
FILES=("$@")
[ ${#FILES[@]} -gt 0 ] || FILES=(tests/e2e/*.e2e.mjs)
status=0
# A web process that WebKit itself aborts (seen under load: a libstdc++ assertion inside WebKit)
# ends the driver's session; the application loads its page again and says so on one line, but
# the file cannot go on. An application that the X server refused at start ("cannot open
# display", seen now and then on a busy Xvfb) leaves the driver waiting for it. Such a file runs
# once more, and the log above says why either way.
run_file() { # file -> status; prints the driver's log for a failure
  local f=$1 log_from
  log_from=$(stat -c %s "$WORK/driver.log" 2>/dev/null || echo 0)
  if start_driver && timeout "$(scaled 900)" node "$f" "http://127.0.0.1:$PORT" "$BIN" "$ART"; then
    stop_driver
    return 0
  fi
  # The driver's log holds the application's and WebKit's own output: it tells a crashed web
  # process from a hung page.
  local slice
  slice=$(tail -c +"$((log_from + 1))" "$WORK/driver.log" 2>/dev/null || true)
  echo "--- $f failed; the driver's log for this file ends with:"
  grep -v 'dconf-WARNING' <<<"$slice" | tail -n 40 || true
  stop_driver
  if grep -qE '^page lost \(the web process|cannot open display' <<<"$slice"; then
    return 2
  fi
  return 1
}

for f in "${FILES[@]}"; do
  echo "--- $f"
  started=$SECONDS
  run_file "$f" || rc=$?
  if [ "${rc:-0}" -eq 2 ]; then
    echo "--- $f: WebKit's web process ended, or the X server refused the application (see the log above); running it once more"
    rc=0
    run_file "$f" || rc=$?
  fi
  [ "${rc:-0}" -eq 0 ] || status=1
  rc=0
  echo "--- $f took $((SECONDS - started)) s"
done
exit $status
