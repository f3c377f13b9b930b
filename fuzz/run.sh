#!/usr/bin/env bash
# Builds the libFuzzer harnesses and runs them.
#
#   bash fuzz/run.sh --smoke                 each harness over its seed corpus and a fixed number
#                                            of inputs made from it, from a fixed seed (the same
#                                            inputs on every run, so that it fails only on a known
#                                            input; new findings come from timed runs)
#   bash fuzz/run.sh --time 600 regex rules  the named harnesses (default: all) 600 s each
#
# Options: --jobs N (harnesses at a time, default 2), --build-dir DIR (default build-fuzz),
# --no-build. A smoke run leaves the seed corpora as they are; a timed run keeps what it finds in
# DIR/corpus/NAME and writes crashing inputs to DIR/artifacts/. Each harness's last lines (with
# libFuzzer's final statistics) are in DIR/logs/NAME.log. Exits non-zero when a harness fails.
set -euo pipefail
cd "$(dirname "$0")/.."

ALL=(json canonical token redact regex rules dispatch csv key_values literal_scan)
mode=smoke
seconds=5
# Inputs a smoke run makes after the seed corpus; a few seconds per harness.
smoke_runs=2000
jobs=2
build_dir=build-fuzz
build=1
names=()
while [ $# -gt 0 ]; do
  case "$1" in
    --smoke) mode=smoke; shift ;;
    --time) mode=timed; seconds=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --build-dir) build_dir=$2; shift 2 ;;
    --no-build) build=0; shift ;;
    -h|--help) sed -n '2,11p' "$0"; exit 0 ;;
    *) names+=("$1"); shift ;;
  esac
done
[ ${#names[@]} -gt 0 ] || names=("${ALL[@]}")

dict_of() {
  case "$1" in
    canonical) echo json ;;
    csv|key_values) echo redact ;;
    literal_scan) echo regex ;;
    *) echo "$1" ;;
  esac
}

if [ $build -eq 1 ]; then
  CXX=${CXX:-clang++} cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only" -DHG_FUZZ=ON \
    -DHG_BUILD_APP=OFF -DHG_BUILD_TESTS=OFF -DHG_BUILD_BENCH=OFF \
    -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >/dev/null
  cmake --build "$build_dir" -j "$jobs" --target fuzzers
fi

mkdir -p "$build_dir/logs" "$build_dir/artifacts"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

run_one() {
  local name=$1 out
  if [ "$mode" = smoke ]; then
    out="$scratch/$name"  # what the smoke run finds is dropped
  else
    out="$build_dir/corpus/$name"
  fi
  mkdir -p "$out"
  # Inputs that once found a fault (fault-*) are run whole first: fuzzing cuts inputs to max_len.
  local faults=(fuzz/corpus/"$name"/fault-*)
  if [ -e "${faults[0]}" ] && ! "$build_dir/fuzz/fuzz_$name" "${faults[@]}" \
      >"$build_dir/logs/$name.faults.log" 2>&1; then
    echo "fuzz_$name: FAILED on an input that once found a fault"
    tail -n 40 "$build_dir/logs/$name.faults.log"
    return 1
  fi
  local limits launch=()
  if [ "$mode" = smoke ]; then
    # The same inputs every run: a fixed seed and count, no reloading of the corpus on a clock,
    # and fixed addresses (compared pointers feed the mutations) where the system allows it.
    limits=(-seed=1 -runs="$smoke_runs" -reload=0)
    if setarch "$(uname -m)" -R true 2>/dev/null; then launch=(setarch "$(uname -m)" -R); fi
  else
    limits=(-max_total_time="$seconds")
  fi
  if "${launch[@]}" "$build_dir/fuzz/fuzz_$name" "${limits[@]}" -timeout=30 -rss_limit_mb=2560 \
      -max_len=16384 -dict="fuzz/dict/$(dict_of "$name").dict" \
      -artifact_prefix="$build_dir/artifacts/$name-" -print_final_stats=1 \
      "$out" "fuzz/corpus/$name" >"$build_dir/logs/$name.log" 2>&1; then
    echo "fuzz_$name: ok ($(grep -o 'stat::number_of_executed_units: *[0-9]*' \
      "$build_dir/logs/$name.log" | grep -o '[0-9]*$') runs)"
  else
    echo "fuzz_$name: FAILED (see $build_dir/logs/$name.log)"
    tail -n 40 "$build_dir/logs/$name.log"
    return 1
  fi
}

status=0
pids=()
for name in "${names[@]}"; do
  run_one "$name" &
  pids+=($!)
  if [ ${#pids[@]} -ge "$jobs" ]; then
    wait "${pids[0]}" || status=1
    pids=("${pids[@]:1}")
  fi
done
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
exit $status
