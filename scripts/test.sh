#!/usr/bin/env bash
# Builds everything and runs the whole test suite: the format check of every
# source (CHECK_FORMAT, default 1; 0 skips it), the check that no tracked file
# holds a merge's conflict markers (in a git checkout), the normal build, the
# AddressSanitizer + UndefinedBehaviorSanitizer build, then a short fuzz run of
# the romfix core (FUZZ_SECONDS, default 60; 0 skips it).
#
# Configure and build output goes to build.log in each build folder and the
# fuzzer's to build-fuzz/fuzz.log; a log is printed only when its step fails.
# The builds and tests run with a stand-in home: HOME and the XDG base folders
# point into a temporary folder, which must still be empty at the end (every
# test has a home of its own in its build folder, and the builds write none),
# and the checkout must be as it was outside the build folders.
#
# The last line is the verdict, "N passed, N failed": every CTest test of both
# builds, and the format check, the conflict-marker check, the fuzz run and the
# check that nothing outside the build folders changed as one more each. The
# exit status is 1 when any failed.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
need_packages "${BUILD_PACKAGES[@]}" "${INSTALL_CHECK_PACKAGES[@]}" clang libclang-rt-14-dev clang-format

passed=0
failed=0

# show_log TITLE FILE: a failed step's log, between markers.
show_log() {
    echo "---- $1 ($2) ----"
    cat "$2"
    echo "---- end of $1 ----"
}

# Adds CTest's counts from its "N% tests passed, F tests failed out of T" line
# in the given log; a run that did not get that far counts as one failure.
count_ctest() {
    local summary total failures
    summary=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$1" | tail -n 1 || true)
    if [ -z "$summary" ]; then
        failed=$((failed + 1))
        return
    fi
    failures=$(sed -E 's/.* ([0-9]+) tests? failed out of.*/\1/' <<<"$summary")
    total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$summary")
    passed=$((passed + total - failures))
    failed=$((failed + failures))
}

# build_and_test DIR CMAKE-OPTIONS...: configures and builds quietly into DIR,
# then runs its tests. A failed configure or build counts as one failure.
build_and_test() {
    local dir="$1"
    shift
    mkdir -p "$dir"
    local log="$dir/build.log"
    if ! { cmake -S . -B "$dir" "$@" && cmake --build "$dir" -j "$(jobs)"; } >"$log" 2>&1 </dev/null; then
        show_log "configure and build of $dir" "$log"
        echo "Build in $dir failed."
        failed=$((failed + 1))
        return
    fi
    # The per-test result lines stay; the "Start" lines of a parallel run go.
    (cd "$dir" && ctest --output-on-failure -j "$(jobs)") </dev/null 2>&1 | tee "$dir/ctest.log" \
        | grep -Ev '^ +Start +[0-9]+: ' || true
    count_ctest "$dir/ctest.log"
}

# The C++ sources under version control; every file when this is no checkout.
sources() {
    if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        git ls-files -z -- '*.cpp' '*.h'
    else
        find romfix cartsend desktop tests fuzz bench -name '*.cpp' -print0 -o -name '*.h' -print0
    fi
}

# What the checkout holds beside its commit, build folders left out: changes
# to tracked files and the untracked files with their contents.
checkout_state() {
    git rev-parse --is-inside-work-tree >/dev/null 2>&1 || return 0
    # The stand-in home has no git configuration: the checkout is trusted here.
    local git=(git -c safe.directory="$PWD")
    "${git[@]}" diff HEAD --binary
    "${git[@]}" ls-files -z --others --exclude-standard | xargs -0 -r sha256sum --
}

if [ "${CHECK_FORMAT:-1}" != 0 ]; then
    echo "== format check =="
    mkdir -p build
    if { sources | xargs -0 -r clang-format --dry-run --Werror; } >build/format.log 2>&1; then
        echo "Every source is formatted."
        passed=$((passed + 1))
    else
        echo "Not formatted as .clang-format says (details in build/format.log):"
        grep -oE '^[^:]+\.(cpp|h):' build/format.log | sort -u | sed 's/:$//; s/^/  /' || true
        echo "Format them with: git ls-files '*.cpp' '*.h' | xargs clang-format -i"
        failed=$((failed + 1))
    fi
fi

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    echo "== conflict markers =="
    if bash scripts/check-conflict-markers.sh; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
    fi
fi

checkout_before=$(checkout_state | sha256sum)
stand_in_home=$(mktemp -d "${TMPDIR:-/tmp}/stand-in-home.XXXXXX")
trap 'rm -rf "$stand_in_home"' EXIT
. tests/support/own_home.sh
use_own_home "$stand_in_home"

echo "== build and test =="
build_and_test build -DCMAKE_BUILD_TYPE=RelWithDebInfo

echo "== sanitizer build and test =="
build_and_test build-asan -DCMAKE_BUILD_TYPE=Debug -DENABLE_SANITIZERS=ON

fuzz_seconds="${FUZZ_SECONDS:-60}"
if [ "$fuzz_seconds" != 0 ]; then
    echo "== fuzz the romfix core for $fuzz_seconds s =="
    mkdir -p build-fuzz
    if scripts/fuzz.sh "$fuzz_seconds" >build-fuzz/fuzz.log 2>&1 </dev/null; then
        echo "Fuzz run passed (log: build-fuzz/fuzz.log)."
        passed=$((passed + 1))
    else
        show_log "fuzz run" build-fuzz/fuzz.log
        echo "Fuzz run failed."
        failed=$((failed + 1))
    fi
fi

echo "== nothing changed outside the build folders =="
written=$(cd "$stand_in_home" && find . -mindepth 2 | sed 's|^\./||' | LC_ALL=C sort)
if [ -n "$written" ]; then
    echo "Written to the home or the XDG folders instead of a test's own home:"
    sed 's/^/  /' <<<"$written"
    failed=$((failed + 1))
elif [ "$(checkout_state | sha256sum)" != "$checkout_before" ]; then
    echo "The checkout changed outside the build folders during the run:"
    git -c safe.directory="$PWD" status --short | sed 's/^/  /'
    failed=$((failed + 1))
else
    echo "The home, the XDG folders and the checkout are as they were."
    passed=$((passed + 1))
fi

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
