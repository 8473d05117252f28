#!/usr/bin/env bash
# Builds romfix alone (not cartsend, nor the tests) in build/, the folder the
# test script builds too, and starts it, passing it any arguments (an image to
# load). One short line per step; the build's output goes to
# build/run-romfix.log and is shown only when the build fails.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
echo "Checking the Debian packages the build needs..."
need_packages "${BUILD_PACKAGES[@]}"

mkdir -p build
log=build/run-romfix.log
: >"$log"
# step TEXT COMMAND...: says what it does, then does it quietly.
step() {
    echo "$1"
    if ! "${@:2}" >>"$log" 2>&1 </dev/null; then
        cat "$log" >&2
        echo "That failed (its output is above and in $log)." >&2
        exit 1
    fi
}
step "Configuring build/ ..." cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
step "Building romfix ..." cmake --build build --target romfix -j "$(jobs)"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display is set: start romfix from a desktop session (build/romfix/ui/romfix)." >&2
    exit 1
fi
echo "Starting build/romfix/ui/romfix"
exec build/romfix/ui/romfix "$@"
