#!/bin/sh
# scripts/screenshot.sh OUT.png: a picture of the main window on the bundled sample store, taken
# on a private X server (Xvfb) in a private home under ./out/.
set -eu
cd "$(dirname "$0")/.."
OUT=$1
home="$PWD/out/screenshot-home"
rm -rf "$home"; mkdir -p "$home/config/dizerud"
export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data"
export DIZERUD_STORE="$PWD/sample/store"
sed "s|@SERVER_URL@|http://127.0.0.1:8080/cal/|" sample/preferences.plist \
    > "$XDG_CONFIG_HOME/dizerud/com.zozuror.Dizerud2.plist"
T=$(mktemp -d); chmod 700 "$T"
export XDG_RUNTIME_DIR="$T"
. scripts/xvfb.sh
start_xvfb 1024x1000
shoot_dizerud "$OUT"
stop_xvfb
rm -rf "$T"
echo "wrote $OUT"
