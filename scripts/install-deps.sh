#!/bin/sh
# Installs the Debian packages Dizerud needs to build, run and test.
set -eu
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
$SUDO apt-get update
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends \
    cmake ninja-build g++ clang clang-format libclang-rt-14-dev pkg-config \
    qt6-base-dev qtkeychain-qt6-dev libsecret-1-0 libsecret-1-dev \
    libgtest-dev libgmock-dev libbenchmark-dev \
    gnome-keyring dbus dbus-daemon dbus-bin libsecret-tools \
    python3 python3-icalendar libical-dev vdirsyncer khal evolution-data-server libecal2.0-dev \
    lighttpd lighttpd-mod-webdav lighttpd-mod-openssl apache2-bin apache2-utils openssl curl \
    php-cli php-sabre-dav radicale \
    xvfb xauth x11-utils imagemagick fonts-dejavu-core fonts-noto-core fonts-cantarell \
    desktop-file-utils appstream systemd groff-base dpkg-dev
