#!/usr/bin/env python3
"""The layer check passes the tree as it is and fails each fault planted in a copy of it.

Usage: check_layers_test.py SOURCE_DIR
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

SOURCE = (sys.argv.pop(1) if len(sys.argv) > 1 else
          os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))


def append(path, text):
    with open(path, "a", encoding="utf-8") as f:
        f.write(text)


def replace(path, old, new):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    assert old in text, f"{old!r} not in {path}"
    with open(path, "w", encoding="utf-8") as f:
        f.write(text.replace(old, new, 1))


# Each fault: what is planted in the copy, and what the check must say about it.
FAULTS = [
    ("IncludeOfAFloorItDoesNotBuildOn",
     lambda root: append(f"{root}/src/http/url_helpers.cpp",
                         '#include "configs/configurations.h"\n'),
     "http/ includes configs/configurations.h, but builds on core, plist, prefs only"),
    ("IncludeOfAFloorAbove",
     lambda root: append(f"{root}/src/core/alerts.cpp", '#include "session/controller.h"\n'),
     "core/ includes session/controller.h, but builds on plist only"),
    ("FolderWithoutALine",
     lambda root: os.mkdir(f"{root}/src/extra"),
     "src/extra/: a folder without a floor"),
    ("LineWithoutAFolder",
     lambda root: append(f"{root}/src/floors.txt", "extra: app\n"),
     "extra/ has a line but no folder under src/"),
    ("LineNamingAFloorBelowItself",
     lambda root: replace(f"{root}/src/floors.txt", "core: plist\n", "core: plist prefs\n"),
     "core/ builds on prefs/, which has no line above it"),
    ("FloorItDoesNotUse",
     lambda root: replace(f"{root}/src/floors.txt", "http: prefs\n", "http: prefs update\n"),
     "http/ builds on update/ but includes nothing it brings"),
    ("FloorReachedAlready",
     lambda root: replace(f"{root}/src/floors.txt", "scan: servers\n", "scan: servers http\n"),
     "scan/ names http/, which it reaches through another floor already"),
    ("WidgetHeaderInTheLogicLibrary",
     lambda root: append(f"{root}/src/configs/configurations.cpp", "#include <QWidget>\n"),
     "the logic library includes the widget header <QWidget>"),
    ("DrawingOfAnotherGraph",
     lambda root: replace(f"{root}/docs/architecture.md", "    publish --> update\n", ""),
     "is not the graph"),
    ("TableOfAnotherGraph",
     lambda root: replace(f"{root}/docs/architecture.md", "| `servers/`, `update/` |",
                          "| `servers/` |"),
     "does not list each floor bottom first"),
]


def check(root):
    return subprocess.run([sys.executable, os.path.join(root, "scripts", "check-layers.py")],
                          cwd=root, capture_output=True, text=True)


class CheckLayers(unittest.TestCase):
    def copy(self):
        scratch = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, scratch)
        for part in ("src", "docs", "scripts"):
            shutil.copytree(os.path.join(SOURCE, part), os.path.join(scratch, part))
        return scratch

    def test_tree_as_it_is_passes(self):
        result = check(self.copy())
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_each_planted_fault_fails(self):
        for name, plant, said in FAULTS:
            with self.subTest(name):
                root = self.copy()
                plant(root)
                result = check(root)
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(said, result.stderr)


if __name__ == "__main__":
    unittest.main()
