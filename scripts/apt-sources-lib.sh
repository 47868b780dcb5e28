# shellcheck shell=sh
# Sourced by the scripts that make a root or a guest of a Debian release.

# The apt sources of RELEASE (bookworm, trixie) on this machine's own Debian sites, one
# "deb URI SUITE main" a line: the suites this machine fetches (its release, -updates, -security),
# named for RELEASE, each kept only if it resolves; deb.debian.org where it fetches none. So a
# release this machine does not run gets the same suites from the same sites. Run as root: the
# tries are fetched with no sandbox user, as the folder above the caller's may admit only root.
release_sources() (
    release=$1
    host=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    # shellcheck disable=SC2016 # apt's own fields
    suites=$(apt-get indextargets --format '$(LABEL) $(REPO_URI) $(RELEASE)' \
        'Identifier: Packages' 2>/dev/null | awk -v host="$host" '
            ($1 == "Debian" || $1 == "Debian-Security") &&
            ($3 == host || index($3, host "-") == 1) { print $2, $3 }' | sort -u)
    [ -n "$suites" ] || suites="http://deb.debian.org/debian/ $host"
    tried=$(mktemp)
    while read -r uri suite; do
        suite=$release${suite#"$host"}
        if /usr/lib/apt/apt-helper -o APT::Sandbox::User=root download-file \
            "${uri%/}/dists/$suite/InRelease" "$tried" >/dev/null 2>&1; then
            echo "deb $uri $suite main"
        else
            echo "leaving out $suite of $uri, which does not resolve" >&2
        fi
    done <<EOF
$suites
EOF
    rm -f "$tried"
)
