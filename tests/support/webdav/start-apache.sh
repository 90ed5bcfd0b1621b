#!/bin/sh
# start-apache.sh DAV_DIR PORT
# Prepares DAV_DIR (document root with /dav/cal and /dav/ro, the password file, a copy of the
# configuration) and runs Apache httpd in the foreground in place of this shell, so the caller's
# process id is the server's. User and password come from DAV_USER and DAV_PASS (default
# joe / secret). Anything already under DAV_DIR/root is served as it is.
# Started by root, the server runs as www-data instead, so that a test never serves files with
# root's rights; that user must own DAV_DIR to read the configuration and write uploads.
# setpriv execs, keeping the process id.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
DAV_DIR=$1
DAV_PORT=$2
export DAV_DIR DAV_PORT
mkdir -p "$DAV_DIR/root/dav/cal" "$DAV_DIR/root/dav/ro"
cp "$here/httpd-webdav.conf" "$DAV_DIR/httpd-webdav.conf"
# From standard input, so the password never shows in a process listing.
printf '%s' "${DAV_PASS:-secret}" | htpasswd -ciB "$DAV_DIR/htpasswd" "${DAV_USER:-joe}" 2>/dev/null
rm -f "$DAV_DIR/httpd.pid"
if [ "$(id -u)" = 0 ]; then
    chown -R www-data:www-data "$DAV_DIR"
    exec setpriv --reuid=www-data --regid=www-data --clear-groups \
        apache2 -f "$DAV_DIR/httpd-webdav.conf" -DFOREGROUND
fi
exec apache2 -f "$DAV_DIR/httpd-webdav.conf" -DFOREGROUND
