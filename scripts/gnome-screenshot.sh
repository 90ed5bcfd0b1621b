#!/bin/sh
# scripts/gnome-screenshot.sh OUT.png: the Settings tab listing GNOME calendars (served by a
# private evolution-data-server) next to the calendars of a vdir, taken on a private X server in a
# private home under ./out/. The bus of dbus-run-session starts the calendar services on demand.
set -eu
cd "$(dirname "$0")/.."
OUT=$(realpath -m "$1")
home="$PWD/out/gnome-screenshot-home"
rm -rf "$home"; mkdir -p "$home/config/evolution/sources" "$home/data" "$home/cache"
export HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
       XDG_CACHE_HOME="$home/cache" GSETTINGS_BACKEND=memory
unset DIZERUD_STORE DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY
T=$(mktemp -d); chmod 700 "$T"
export XDG_RUNTIME_DIR="$T" T

# Two GNOME calendars and a task list, each with an event, as GNOME Calendar keeps local ones.
calendar() { # uid title kind folder file component
    printf '[Data Source]\nDisplayName=%s\nEnabled=true\nParent=local-stub\n\n[%s]\nBackendName=local\n' \
        "$2" "$3" >"$XDG_CONFIG_HOME/evolution/sources/$1.source"
    mkdir -p "$XDG_DATA_HOME/evolution/$4/$1"
    printf 'BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Shot//EN\r\n%sEND:VCALENDAR\r\n' "$6" \
        >"$XDG_DATA_HOME/evolution/$4/$1/$5"
}
event='BEGIN:VEVENT\r\nUID:%s\r\nDTSTAMP:20261201T000000Z\r\nDTSTART:20261220T100000Z\r\nSUMMARY:%s\r\nEND:VEVENT\r\n'
calendar family Family Calendar calendar calendar.ics "$(printf "$event" f1 Dentist)"
calendar club "Choir (Nextcloud)" Calendar calendar calendar.ics "$(printf "$event" c1 Rehearsal)"
calendar chores Chores "Task List" tasks tasks.ics \
    'BEGIN:VTODO\r\nUID:t1\r\nDTSTAMP:20261201T000000Z\r\nSUMMARY:Buy milk\r\nEND:VTODO\r\n'
# A vdir as vdirsyncer writes it, one of its calendars titled like a GNOME one.
for name in work family; do
    mkdir -p "$home/vdir/$name"
    printf 'BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:%s\r\nSUMMARY:x\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n' \
        "$name" >"$home/vdir/$name/e.ics"
done
printf 'Work\n' >"$home/vdir/work/displayname"
printf 'Family\n' >"$home/vdir/family/displayname"

# shellcheck disable=SC2016 # the inner script expands its own variables
dbus-run-session -- sh -eu -c '
    # The first start finds the GNOME calendars by itself; the vdir is added after them.
    ./build/dizerud store add vdir "$HOME/vdir"
    ./build/dizerud store list
    . scripts/xvfb.sh
    start_xvfb 1024x1000
    shoot_dizerud "$1"
    stop_xvfb' sh "$OUT"
rm -rf "$T"
echo "wrote $OUT"
