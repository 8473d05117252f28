#!/usr/bin/env bash
# Runs one test with a home of its own, emptied first:
#
#   run_with_own_home.sh FOLDER PROGRAM [ARGUMENT...]
#
# HOME and the XDG base folders (config, data, cache, state, runtime) point
# into FOLDER, so what the test and the programs it starts write to the
# user's configuration (the file dialogs' history, settings files) stays in
# the build folder, and every run starts from an empty one. CTest runs every
# test through it (cmake/QtTests.cmake).
set -euo pipefail

folder=$1
shift
# FOLDER is removed whole: only a folder named as CTest names them is.
case "$folder" in
    /*/test-homes/?*) ;;
    *)
        echo "run_with_own_home.sh: '$folder' is not a test home (an absolute path .../test-homes/NAME)" >&2
        exit 2
        ;;
esac
rm -rf "$folder"
mkdir -p "$folder/home" "$folder/config" "$folder/data" "$folder/cache" "$folder/state"
mkdir -m 700 "$folder/runtime"  # Qt wants the runtime folder private

export HOME="$folder/home"
export XDG_CONFIG_HOME="$folder/config"
export XDG_DATA_HOME="$folder/data"
export XDG_CACHE_HOME="$folder/cache"
export XDG_STATE_HOME="$folder/state"
export XDG_RUNTIME_DIR="$folder/runtime"
exec "$@"
