#!/bin/sh
# Installs what is needed, builds, and publishes the sample configuration "Family" (made from the
# bundled sample calendar store) to a WebDAV server that this script starts on loopback. Works in a
# private home under ./out/, so nothing of the user's own setup is touched. Without lighttpd the
# combined calendar is written to the local folder alone.
set -eu
cd "$(dirname "$0")/.."
[ "${SKIP_INSTALL:-0}" = 1 ] || scripts/install-deps.sh
scripts/build.sh dev
out="$PWD/out"
home="$out/sample-home"
rm -rf "$home" "$out/sample-server"
mkdir -p "$home/config/dizerud"
export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data"
export DIZERUD_STORE="$PWD/sample/store"
prefs="$XDG_CONFIG_HOME/dizerud/com.zozuror.Dizerud2.plist"

server_pid=""
trap '[ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true' EXIT
if command -v lighttpd >/dev/null 2>&1; then
    export SAMPLE_DIR="$out/sample-server"
    mkdir -p "$SAMPLE_DIR/root/cal" "$SAMPLE_DIR/tmp"
    export SAMPLE_PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
    lighttpd -D -f sample/lighttpd.conf &
    server_pid=$!
    i=0
    until curl -s -o /dev/null "http://127.0.0.1:$SAMPLE_PORT/"; do
        i=$((i + 1)); [ $i -lt 100 ] || { echo "the sample server did not start" >&2; server_pid=""; break; }
        sleep 0.05
    done
fi

./build/dizerud info
./build/dizerud calendars
if [ -n "$server_pid" ]; then
    url="http://127.0.0.1:$SAMPLE_PORT/cal/"
    (umask 077 && sed "s|@SERVER_URL@|$url|" sample/preferences.plist > "$prefs")
    ./build/dizerud publish Family
    echo
    echo "Published \"Family\" to ${url}Family.ics"
    echo "  the server's copy: $SAMPLE_DIR/root/cal/Family.ics"
else
    (umask 077 && sed "s|@SERVER_URL@|http://127.0.0.1:9/cal/|" sample/preferences.plist > "$prefs")
    ./build/dizerud assemble Family >/dev/null
    echo
    echo "No WebDAV server could be started here; the combined calendar was written locally only."
fi
echo "  the local copy:    $XDG_DATA_HOME/dizerud/Family.ics"
echo "  preferences:       $prefs"
