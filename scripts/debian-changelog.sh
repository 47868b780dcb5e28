#!/bin/sh
# Writes CHANGELOG.md as a Debian changelog, compressed as Debian policy asks (gzip -n9):
#   scripts/debian-changelog.sh CHANGELOG.md "Name <address>" OUT.gz
# Each "## VERSION (YYYY-MM-DD)" heading becomes an entry, each "- " item a "*" line.
set -eu
source=$1
maintainer=$2
out=$3

awk -v maintainer="$maintainer" '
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
    print "kestrow-restore (" version ") unstable; urgency=medium"
    print ""
    next
}
/^- / { flush_item(); item = substr($0, 3); next }
/^  +[^ ]/ { if (item != "") { sub(/^ +/, ""); item = item " " $0 } next }
END { flush_entry() }
' "$source" | sed '$d' | gzip -n9 >"$out"
