#!/usr/bin/env bash
# scripts/check-conflict-markers.sh on small checkouts of one file each:
# every kind of marker git writes is found in a tracked text file, and text
# that only looks like one, an untracked file or a binary file is let be.
set -euo pipefail
checker=$(cd "$(dirname "$0")/../../scripts" && pwd)/check-conflict-markers.sh
work=$(mktemp -d "${TMPDIR:-/tmp}/conflict-markers.XXXXXX")
trap 'rm -rf "$work"' EXIT

failures=0
n=0
# expect STATUS NAME CONTENT [untracked]: a checkout holding NAME with
# CONTENT (printf format), tracked unless told otherwise.
expect() {
    local status=$1 name=$2 content=$3 how=${4:-tracked}
    n=$((n + 1))
    local checkout="$work/$n"
    git init -q "$checkout"
    # shellcheck disable=SC2059
    printf "$content" >"$checkout/$name"
    [ "$how" = untracked ] || git -C "$checkout" add "$name"
    local actual=0 output
    output=$(bash "$checker" "$checkout" 2>&1) || actual=$?
    if [ "$actual" -ne "$status" ]; then
        echo "FAIL: $name ($how, $(printf '%q' "$content")): exit $actual, expected $status"$'\n'"$output" >&2
        failures=$((failures + 1))
    elif [ "$status" -eq 1 ] && ! grep -q "^  $name:[0-9]*:" <<<"$output"; then
        echo "FAIL: $name: the marker's file and line are not named:"$'\n'"$output" >&2
        failures=$((failures + 1))
    fi
}

lt=$(printf '<%.0s' 1 2 3 4 5 6 7)
gt=$(printf '>%.0s' 1 2 3 4 5 6 7)
eq=$(printf '=%.0s' 1 2 3 4 5 6 7)
bar=$(printf '|%.0s' 1 2 3 4 5 6 7)

expect 1 page.1.in "text\n$lt HEAD\nours\n$eq\ntheirs\n$gt watch\n"
expect 1 ours.md "a\n$lt HEAD\nb\n"
expect 1 theirs.cpp "a\n$gt branch\n"
expect 1 middle.txt "a\n$eq\nb\n"
expect 1 base.txt "$bar merged common ancestors\n"
expect 1 bare.txt "$lt\n"
expect 1 last-line.txt "a\n$gt"
expect 0 clean.txt "nothing to see\n"
expect 0 inline.txt "a $lt HEAD in a sentence\n"
expect 0 underline.md "Title\n$eq=\n"
expect 0 arrows.txt "$lt<\n"
expect 0 untracked.txt "$lt HEAD\n" untracked
expect 0 image.bin "\0\1\2\n$lt HEAD\n"

# Outside a checkout it says so, apart from finding nothing.
mkdir "$work/plain"
status=0
bash "$checker" "$work/plain" >/dev/null 2>&1 || status=$?
[ "$status" -eq 2 ] || { echo "FAIL: a folder outside git: exit $status, expected 2" >&2; failures=$((failures + 1)); }

if [ "$failures" -ne 0 ]; then
    echo "$failures of $((n + 1)) cases failed" >&2
    exit 1
fi
echo "PASS: $((n + 1)) cases"
