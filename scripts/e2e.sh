#!/usr/bin/env bash
# End-to-end tests of the real window: Xvfb, WebKitWebDriver and the automation build.
#   scripts/e2e.sh <build-dir> [file ...]
set -euo pipefail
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
# A local rules server with a fresh signing key, for the rule-pack round trip.
RULES_PORT=$((8900 + RANDOM % 400))
"$BUILD/tools/rules_server/hushgrain-rules-server" --generate-key "$WORK/key.pem" >/dev/null
"$BUILD/tools/rules_server/hushgrain-rules-server" --pack tools/rules_server/sample-pack.json \
  --key "$WORK/key.pem" --port "$RULES_PORT" >"$WORK/rules-server.log" 2>&1 &
RULES_PID=$!
export HG_E2E_RULES_BASE="http://127.0.0.1:$RULES_PORT" HG_E2E_WORK="$WORK"

WebKitWebDriver --port="$PORT" >"$WORK/driver.log" 2>&1 &
DRIVER_PID=$!
for _ in $(seq 50); do curl -sf "http://127.0.0.1:$PORT/status" >/dev/null && break; sleep 0.1; done

# One application run per file; a file named on the command line runs alone.
#   scripts/e2e.sh <build-dir> [tests/e2e/NAME.e2e.mjs ...]
shift || true
FILES=("$@")
[ ${#FILES[@]} -gt 0 ] || FILES=(tests/e2e/*.e2e.mjs)
status=0
for f in "${FILES[@]}"; do
  echo "--- $f"
  node "$f" "http://127.0.0.1:$PORT" "$BIN" "$ART" || status=1
done
exit $status
