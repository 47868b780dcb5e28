#!/bin/sh
# The first command on a fresh Debian 12 or 13: installs what building needs, make among it, then
# builds and launches the tool.
set -eu
cd "$(dirname "$0")"
scripts/install-deps.sh build
exec make run
