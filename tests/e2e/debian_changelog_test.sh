#!/bin/sh
# debian/changelog is what scripts/debian-changelog.sh makes from CHANGELOG.md, closing the ITP
# bug that it closes now, and the newest release there is the version CMake builds.
#   tests/e2e/debian_changelog_test.sh PROJECT_VERSION
set -eu
top=$(cd "$(dirname "$0")/../.." && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }

itp=$(sed -n 's/.*(Closes: #\([0-9]*\)).*/\1/p' "$top/debian/changelog" | tail -n 1)
make="scripts/debian-changelog.sh${itp:+ $itp}"
made=$(mktemp)
trap 'rm -f "$made"' EXIT
# shellcheck disable=SC2086
sh "$top/scripts/debian-changelog.sh" $itp >"$made"
diff -u "$top/debian/changelog" "$made" ||
    fail "debian/changelog is not made from CHANGELOG.md: run $make >debian/changelog"
newest=$(sed -n 's/^## \([^ ]*\) .*/\1/p' "$top/CHANGELOG.md" | head -n 1)
[ "$newest" = "$1" ] || fail "CHANGELOG.md's newest release is $newest, CMake builds $1"
