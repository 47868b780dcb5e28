#!/bin/sh
# Writes debian/changelog, made from CHANGELOG.md, to standard output:
#   scripts/debian-changelog.sh [ITP-BUG] >debian/changelog
# Each "## VERSION (YYYY-MM-DD)" heading becomes the entry of Debian revision VERSION-1, signed by
# the maintainer debian/control names, and each "- " item a "*" line. Given the number of the bug
# that announces the package to Debian, the first release's entry closes it.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
source=$top/CHANGELOG.md
itp=${1:-}
case "$itp" in
*[!0-9]*) echo "usage: $0 [ITP-BUG], a bug number" >&2; exit 2 ;;
esac
maintainer=$(sed -n 's/^Maintainer: *//p' "$top/debian/control")
first=$(sed -n 's/^## \([^ ]*\) .*/\1/p' "$source" | tail -n 1)

awk -v maintainer="$maintainer" -v first="$first" -v itp="$itp" '
function flush_item() {
    if (item == "") return
    n = split(item, words, " ")
    line = "  *"
    for (i = 1; i <= n; i++) {
        if (length(line) + 1 + length(words[i]) > 78) { print line; line = "   " }
        line = line " " words[i]
    }
    print line
    item = ""
}
function flush_entry() {
    flush_item()
    if (version == "") return
    cmd = "date -u -R -d " date
    cmd | getline stamp
    close(cmd)
    print ""
    print " -- " maintainer "  " stamp
    print ""
}
/^## / {
    flush_entry()
    version = $2
    date = $3
    gsub(/[()]/, "", date)
    print "kestrow-restore (" version "-1) unstable; urgency=medium"
    print ""
    if (version == first && itp != "") item = "Initial release. (Closes: #" itp ")"
    next
}
/^- / { flush_item(); item = substr($0, 3); next }
/^  +[^ ]/ { if (item != "") { sub(/^ +/, ""); item = item " " $0 } next }
END { flush_entry() }
' "$source" | sed '$d'
