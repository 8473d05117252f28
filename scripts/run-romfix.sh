#!/usr/bin/env bash
# Builds both programs and starts romfix, passing it any arguments (an image
# to load). cartsend is then build/cartsend/ui/cartsend.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
need_packages "${BUILD_PACKAGES[@]}"

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(jobs)"

echo "Built. Start the serial loader with: build/cartsend/ui/cartsend"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display is set: start romfix from a desktop session (build/romfix/ui/romfix)." >&2
    exit 1
fi
exec build/romfix/ui/romfix "$@"
