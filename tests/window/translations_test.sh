#!/bin/sh
# Fails when a text of the tool has no finished translation in a language, or a translation's
# text is gone from the code: lupdate, run on a copy of each .ts file, marks the first
# "unfinished" and the second "obsolete" or "vanished".
# Usage: translations_test.sh LUPDATE "TS_FILES" SOURCE...
set -eu
lupdate=$1 ts_files=$2
shift 2
copies=$(mktemp -d)
trap 'rm -rf "$copies"' EXIT
status=0
for ts in $ts_files; do
    copy="$copies/$(basename "$ts")"
    cp "$ts" "$copy"
    "$lupdate" -silent -locations none -no-ui-lines "$@" -ts "$copy"
    if grep -qE 'type="(unfinished|obsolete|vanished)"' "$copy"; then
        echo "$(basename "$ts") is not up to date with the code:"
        grep -B1 -E 'type="(unfinished|obsolete|vanished)"' "$copy"
        status=1
    fi
done
[ "$status" -eq 0 ] || echo 'Run "cmake --build build/dev --target update_translations", then translate what it marks.'
exit "$status"
