#!/usr/bin/env bash
# Fails when a tracked file holds a line a merge left unresolved: one that
# starts with seven '<', '>' or '|' followed by a space or the line's end, or
# is seven '=' alone (git's conflict markers, the '|' one from diff3 style).
#
#   check-conflict-markers.sh [CHECKOUT]
#
# Looks in the checkout given (default: the one this script is in) and lists
# each such line as FILE:LINE:TEXT. Binary files are passed over. Exit status:
# 0 none, 1 some found, 2 not a checkout.
set -euo pipefail
checkout=${1:-$(dirname "$0")/..}
cd "$checkout"
git=(git -c safe.directory="$PWD")
if ! "${git[@]}" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    echo "check-conflict-markers.sh: $PWD is not a git checkout" >&2
    exit 2
fi
# The markers are written as counts so that this file holds none itself.
pattern='^([<>|]{7}( |$)|={7}$)'
if found=$("${git[@]}" grep -I -n -E "$pattern" -- .); then
    echo "Conflict markers in tracked files; resolve the merge:"
    sed 's/^/  /' <<<"$found"
    exit 1
fi
echo "No conflict markers in tracked files."
