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
mkdir -p "$XDG_CONFIG_HOME/dizerud"
cp sample/preferences.plist "$XDG_CONFIG_HOME/dizerud/com.zozuror.Dizerud2.plist"
./build/dizerud info
./build/dizerud calendars
file=$(./build/dizerud assemble Family)
echo
echo "The combined calendar of the sample configuration \"Family\" is $file"
echo "Preferences: $XDG_CONFIG_HOME/dizerud; the program's folder: $XDG_DATA_HOME/dizerud."
