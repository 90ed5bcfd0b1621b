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
# shoot_dizerud OUT.png: starts build/dizerud on the private X server, waits for its main window,
# takes its picture and ends it.
shoot_dizerud() {
    ./build/dizerud >"$T/app.log" 2>&1 &
    apid=$!
    i=0; until xwininfo -name Dizerud >/dev/null 2>&1; do
        i=$((i+1)); [ $i -lt 400 ] || { cat "$T/app.log"; kill $apid $xpid; exit 1; }; sleep 0.05; done
    sleep 1
    wid=$(xwininfo -name Dizerud | awk '/Window id:/{print $4}')
    import -window "$wid" "$1"
    kill "$apid" 2>/dev/null || true; wait "$apid" 2>/dev/null || true
}
