#!/usr/bin/env python3
"""Fails when the source tree stops being one-way.

Every folder under src/ is a floor; a file may include headers of its own floor and of floors
below it, never above. A folder missing from LAYERS fails too, so a new folder has to be given its
place here (and in docs/architecture.md). The logic library, everything but ui/ and app/, must not
include a Qt Widgets header: the linker would catch it only for the test binaries.

Usage: scripts/check-layers.py [SRC_DIR]
"""

import os
import re
import sys

# Bottom first.
LAYERS = [
    "plist",
    "core",
    "prefs",
    "sources",
    "builder",
    "configs",
    "update",
    "http",
    "servers",
    "publish",
    "scan",
    "session",
    "ui",
    "app",
]
WIDGET_FLOORS = {"ui", "app"}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def widget_headers():
    """The class headers Qt Widgets installs, found next to QtCore's."""
    names = set()
    for root in ("/usr/include/x86_64-linux-gnu/qt6", "/usr/include/aarch64-linux-gnu/qt6",
                 "/usr/include/qt6"):
        folder = os.path.join(root, "QtWidgets")
        if os.path.isdir(folder):
            names.update(n for n in os.listdir(folder) if not n.endswith(".h"))
    return names


def main():
    src = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "src")
    rank = {name: i for i, name in enumerate(LAYERS)}
    widgets = widget_headers()
    faults = []

    for folder in sorted(os.listdir(src)):
        if not os.path.isdir(os.path.join(src, folder)):
            continue
        if folder not in rank:
            faults.append(f"src/{folder}/: a folder without a floor; add it to LAYERS in {__file__}")
            continue
        for name in sorted(os.listdir(os.path.join(src, folder))):
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(src, folder, name)
            with open(path, encoding="utf-8") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    kind, target = m.groups()
                    where = f"src/{folder}/{name}:{number}"
                    if kind == '"' and "/" in target:
                        to = target.split("/", 1)[0]
                        if to not in rank:
                            faults.append(f"{where}: includes {target} from an unknown folder")
                        elif rank[to] > rank[folder]:
                            faults.append(f"{where}: {folder}/ includes {target}, a floor above it")
                    elif kind == "<" and folder not in WIDGET_FLOORS:
                        base = target.split("/")[-1]
                        if target.startswith("QtWidgets/") or base in widgets:
                            faults.append(f"{where}: the logic library includes the widget "
                                          f"header <{target}>")

    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        print(f"check-layers: {len(faults)} fault(s); the floors, bottom first: "
              + " < ".join(LAYERS), file=sys.stderr)
        return 1
    print("check-layers: one-way, " + " < ".join(LAYERS))
    return 0


if __name__ == "__main__":
    sys.exit(main())
