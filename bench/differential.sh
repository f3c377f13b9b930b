#!/usr/bin/env bash
# Compares the redaction output of a reference commit with the working tree's, byte for byte:
# builds bench/differential (this tree's source) against both trees' engine in Release mode,
# runs both and diffs their digests.
#
#   bash bench/differential.sh [REF]       REF defaults to main
#
# Options (before REF): --build-dir DIR (this tree's build, default build-release), --keep
# (keep the reference worktree and build in $TMPDIR/hg-differential-REF). On a difference, run
# both tools with --dump DIR and diff the dumps to see the inputs that part.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=build-release
keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) build_dir=$2; shift 2 ;;
    --keep) keep=1; shift ;;
    -h|--help) sed -n '2,10p' "$0"; exit 0 ;;
    *) break ;;
  esac
done
ref=${1:-main}
jobs=${JOBS:-4}
ref_dir=${TMPDIR:-/tmp}/hg-differential-$(git rev-parse --short "$ref")

configure() {  # source dir, build dir
  nice -n 10 cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release -DHG_BUILD_APP=OFF \
    -DHG_BUILD_TESTS=OFF >/dev/null
}

# The reference tree, with this tree's tool and corpus added to its bench folder.
if [ ! -d "$ref_dir" ]; then
  git worktree add --detach "$ref_dir" "$ref" >/dev/null
fi
cp bench/differential.cpp bench/corpus.cpp bench/corpus.hpp "$ref_dir/bench/"
# Older trees have one library for the native logic, newer ones one per layer.
engine_lib=hg_engine
grep -q 'add_library(hushgrain_core' "$ref_dir/CMakeLists.txt" && engine_lib=hushgrain_core
grep -q 'add_executable(differential' "$ref_dir/bench/CMakeLists.txt" ||
  printf '\nadd_executable(differential differential.cpp corpus.cpp)\ntarget_link_libraries(differential PRIVATE %s)\n' \
    "$engine_lib" >>"$ref_dir/bench/CMakeLists.txt"
configure "$ref_dir" "$ref_dir/build"
nice -n 10 cmake --build "$ref_dir/build" -j "$jobs" --target differential >/dev/null
configure . "$build_dir"
nice -n 10 cmake --build "$build_dir" -j "$jobs" --target differential >/dev/null

out=$(mktemp -d)
"$ref_dir/build/bench/differential" --fuzz-corpus fuzz/corpus >"$out/ref.txt" 2>/dev/null &
ref_pid=$!
"$build_dir/bench/differential" --fuzz-corpus fuzz/corpus >"$out/new.txt" 2>/dev/null
wait $ref_pid
if [ $keep -eq 0 ]; then
  git worktree remove --force "$ref_dir"
fi
if diff "$out/ref.txt" "$out/new.txt" >"$out/diff.txt"; then
  echo "differential: identical on $(wc -l <"$out/new.txt") cases ($ref vs working tree)"
  rm -rf "$out"
else
  echo "differential: outputs differ ($ref vs working tree); digests in $out"
  cat "$out/diff.txt"
  exit 1
fi
