#!/bin/sh
# Builds one configuration: scripts/build.sh [dev|asan|release]
set -eu
cd "$(dirname "$0")/.."
preset=${1:-dev}
case "$preset" in
    dev) dir=build; flags="-DCMAKE_BUILD_TYPE=Debug" ;;
    asan) dir=build-asan; flags="-DCMAKE_BUILD_TYPE=Debug -DDIZERUD_SANITIZE=ON -DDIZERUD_BENCH=OFF -DCMAKE_CXX_COMPILER=clang++" ;;
    release) dir=build-release; flags="-DCMAKE_BUILD_TYPE=Release -DDIZERUD_TESTS=OFF" ;;
    *) echo "unknown build: $preset" >&2; exit 2 ;;
esac
cmake -S . -B "$dir" -G Ninja $flags >/dev/null
cmake --build "$dir" -j"$(nproc)"
