#!/bin/sh
# The second command on a fresh Debian 12 or 13: installs what the tests need, make among it, then
# builds and runs every test. Given a make target, such as test-release, it runs that one instead.
set -eu
cd "$(dirname "$0")"
scripts/install-deps.sh test
exec make "${1:-test}"
