#!/bin/sh
# Installs the build into a temporary prefix and checks that the program, its desktop entry and
# its icon land where desktops look for them.
set -eu
build="$1"
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
status=0
for f in bin/dizerud share/applications/dizerud.desktop \
         share/icons/hicolor/scalable/apps/dizerud.svg; do
    if [ ! -f "$prefix/$f" ]; then
        echo "missing: $f"
        status=1
    fi
done
[ -x "$prefix/bin/dizerud" ] || { echo "not executable: bin/dizerud"; status=1; }
if command -v desktop-file-validate >/dev/null 2>&1; then
    desktop-file-validate "$prefix/share/applications/dizerud.desktop" || status=1
else
    echo "desktop-file-validate not found (package desktop-file-utils); entry not validated"
fi
exit $status
