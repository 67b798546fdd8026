#!/usr/bin/env bash
# Installs what is needed, builds, and runs the whole test suite: the normal
# build (unit, integration and window tests); then a clang build with
# AddressSanitizer, UndefinedBehaviorSanitizer and the fuzz harnesses, in
# which the unit tests run again and every harness runs over its corpus and
# fuzzes for $VELK_FUZZ_SECONDS seconds (30 by default; 0 runs the corpora
# only); then a clang build with ThreadSanitizer, in which the tests
# labelled "parallel" run on 2, 3 and 8 worker threads.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$ROOT/scripts/install-deps.sh"

JOBS="$(nproc)"
VELK_BUILD_DIR="$ROOT/build" "$ROOT/scripts/build.sh"
# -O1 keeps the sanitizers' reports exact and runs the tests and the fuzzing
# several times faster than -O0.
CC=clang CXX=clang++ VELK_BUILD_DIR="$ROOT/build-fuzz" "$ROOT/scripts/build.sh" \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG="-g -O1" -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
  -DVELK_FUZZ=ON -DVELK_BUILD_SHELL=OFF -DVELK_BUILD_BENCH=OFF

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The tests that read our workbooks back with openpyxl run here too: they are
# cheap and drive the writers with real data. LibreOffice's are left to the
# normal build.
(cd "$ROOT/build-fuzz" && ctest --output-on-failure -j "$JOBS" -L 'unit|openpyxl' -LE libreoffice) \
  > "$ROOT/build-fuzz/ctest.log" 2>&1 \
  || { cat "$ROOT/build-fuzz/ctest.log"; echo "sanitizer test run failed"; exit 1; }
tail -n 3 "$ROOT/build-fuzz/ctest.log"

bash "$ROOT/fuzz/run_fuzz.sh" "$ROOT/build-fuzz" "${VELK_FUZZ_SECONDS:-30}" \
  || { echo "fuzz smoke run found a fault"; exit 1; }

# Any report fails: the first one stops its test program with exit code 66.
# Reports go to files because the tests capture standard error, where a
# report would be lost with what they capture; a file holding only the
# symbolizer's notes on very long names is no report.
CC=clang CXX=clang++ VELK_BUILD_DIR="$ROOT/build-tsan" "$ROOT/scripts/build.sh" \
  -DVELK_TSAN=ON -DVELK_BUILD_SHELL=OFF -DVELK_BUILD_BENCH=OFF
TSAN_REPORTS="$ROOT/build-tsan/tsan-reports"
for threads in 2 3 8; do
  rm -rf "$TSAN_REPORTS" && mkdir -p "$TSAN_REPORTS"
  log="$ROOT/build-tsan/ctest-$threads-threads.log"
  (cd "$ROOT/build-tsan" && TSAN_OPTIONS="halt_on_error=1:exitcode=66:log_path=$TSAN_REPORTS/report:suppressions=$ROOT/scripts/tsan.supp" \
    VELK_WORKER_THREADS=$threads ctest --output-on-failure -j "$JOBS" -L parallel -LE libreoffice) > "$log" 2>&1 \
    && ! grep -qs "ThreadSanitizer" "$TSAN_REPORTS"/* \
    || { cat "$log" "$TSAN_REPORTS"/* 2>/dev/null; echo "ThreadSanitizer run on $threads worker threads failed"; exit 1; }
  echo "ThreadSanitizer, $threads worker threads: $(grep 'tests passed' "$log")"
done

cd "$ROOT/build"
ctest --output-on-failure -j "$JOBS"
