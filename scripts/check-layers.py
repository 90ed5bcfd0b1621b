#!/usr/bin/env python3
"""Fails when the source tree leaves its floors.

src/floors.txt names every folder under src/ and the floors it builds on. A file may include
headers of its own folder and of the floors its folder builds on, directly or through others;
an include of any other folder fails, and so does a folder the file does not name. The file must
say what is used: a floor that names one it does not need, or one already reached through
another, fails too. The logic library, every floor below ui/, must not include a Qt Widgets
header: the linker would catch it only for the test binaries. docs/architecture.md must show the
graph: its drawing is the one --draw prints, its table names what each floor builds on.

Usage: scripts/check-layers.py [--draw] [SRC_DIR]
"""

import os
import re
import sys

FLOORS_FILE = "floors.txt"
# The floor of the windows; it and every floor built on it may use Qt Widgets.
WIDGET_FLOOR = "ui"

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
FLOOR_LINE = re.compile(r"^([a-z][a-z0-9_]*):((?:\s+[a-z][a-z0-9_]*)*)\s*$")
# The page's drawing follows this line; its table, this heading.
DRAWING_MARK = "<!-- the floors, as scripts/check-layers.py --draw prints them -->"
TABLE_HEADING = "| floor | owns | builds on |"
TABLE_ROW = re.compile(r"^\|\s*`([a-z][a-z0-9_]*)/`\s*\|[^|]*\|([^|]*)\|\s*$")


class Floors:
    """The graph of src/floors.txt: each floor's own line, in the file's order."""

    def __init__(self, path):
        self.path = path
        self.order = []
        self.builds_on = {}
        self.faults = []
        with open(path, encoding="utf-8") as f:
            for number, raw in enumerate(f, 1):
                line = raw.split("#", 1)[0].rstrip()
                if not line:
                    continue
                where = f"{path}:{number}"
                m = FLOOR_LINE.match(line)
                if not m:
                    self.faults.append(f"{where}: not 'folder: floor floor ...': {line}")
                    continue
                name, below = m.group(1), m.group(2).split()
                if name in self.builds_on:
                    self.faults.append(f"{where}: {name}/ has a line already")
                    continue
                for floor in below:
                    if floor not in self.builds_on:
                        self.faults.append(f"{where}: {name}/ builds on {floor}/, which has no "
                                           "line above it")
                if len(set(below)) != len(below):
                    self.faults.append(f"{where}: {name}/ names a floor twice")
                self.order.append(name)
                self.builds_on[name] = [f for f in below if f in self.builds_on]
        # Lines only name lines above them, so one pass bottom first closes the graph.
        self.reaches = {}
        for name in self.order:
            reach = set()
            for floor in self.builds_on[name]:
                reach |= {floor} | self.reaches[floor]
            self.reaches[name] = reach

    def through_others(self, name, floor):
        """The floors name reaches without its edge to floor."""
        reach = set()
        for other in self.builds_on[name]:
            if other != floor:
                reach |= {other} | self.reaches[other]
        return reach

    def drawing(self):
        """The mermaid flowchart of the graph, top floor first, an arrow per line's floor."""
        lines = ["flowchart TD"]
        for name in reversed(self.order):
            if not self.builds_on[name] and not any(name in self.builds_on[o] for o in self.order):
                lines.append(f"    {name}")
            for floor in self.builds_on[name]:
                lines.append(f"    {name} --> {floor}")
        return "\n".join(lines) + "\n"


def widget_headers():
    """The class headers Qt Widgets installs, found next to QtCore's."""
    names = set()
    for root in ("/usr/include/x86_64-linux-gnu/qt6", "/usr/include/aarch64-linux-gnu/qt6",
                 "/usr/include/qt6"):
        folder = os.path.join(root, "QtWidgets")
        if os.path.isdir(folder):
            names.update(n for n in os.listdir(folder) if not n.endswith(".h"))
    return names


def check_includes(src, floors):
    """Faults of the files under src, and per floor the floors its files include."""
    faults = []
    included = {name: set() for name in floors.order}
    widgets = widget_headers()
    widget_floors = {name for name in floors.order
                     if name == WIDGET_FLOOR or WIDGET_FLOOR in floors.reaches[name]}
    for folder in sorted(os.listdir(src)):
        if not os.path.isdir(os.path.join(src, folder)):
            continue
        if folder not in floors.builds_on:
            faults.append(f"src/{folder}/: a folder without a floor; give it a line in "
                          f"{floors.path}")
            continue
        allowed = floors.reaches[folder] | {folder}
        for root, dirs, files in os.walk(os.path.join(src, folder)):
            dirs.sort()
            for name in sorted(files):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(root, name)
                shown = "src/" + os.path.relpath(path, src)
                with open(path, encoding="utf-8") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        kind, target = m.groups()
                        where = f"{shown}:{number}"
                        if kind == '"' and "/" in target:
                            to = target.split("/", 1)[0]
                            if to not in floors.builds_on:
                                faults.append(f"{where}: includes {target} from an unknown "
                                              "folder")
                            elif to not in allowed:
                                below = ", ".join(sorted(floors.reaches[folder])) or "nothing"
                                faults.append(f"{where}: {folder}/ includes {target}, but "
                                              f"builds on {below} only ({floors.path})")
                            elif to != folder:
                                included[folder].add(to)
                        elif kind == "<" and folder not in widget_floors:
                            base = target.split("/")[-1]
                            if target.startswith("QtWidgets/") or base in widgets:
                                faults.append(f"{where}: the logic library includes the widget "
                                              f"header <{target}>")
    return faults, included


def check_edges(floors, included, present):
    """Every floor a line names is used, and is not reached through another one."""
    faults = []
    for name in floors.order:
        if name not in present:
            faults.append(f"{floors.path}: {name}/ has a line but no folder under src/")
            continue
        for floor in floors.builds_on[name]:
            others = floors.through_others(name, floor)
            if floor in others:
                faults.append(f"{floors.path}: {name}/ names {floor}/, which it reaches through "
                              "another floor already")
            elif not included[name] & (({floor} | floors.reaches[floor]) - others):
                faults.append(f"{floors.path}: {name}/ builds on {floor}/ but includes nothing "
                              "it brings")
    return faults


def check_document(path, floors):
    """The architecture page draws the graph and tables each floor's line."""
    if not os.path.isfile(path):
        return [f"{path}: missing; it shows the floors"]
    with open(path, encoding="utf-8") as f:
        text = f.read()
    faults = []
    drawing = floors.drawing()
    if DRAWING_MARK + "\n```mermaid\n" + drawing + "```\n" not in text:
        faults.append(f"{path}: the drawing after '{DRAWING_MARK}' is not the graph; put in the "
                      "one scripts/check-layers.py --draw prints")
    rows = []
    lines = text.splitlines()
    start = lines.index(TABLE_HEADING) + 2 if TABLE_HEADING in lines else len(lines)
    for line in lines[start:]:
        m = TABLE_ROW.match(line)
        if not m:
            break
        below = m.group(2).strip()
        rows.append((m.group(1), [] if below in ("", "—") else
                     [b.strip().strip("`").rstrip("/") for b in below.split(",")]))
    expected = [(name, floors.builds_on[name]) for name in floors.order]
    if rows != expected:
        faults.append(f"{path}: the table under '{TABLE_HEADING}' does not list each floor "
                      f"bottom first with what its line in {floors.path} names")
    return faults


def main():
    args = sys.argv[1:]
    draw = "--draw" in args
    args = [a for a in args if a != "--draw"]
    src = args[0] if args else os.path.join(os.path.dirname(__file__), "..", "src")
    src = os.path.relpath(src)
    floors = Floors(os.path.join(src, FLOORS_FILE))
    if draw and not floors.faults:
        print(DRAWING_MARK + "\n```mermaid\n" + floors.drawing() + "```")
        return 0

    faults = list(floors.faults)
    if not faults:
        include_faults, included = check_includes(src, floors)
        present = {d for d in os.listdir(src) if os.path.isdir(os.path.join(src, d))}
        faults += include_faults
        faults += check_edges(floors, included, present)
        page = os.path.normpath(os.path.join(src, "..", "docs", "architecture.md"))
        faults += check_document(page, floors)

    for fault in faults:
        print(fault, file=sys.stderr)
    if faults:
        print(f"check-layers: {len(faults)} fault(s)", file=sys.stderr)
        return 1
    print(f"check-layers: every include follows {floors.path}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
