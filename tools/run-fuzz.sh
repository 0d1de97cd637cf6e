#!/usr/bin/env bash
# Builds every tests/fuzz/*_fuzz.cpp as a libFuzzer target (clang++, with AddressSanitizer),
# linked with the kit built by clang into build-fuzz/, and runs each for a bounded time.
#   tools/run-fuzz.sh [seconds per target, default 20]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${1:-20}
out="$root/build-fuzz"
command -v clang++ >/dev/null || { echo "clang++ not found" >&2; exit 1; }

# The kit, built by clang with the fuzzer's instrumentation.
CC=clang CXX=clang++ cmake -S "$root" -B "$out/lib" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCX_BUILD_TESTS=OFF -DCX_BUILD_BENCH=OFF \
  "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link,address -fno-omit-frame-pointer" >/dev/null
cmake --build "$out/lib" -j4 --target cxkit >/dev/null

status=0
for src in "$root"/tests/fuzz/*_fuzz.cpp; do
  name=$(basename "$src" .cpp)
  clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address -I"$root" -I"$root/kit" "$src" \
    "$out/lib/archive/libcxkit.a" $(pkg-config --libs odbcinst) -lpthread -ldl -o "$out/$name"
  mkdir -p "$out/corpus/$name"
  echo "== $name (${seconds}s)"
  if ! "$out/$name" -max_total_time="$seconds" -max_len=256 -timeout=10 "$out/corpus/$name" \
       > "$out/$name.log" 2>&1; then
    echo "FAILED: $name (see $out/$name.log)"; tail -30 "$out/$name.log"; status=1
  fi
done
exit $status
