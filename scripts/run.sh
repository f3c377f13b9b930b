#!/usr/bin/env bash
# Builds the application (Release, page included) and starts its window.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DHG_BUILD_TESTS=OFF \
  -DHG_BUILD_BENCH=OFF >/dev/null
cmake --build build-release -j "$(nproc)" --target hushgrain-client
exec ./build-release/hushgrain-client
