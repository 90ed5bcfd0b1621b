#!/bin/sh
# start-lighttpd.sh DAV_DIR PORT [TLS_PORT]
# Prepares DAV_DIR (document root with /dav/cal and /dav/ro, the user file, and for TLS a test
# certificate authority with a server certificate for 127.0.0.1) and runs lighttpd in the
# foreground in place of this shell, so the caller's process id is the server's.
# User and password come from DAV_USER and DAV_PASS (default joe / secret).
# The test CA is DAV_DIR/ca.pem: trust it explicitly, never system-wide.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
DAV_DIR=$1
DAV_PORT=$2
DAV_TLS_PORT=${3:-}
export DAV_DIR DAV_PORT DAV_TLS_PORT
mkdir -p "$DAV_DIR/root/dav/cal" "$DAV_DIR/root/dav/ro" "$DAV_DIR/tmp"
printf '%s:%s\n' "${DAV_USER:-joe}" "${DAV_PASS:-secret}" > "$DAV_DIR/users.plain"
conf="$here/lighttpd-webdav.conf"
if [ -n "$DAV_TLS_PORT" ]; then
    conf="$here/lighttpd-webdav-tls.conf"
    if [ ! -f "$DAV_DIR/cert.pem" ]; then
        (
            cd "$DAV_DIR"
            openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
                -subj "/CN=Dizerud Test CA" -keyout ca.key -out ca.pem \
                -addext "basicConstraints=critical,CA:TRUE" \
                -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
            openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
                -subj "/CN=127.0.0.1" -keyout key.pem -out server.csr 2>/dev/null
            printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n' > server.ext
            openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
                -extfile server.ext -out cert.pem 2>/dev/null
            rm -f server.csr server.ext ca.srl
        )
    fi
fi
exec lighttpd -D -f "$conf"
