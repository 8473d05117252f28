#!/usr/bin/env bash
# Fuzzes the romfix core with libFuzzer for the given number of seconds
# (default 60), split between its two targets: the reader, title walk, scan
# and finish (romfix_core_fuzz) get half, the 6809 decoder, code walk and
# listing (romfix_disasm_fuzz) the rest. Each keeps its corpus in build-fuzz/;
# crashes land in build-fuzz/ too. The status is 1 when either target failed.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
need_packages cmake make clang libclang-rt-14-dev
seconds="${1:-60}"
# libFuzzer takes a time of 0 as no limit: each target runs at least 1 s.
core_seconds=$((seconds / 2 > 0 ? seconds / 2 : 1))
disasm_seconds=$((seconds - core_seconds > 0 ? seconds - core_seconds : 1))
CXX=clang++ cmake -S . -B build-fuzz -DBUILD_FUZZERS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j "$(jobs)"
mkdir -p build-fuzz/corpus build-fuzz/corpus-disasm
cd build-fuzz
status=0
echo "== romfix_core_fuzz for $core_seconds s =="
./fuzz/romfix_core_fuzz -dict=../fuzz/romfix_core.dict -max_total_time="$core_seconds" -max_len=33000 \
    -print_final_stats=1 corpus ../fuzz/seeds || status=1
echo "== romfix_disasm_fuzz for $disasm_seconds s =="
./fuzz/romfix_disasm_fuzz -dict=../fuzz/romfix_core.dict -max_total_time="$disasm_seconds" -max_len=33000 \
    -print_final_stats=1 corpus-disasm ../fuzz/seeds || status=1
exit "$status"
