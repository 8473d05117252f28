#!/usr/bin/env bash
# Builds everything and runs the whole test suite: the normal build, the
# AddressSanitizer + UndefinedBehaviorSanitizer build, then a short fuzz run of
# the romfix core (FUZZ_SECONDS, default 60; 0 skips it).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
need_packages "${BUILD_PACKAGES[@]}" "${INSTALL_CHECK_PACKAGES[@]}" clang libclang-rt-14-dev

echo "== build and test =="
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(jobs)"
ctest --test-dir build --output-on-failure -j "$(jobs)"

echo "== sanitizer build and test =="
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DENABLE_SANITIZERS=ON >/dev/null
cmake --build build-asan -j "$(jobs)"
ctest --test-dir build-asan --output-on-failure -j "$(jobs)"

if [ "${FUZZ_SECONDS:-60}" != 0 ]; then
    echo "== fuzz the romfix core for ${FUZZ_SECONDS:-60} s =="
    scripts/fuzz.sh "${FUZZ_SECONDS:-60}"
fi
