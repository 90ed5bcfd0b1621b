#!/bin/sh
# Builds and runs the whole test suite: the normal build and the sanitizer build (ASan + UBSan).
# Every test runs in its own temporary home; nothing touches the user's files or keyring.
set -eu
cd "$(dirname "$0")/.."
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
chmod 700 "$XDG_RUNTIME_DIR" 2>/dev/null || true
export QT_QPA_PLATFORM=offscreen
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
for preset in dev asan; do
    echo "== $preset build"
    scripts/build.sh "$preset"
    dir=build; [ "$preset" = asan ] && dir=build-asan
    echo "== $preset tests"
    (cd "$dir" && ../scripts/with-keyring.sh ctest --output-on-failure -j"$(nproc)" --timeout 600)
done
echo "== format"
scripts/format.sh --check
