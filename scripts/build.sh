#!/bin/sh
# Builds one configuration of CMakePresets.json: scripts/build.sh [dev|asan|release]
# (into build/, build-asan/ or build-release/).
set -eu
cd "$(dirname "$0")/.."
preset=${1:-dev}
case "$preset" in
    dev | asan | release) ;;
    *) echo "unknown build: $preset (dev, asan or release)" >&2; exit 2 ;;
esac
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j"$(nproc)"
