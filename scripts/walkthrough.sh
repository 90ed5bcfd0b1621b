#!/bin/sh
# scripts/walkthrough.sh [OUTDIR]: a scripted first session in the real windows on a private X
# server (Xvfb) with a private keyring, against a lighttpd it starts on loopback: add a server,
# two configurations, publish, the drawer, Publish All Queued, the scan with the deletion of an
# orphaned file, About. Writes the screenshots to OUTDIR (default docs/) and fails when a window
# does not show what it should. Builds the dev build first unless SKIP_BUILD=1; BUILD_DIR names
# another build folder (default build).
set -eu
cd "$(dirname "$0")/.."
OUT=${1:-docs}
BUILD_DIR=${BUILD_DIR:-build}
[ "${SKIP_BUILD:-0}" = 1 ] || scripts/build.sh dev
prog="$BUILD_DIR/tests/walkthrough/dizerud_walkthrough"
[ -x "$prog" ] || { echo "walkthrough.sh: $prog is not built" >&2; exit 1; }
mkdir -p "$OUT"
T=$(mktemp -d); chmod 700 "$T"
. scripts/xvfb.sh
trap 'stop_xvfb; rm -rf "$T"' EXIT
start_xvfb 1280x1000
# with-keyring.sh clears DISPLAY for the tests; this run needs it.
scripts/with-keyring.sh env DISPLAY="$DISPLAY" QT_QPA_PLATFORM=xcb "$prog" "$OUT"
