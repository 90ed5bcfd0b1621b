#!/bin/sh
# with-keyring.sh COMMAND [ARGUMENTS...]
# Runs COMMAND inside a private D-Bus session with a throwaway, unlocked secret service keyring,
# so that tests reading and writing passwords never reach the user's keyring. HOME and the XDG
# folders point into a fresh temporary folder, no display is set (an unlock prompt would wait on
# a person), and the bus starts nothing on demand. Everything dies with the command; its exit
# status is passed on. DIZERUD_PRIVATE_KEYRING=1 tells a test it runs in here.
set -eu
for tool in dbus-run-session dbus-send gnome-keyring-daemon; do
    command -v "$tool" >/dev/null || { echo "with-keyring.sh: $tool is not installed" >&2; exit 127; }
done
T=$(mktemp -d "${TMPDIR:-/tmp}/keyring.XXXXXX")
trap 'rm -rf "$T"' EXIT
export HOME="$T/home" XDG_DATA_HOME="$T/home/.local/share" XDG_CONFIG_HOME="$T/home/.config" \
       XDG_CACHE_HOME="$T/home/.cache" XDG_RUNTIME_DIR="$T/run" KEYRING_TMP="$T" \
       DIZERUD_PRIVATE_KEYRING=1
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY GNOME_KEYRING_CONTROL SSH_AUTH_SOCK XDG_CURRENT_DESKTOP \
      XDG_SESSION_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION DBUS_SESSION_BUS_ADDRESS
# No <servicedir>: a second, locked keyring daemon must never be started on demand.
cat >"$T/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$T/run</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
rc=0
# shellcheck disable=SC2016 # the inner script expands its own variables
dbus-run-session --config-file="$T/bus.conf" -- sh -eu -c '
  # --unlock reads a password on standard input and creates the unlocked default keyring "login".
  printf %s test | gnome-keyring-daemon --foreground --unlock --components=secrets \
      >"$KEYRING_TMP/keyring.log" 2>&1 &
  keyring=$!
  ready() {
    dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets \
        org.freedesktop.Secret.Service.ReadAlias string:default 2>/dev/null | grep -q /collection/
  }
  i=0
  until ready; do
    i=$((i + 1))
    if [ "$i" -ge 200 ]; then
      echo "with-keyring.sh: the secret service did not come up" >&2
      cat "$KEYRING_TMP/keyring.log" >&2
      kill "$keyring" 2>/dev/null || true
      exit 1
    fi
    sleep 0.05
  done
  set +e
  "$@"
  rc=$?
  set -e
  kill "$keyring" 2>/dev/null || true
  wait "$keyring" 2>/dev/null || true
  exit "$rc"' sh "$@" || rc=$?
exit "$rc"
