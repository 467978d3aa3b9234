#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each in turn for a while, starting from its seeds
# in fuzz/corpus/<target>/ (which are read, never written). A crash or a broken property fails
# the run and leaves the input beside the log.
# Usage: fuzz/run.sh [seconds per target, default 8] [target ...]
# LUMETRA_FUZZ_BUILD: build folder (default build-fuzz); LUMETRA_FUZZ_WORK: folder for the
# corpora the runs grow and the logs (default: a temporary one, removed when all passed).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-8}
shift || true
build=${LUMETRA_FUZZ_BUILD:-$top/build-fuzz}
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
CC=clang-14 CXX=clang++-14 cmake -S "$top" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
  -DLUMETRA_FUZZ=ON >/dev/null
cmake --build "$build" --target fuzzers --parallel "$(nproc)" >/dev/null

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for dir in "$top"/fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi
work=${LUMETRA_FUZZ_WORK:-}
keep=1
[ -n "$work" ] || { work=$(mktemp -d); keep=0; }
status=0
for t in "${targets[@]}"; do
  mkdir -p "$work/$t"
  log="$work/$t.log"
  if "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$work/$t-" "$work/$t" "$top/fuzz/corpus/$t" >"$log" 2>&1; then
    # "#N DONE cov: C ft: F corp: ..." is libFuzzer's closing summary.
    summary=$(grep -E '^#[0-9]+[[:space:]]+DONE' "$log" | tail -n 1 || true)
    echo "fuzz $t: ok, ${seconds}s: ${summary:-no summary}"
  else
    status=1
    keep=1
    echo "fuzz $t: FAILED (log $log)"
    grep -E 'ERROR|property broken|SUMMARY|Test unit written' "$log" | head -n 20 || true
  fi
done
[ "$keep" = 1 ] || rm -rf "$work"
exit $status
