#!/usr/bin/env bash
# Runs one test with a home of its own, emptied first:
#
#   run_with_own_home.sh FOLDER PROGRAM [ARGUMENT...]
#
# HOME and the XDG base folders (config, data, cache, state, runtime) point
# into FOLDER, so what the test and the programs it starts write to the
# user's configuration (the file dialogs' history, settings files) stays in
# the build folder, and every run starts from an empty one. The serial
# port's lock files go to FOLDER/lock ($CARTSEND_LOCK_DIR), open to every
# user as the system's lock folder is, never to the system's. CTest runs
# every test through it (cmake/QtTests.cmake).
set -euo pipefail
. "$(dirname "$0")/own_home.sh"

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
use_own_home "$folder"
mkdir -m 1777 "$folder/lock"
export CARTSEND_LOCK_DIR="$folder/lock"
exec "$@"
