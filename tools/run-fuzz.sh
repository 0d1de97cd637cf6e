#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ and runs each for a bounded time.
#   tools/run-fuzz.sh [seconds per target, default 20]
# Exit status: 0 when no target found a crash; the crashing input is left in build-fuzz/artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-20}
out=$root/build-fuzz

CC=clang CXX=clang++ cmake -S "$root" -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCX_FUZZ=ON \
  -DCX_BUILD_BENCH=OFF >/dev/null
cmake --build "$out" -j 4 --target fuzz_url fuzz_envelope >/dev/null

# No driver-wide settings file: nothing is logged, nothing leaves the process.
export CX_DRIVER_CONFIG=/nonexistent/caldrix.ini
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p "$out/artifacts"
for target in url envelope; do
  work=$out/corpus-$target
  mkdir -p "$work"
  cp -n "$root/tests/fuzz/corpus/$target/"* "$work/" 2>/dev/null || true
  echo "== fuzz_$target for ${seconds}s"
  "$out/bin/fuzz_$target" -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$out/artifacts/$target-" -print_final_stats=1 "$work" 2>"$out/fuzz_$target.log" ||
    { tail -60 "$out/fuzz_$target.log"; exit 1; }
  grep -E "stat::number_of_executed_units|stat::new_units_added" "$out/fuzz_$target.log" || true
done
