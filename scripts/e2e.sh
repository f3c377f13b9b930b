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
BUILD=${1:-build}
BIN=$(realpath "$BUILD/hushgrain-client")
ART=$(realpath -m "$BUILD/e2e-artifacts")
WORK=$(mktemp -d /tmp/hg-e2e-XXXXXX)
DISPLAY_NUM=:$((90 + RANDOM % 9))
PORT=$((4500 + RANDOM % 400))

cleanup() {
  [ -n "${DRIVER_PID:-}" ] && kill "$DRIVER_PID" 2>/dev/null || true
  [ -n "${RULES_PID:-}" ] && kill "$RULES_PID" 2>/dev/null || true
  [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

Xvfb "$DISPLAY_NUM" -screen 0 1280x1024x24 -nolisten tcp >"$WORK/xvfb.log" 2>&1 &
XVFB_PID=$!
for _ in $(seq 50); do xdpyinfo -display "$DISPLAY_NUM" >/dev/null 2>&1 && break; sleep 0.1; done

# The application keeps its page data (local storage) under the data folder: a fresh one.
export DISPLAY=$DISPLAY_NUM XDG_DATA_HOME="$WORK/data" XDG_CACHE_HOME="$WORK/cache" HOME="$WORK"
# A local rules server with a fresh signing key, for the rule-pack round trip and the page's
# start-up sync; it appends every heartbeat body to heartbeats.jsonl.
RULES_PORT=8787
"$BUILD/tools/rules_server/hushgrain-rules-server" --generate-key "$WORK/key.pem" >/dev/null
"$BUILD/tools/rules_server/hushgrain-rules-server" --pack tools/rules_server/sample-pack.json \
  --key "$WORK/key.pem" --port "$RULES_PORT" --heartbeats "$WORK/heartbeats.jsonl" \
  >"$WORK/rules-server.log" 2>&1 &
RULES_PID=$!
for _ in $(seq 50); do
  grep -q "^rules server on" "$WORK/rules-server.log" 2>/dev/null && break
  kill -0 "$RULES_PID" 2>/dev/null || break
  sleep 0.1
done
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
  for _ in $(seq 50); do curl -sf "http://127.0.0.1:$PORT/status" >/dev/null && break; sleep 0.1; done
}

# A file that stopped half-way may leave its application running, and the driver serves one
# session at a time: each file gets a fresh driver, and what a file left running is ended.
stop_driver() {
  kill "$DRIVER_PID" 2>/dev/null || true
  wait "$DRIVER_PID" 2>/dev/null || true
  pkill -f "^$BIN( |$)" 2>/dev/null || true
}

# One application run per file; a file named on the command line runs alone.
#   scripts/e2e.sh <build-dir> [tests/e2e/NAME.e2e.mjs ...]
shift || true
FILES=("$@")
[ ${#FILES[@]} -gt 0 ] || FILES=(tests/e2e/*.e2e.mjs)
status=0
for f in "${FILES[@]}"; do
  echo "--- $f"
  start_driver
  log_from=$(stat -c %s "$WORK/driver.log" 2>/dev/null || echo 0)
  if ! timeout 900 node "$f" "http://127.0.0.1:$PORT" "$BIN" "$ART"; then
    status=1
    # The driver's log holds the application's and WebKit's own output: it tells a crashed web
    # process from a hung page.
    echo "--- $f failed; the driver's log for this file ends with:"
    tail -c +"$((log_from + 1))" "$WORK/driver.log" 2>/dev/null | tail -n 40
  fi
  stop_driver
done
exit $status
