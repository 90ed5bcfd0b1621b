# Sourced by the scripts that take pictures: start_xvfb WIDTHxHEIGHT starts a private X server
# (no TCP listener) and exports DISPLAY and QT_QPA_PLATFORM for it; stop_xvfb ends it. Needs a
# private folder in $T. The bare screen is white, so pictures of several windows show no black gaps.
start_xvfb() {
    Xvfb -displayfd 5 -screen 0 "$1x24" -wr -nolisten tcp 5>"$T/display" 2>"$T/xvfb.log" &
    xpid=$!
    i=0; until [ -s "$T/display" ]; do
        i=$((i+1)); [ $i -lt 200 ] || { cat "$T/xvfb.log" >&2; return 1; }; sleep 0.05; done
    export DISPLAY=":$(cat "$T/display")" QT_QPA_PLATFORM=xcb
}
stop_xvfb() {
    kill "$xpid" 2>/dev/null || true; wait "$xpid" 2>/dev/null || true
}
