#!/usr/bin/env bash
# Builds and runs every test: a normal build (unit tests, the page's lint, type check and tests,
# and the end-to-end tests of the real window under Xvfb), a smoke run of the fuzz harnesses, an
# ASan+UBSan build, and a TSan build of the threaded suites. Exits non-zero when any stage fails.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

JOBS=$(nproc)
status=0

stage() { # name build-dir ctest-args... (cmake arguments come from CMAKE_ARGS)
  local name=$1 dir=$2; shift 2
  echo "=== ${name}: configure and build (${dir})"
  cmake -S . -B "$dir" -G Ninja "${CMAKE_ARGS[@]}" >/dev/null
  cmake --build "$dir" -j "$JOBS"
  echo "=== ${name}: ctest"
  if ! ctest --test-dir "$dir" -j "$JOBS" --output-on-failure "$@"; then
    echo "=== ${name}: FAILED"
    status=1
  fi
}

echo "=== format: clang-format --dry-run --Werror on the C and C++ sources (.clang-format)"
if ! find src tests tools bench fuzz \( -name '*.cpp' -o -name '*.hpp' -o -name '*.h' -o -name '*.c' \) \
     -print0 | xargs -0 clang-format --dry-run --Werror; then
  echo "=== format: FAILED (clang-format -i on the files named above)"
  status=1
fi

# Every compiler warning fails the build here (the normal configure of scripts/run.sh does not).
WERROR=-DCMAKE_COMPILE_WARNING_AS_ERROR=ON

# The test variant of the application accepts --automation for WebKitWebDriver.
CMAKE_ARGS=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DHG_AUTOMATION=ON "$WERROR")
stage "normal" build

# Lint (with the React hooks rules) and the strict type check first; each step runs, so one
# lint finding does not hide a failing test.
for step in lint typecheck test; do
  echo "=== page: npm run ${step}"
  if ! (cd ui && npm run --silent "$step"); then
    echo "=== page: ${step} FAILED"
    status=1
  fi
done

echo "=== end-to-end: the real window under Xvfb"
if ! bash scripts/e2e.sh build; then
  echo "=== end-to-end: FAILED"
  status=1
fi

echo "=== fuzz smoke: each libFuzzer harness over its seed corpus and a fixed run count from a fixed seed (fuzz/README.md)"
if ! bash fuzz/run.sh --smoke --jobs "$JOBS"; then
  echo "=== fuzz smoke: FAILED"
  status=1
fi

CMAKE_ARGS=(-DCMAKE_BUILD_TYPE=Debug -DHG_SANITIZE=address -DHG_BUILD_BENCH=OFF "$WERROR")
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 stage "asan+ubsan" build-asan

# The threaded suites only: TSan slows everything tenfold.
CMAKE_ARGS=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DHG_SANITIZE=thread -DHG_BUILD_BENCH=OFF
            -DHG_BUILD_APP=OFF "$WERROR")
TSAN_OPTIONS=halt_on_error=1 stage "tsan" build-tsan -L threaded

if [ $status -eq 0 ]; then echo "=== all stages passed"; else echo "=== some stage FAILED"; fi
exit $status
