#!/bin/sh
# The second command on a fresh Debian 12: installs what the tests need, make among it, then builds
# and runs every test.
set -eu
cd "$(dirname "$0")"
scripts/install-deps.sh test
exec make test
