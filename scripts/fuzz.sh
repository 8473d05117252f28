#!/usr/bin/env bash
# Fuzzes the romfix core (reader, title walk, scan, finish) with libFuzzer for
# the given number of seconds (default 60). Crashes land in build-fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
need_packages cmake make clang libclang-rt-14-dev
seconds="${1:-60}"
CXX=clang++ cmake -S . -B build-fuzz -DBUILD_FUZZERS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz -j "$(jobs)"
mkdir -p build-fuzz/corpus
cd build-fuzz
./fuzz/romfix_core_fuzz -dict=../fuzz/romfix_core.dict -max_total_time="$seconds" -max_len=33000 \
    -print_final_stats=1 corpus ../fuzz/seeds
