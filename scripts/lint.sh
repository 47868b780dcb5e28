#!/bin/sh
# Checks the style of the build in BUILD.
#   scripts/lint.sh BUILD format        clang-format over every C and C++ file; fails on a difference
#   scripts/lint.sh BUILD tidy DIR...   clang-tidy over the files of those folders that BUILD compiles
# clang-tidy takes 5 to 40 s a file, so the files run in parallel, one a core.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
usage() { echo "usage: $0 BUILD format|tidy DIR..." >&2; exit 2; }
[ "$#" -ge 2 ] || usage
# format needs no build yet; BUILD need not exist for it.
build=$(realpath -m "$1")
check=$2
shift 2
cd "$top"

case "$check" in
format)
    git ls-files '*.cpp' '*.h' '*.c' | xargs clang-format-19 --dry-run --Werror
    ;;
tidy)
    [ "$#" -gt 0 ] || { echo "tidy needs at least one folder" >&2; usage; }
    [ -s "$build/compile_commands.json" ] ||
        { echo "$build has no compile_commands.json: build a preset first (make build)" >&2; exit 1; }
    filter=""
    for dir in "$@"; do filter="$filter|$top/$dir/"; done
    filter=${filter#|}
    # The files BUILD compiles, as its compilation database names them.
    sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$build/compile_commands.json" |
        grep -E "^($filter)" | grep -v '/autogen/\|_autogen/' | sort -u |
        # The biggest first, so that no long one is left to run alone at the end.
        xargs ls -S >"$build/tidy-files"
    [ -s "$build/tidy-files" ] || { echo "no files to check under: $*" >&2; exit 1; }
    headers=$(printf '%s' "$*" | sed 's/ /|/g')
    echo "clang-tidy over $(wc -l <"$build/tidy-files") files in: $*"
    xargs -P "$(nproc)" -n 1 clang-tidy-19 --quiet -p "$build" --header-filter="/($headers)/" \
        <"$build/tidy-files"
    ;;
*)
    usage
    ;;
esac
