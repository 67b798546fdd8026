#!/usr/bin/env bash
# Installs what is needed, builds, and runs the whole test suite: the normal
# build (unit, integration and window tests), then the unit tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$ROOT/scripts/install-deps.sh"

JOBS="$(nproc)"
VELK_BUILD_DIR="$ROOT/build" "$ROOT/scripts/build.sh"
VELK_BUILD_DIR="$ROOT/build-asan" "$ROOT/scripts/build.sh" \
  -DCMAKE_BUILD_TYPE=Debug -DVELK_SANITIZE=ON -DVELK_BUILD_SHELL=OFF -DVELK_BUILD_BENCH=OFF

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd "$ROOT/build-asan" && ctest --output-on-failure -j "$JOBS" -L unit) > "$ROOT/build-asan/ctest.log" 2>&1 \
  || { cat "$ROOT/build-asan/ctest.log"; echo "sanitizer test run failed"; exit 1; }
tail -n 3 "$ROOT/build-asan/ctest.log"

cd "$ROOT/build"
ctest --output-on-failure -j "$JOBS"
