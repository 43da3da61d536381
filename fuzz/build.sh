#!/bin/sh
# Builds the runner's fuzz target with clang and libFuzzer, AddressSanitizer and UBSan.
# Usage: fuzz/build.sh [output-dir]   then   <output-dir>/runner_fuzz fuzz/corpus -max_total_time=600
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-"$root/build/fuzz"}
mkdir -p "$out"
${CXX:-clang++-14} -std=c++20 -g -O1 -fno-omit-frame-pointer \
  -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -DXEMY_VERSION_MAJOR=19 -DXEMY_VERSION_MINOR=2 -DXEMY_VERSION_PATCH=21 \
  -I"$root" \
  "$root/fuzz/runner_fuzz.cpp" "$root/module/sql/script_runner.cpp" "$root/module/sql/codepage.cpp" \
  "$root/host/error_chain.cpp" \
  -o "$out/runner_fuzz"
echo "$out/runner_fuzz"
