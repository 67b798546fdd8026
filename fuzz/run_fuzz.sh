#!/usr/bin/env bash
# Runs the fuzz harnesses of a VELK_FUZZ build: each first executes every
# input of its seed corpus and of its regression folder, then fuzzes for the
# given seconds. Harnesses run side by side, as many at a time as there are
# cores (or $VELK_FUZZ_JOBS). Any crash, sanitizer report, timeout (> 10 s)
# or use of more than 4 GB fails the run; the input that did it is kept in
# <build>/fuzz/findings/<harness>/ and the harness's log is printed. A
# harness of reads in pieces (<part>_pieces) also runs the regressions of
# its part's harness.
#
#   fuzz/run_fuzz.sh <build folder> <seconds> [harness ...]
#
# Extra libFuzzer options can be given in $VELK_FUZZ_OPTIONS.
set -euo pipefail
SOURCE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
BUILD="$(cd "$1" && pwd)"
SECONDS_EACH="$2"
shift 2

# The harnesses this build made, each with its dictionaries and largest
# input (the list lives in fuzz/CMakeLists.txt).
HARNESSES="$(cat "$BUILD/fuzz/harnesses.txt")"

selected=("$@")
out="$BUILD/fuzz"
mkdir -p "$out/dict" "$out/logs" "$out/findings" "$out/grown"

jobs=()
while read -r name dicts max_len; do
  [[ -z "$name" ]] && continue
  if ((${#selected[@]})) && [[ ! " ${selected[*]} " == *" $name "* ]]; then continue; fi
  dict_args=()
  if [[ "$dicts" != "-" ]]; then
    : > "$out/dict/$name.dict"
    for d in ${dicts//,/ }; do cat "$SOURCE/dictionaries/$d.dict" >> "$out/dict/$name.dict"; done
    dict_args=(-dict="$out/dict/$name.dict")
  fi
  corpora=("$out/grown/$name" "$out/corpus/$name")
  regressions=("$SOURCE/regressions/$name")
  [[ "$name" == *_pieces ]] && regressions+=("$SOURCE/regressions/${name%_pieces}")
  for folder in "${regressions[@]}"; do [[ -d "$folder" ]] && corpora+=("$folder"); done
  mkdir -p "$out/grown/$name" "$out/findings/$name"
  jobs+=("$name|${dict_args[*]:-}|$max_len|${corpora[*]}")
done <<< "$HARNESSES"

run_one() {
  IFS='|' read -r name dict max_len corpora <<< "$1"
  # shellcheck disable=SC2086  # the dictionary option and the corpus folders split on blanks
  if "$BUILD/fuzz/fuzz_$name" $dict -max_len="$max_len" -timeout=10 -rss_limit_mb=4096 \
       -malloc_limit_mb=4096 -max_total_time="$SECONDS_EACH" -print_final_stats=1 -print_funcs=0 -close_fd_mask=3 \
       -artifact_prefix="$BUILD/fuzz/findings/$name/" ${VELK_FUZZ_OPTIONS:-} $corpora \
       > "$BUILD/fuzz/logs/$name.log" 2>&1; then
    printf '%-27s %s\n' "$name" "$(grep -E '^stat::number_of_executed_units' "$BUILD/fuzz/logs/$name.log" | awk '{print $2}') runs, no finding"
  else
    printf '%-27s FAILED (log below)\n' "$name"
    tail -n 60 "$BUILD/fuzz/logs/$name.log"
    return 1
  fi
}
export -f run_one
export BUILD SECONDS_EACH VELK_FUZZ_OPTIONS

printf '%s\n' "${jobs[@]}" | xargs -d '\n' -P "${VELK_FUZZ_JOBS:-$(nproc)}" -I{} bash -c 'run_one "$@"' _ {}
