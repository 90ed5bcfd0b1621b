#!/bin/sh
# scripts/walkthrough.sh [OUTDIR]: a scripted first session in the real windows on a private X
# server (Xvfb) with a private keyring, against a lighttpd it starts on loopback: add a server,
# two configurations, publish, the drawer, Publish All Queued, the scan with the deletion of an
# orphaned file, About. Plays it three times: in DejaVu Sans (screenshots in OUTDIR, default
# docs/), in Noto Sans (OUTDIR/noto) and in a dark palette (OUTDIR/dark). Fails when a window does
# not show what it should or cuts a text off. Builds the dev build first unless SKIP_BUILD=1;
# BUILD_DIR names another build folder (default build).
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
walk() { # walk OUTDIR [VAR=value...]
    dir=$1; shift
    scripts/with-keyring.sh env DISPLAY="$DISPLAY" QT_QPA_PLATFORM=xcb "$@" "$prog" "$dir"
}
walk "$OUT" DIZERUD_WALK_FONT="DejaVu Sans,10"
walk "$OUT/noto" DIZERUD_WALK_FONT="Noto Sans,10"
walk "$OUT/dark" DIZERUD_WALK_FONT="DejaVu Sans,10" DIZERUD_WALK_DARK=1
