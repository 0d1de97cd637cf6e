#!/usr/bin/env bash
# Builds every tests/fuzz/*_fuzz.cpp as a libFuzzer target with clang into build-fuzz/ and runs
# each for a bounded time.
#   tools/run-fuzz.sh [seconds per target, default 20]
# Exit status: 0 when no target found a crash; crashing inputs are left in build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-20}
out=$root/build-fuzz
command -v clang++ >/dev/null || { echo "clang++ not found" >&2; exit 1; }

CC=clang CXX=clang++ cmake -S "$root" -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCX_FUZZ=ON \
  -DCX_BUILD_BENCH=OFF >/dev/null
cmake --build "$out" -j "$(nproc)" --target fuzz_all >/dev/null

# No driver-wide settings file: nothing is logged, nothing leaves the process.
export CX_DRIVER_CONFIG=/nonexistent/caldrix.ini
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p "$out/artifacts"
status=0
for src in "$root"/tests/fuzz/*_fuzz.cpp; do
  target=$(basename "$src" .cpp)
  work=$out/corpus/$target
  mkdir -p "$work"
  cp -n "$root/tests/fuzz/corpus/$target/"* "$work/" 2>/dev/null || true
  echo "== $target for ${seconds}s"
  if ! "$out/bin/$target" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
       -artifact_prefix="$out/artifacts/$target-" -print_final_stats=1 "$work" 2>"$out/$target.log"; then
    echo "FAILED: $target"; tail -60 "$out/$target.log"; status=1
    continue
  fi
  grep -E "stat::number_of_executed_units" "$out/$target.log" || true
done
exit $status
