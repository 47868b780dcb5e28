#!/bin/sh
# Makes the Debian source of the tool in DIR: the upstream tarball kestrow-restore_VERSION.orig.tar.xz,
# which git archive makes without debian/, and the tree the package builds from, that tarball
# unpacked into DIR/kestrow-restore-VERSION with debian/ added.
#   scripts/debian-source.sh DIR [COMMIT]
# Without COMMIT it takes the files git tracks as the working tree has them; a release takes its
# tag. VERSION is the upstream part of debian/changelog's newest entry.
set -eu
case $# in
1 | 2) ;;
*) echo "usage: $0 DIR [COMMIT]" >&2; exit 2 ;;
esac
top=$(cd "$(dirname "$0")/.." && pwd)
dir=$1
cd "$top"
if [ "$#" -eq 2 ]; then
    commit=$2
else
    # A commit of the working tree's tracked files that no branch and no stash list records.
    commit=$(git stash create)
    commit=${commit:-HEAD}
fi
version=$(git show "$commit:debian/changelog" | sed -n '1s/^kestrow-restore (\(.*\)-[^-]*).*/\1/p')
[ -n "$version" ] || { echo "debian/changelog of $commit names no version" >&2; exit 1; }
tree="$dir/kestrow-restore-$version"

mkdir -p "$dir"
rm -rf "$tree"
git archive --format=tar --prefix="kestrow-restore-$version/" "$commit" -- . ':(exclude)debian' |
    xz -T1 -c >"$dir/kestrow-restore_$version.orig.tar.xz"
tar -xJf "$dir/kestrow-restore_$version.orig.tar.xz" -C "$dir"
git archive --format=tar "$commit" debian | tar -xf - -C "$tree"
echo "$tree"
