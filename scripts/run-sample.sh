#!/bin/sh
# Installs what is needed, builds, and runs Dizerud on the bundled sample calendar store in a
# private home under ./out/sample-home, so nothing of the user's own setup is touched.
set -eu
cd "$(dirname "$0")/.."
[ "${SKIP_INSTALL:-0}" = 1 ] || scripts/install-deps.sh
scripts/build.sh dev
home="$PWD/out/sample-home"
rm -rf "$home"; mkdir -p "$home"
export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data"
export DIZERUD_STORE="$PWD/sample/store"
./build/dizerud info
echo
echo "Preferences written to $XDG_CONFIG_HOME/dizerud; the program's folder is $XDG_DATA_HOME/dizerud."
