#!/usr/bin/env python3
"""Fails when a folder includes a header from a folder above it in the layers.

    tools/check-includes.py [TOP]

Layers, lowest first: base < protocol < link and store (side by side, neither
includes the other) < sim < worker < viewer < app < cli and the window
(app/window, side by side: the desktop program and the command line share
everything below them and nothing of each other). adapterlib, the
pontex library, may use base, protocol and link. Test code (testsupport, soak,
bench, fuzz and every tests/ folder) may include anything, but nothing else may
include it. A private header (PRIVATE) is for its own folder alone. Folders
that do not exist yet are simply not scanned.
"""

import os
import re
import sys

RANK = {"base": 0, "protocol": 1, "link": 2, "store": 2, "sim": 3, "worker": 4,
        "viewer": 5, "app": 6, "cli": 7, "app/window": 7}
# Layers that are a sub-folder of another layer's folder.
SUBLAYERS = ["app/window"]
# Beside the layers, not in them: these may use only what is listed.
MAY_USE = {"adapterlib": {"base", "protocol", "link"}}
TEST_FOLDERS = {"testsupport", "soak", "bench", "fuzz"}
# Headers that only their own folder (and test code) may include: the inside
# of a layer, which the layers above reach through a narrower face. The
# worker's context is what its loops use; everyone else holds the handle.
PRIVATE = {"worker/WorkerContext.h": "worker"}

# Edges that break the order for now, each waiting for a fix elsewhere, as
# (including folder, included path or folder prefix), for example
# ("store", "worker/records/"). Give every entry a comment saying why, and
# remove it as soon as its edge is gone.
ALLOWED = []

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def layer_of(path):
    """The layer a path inside the tree belongs to: its top folder, or the
    sub-folder layer it lies in."""
    path = path.replace(os.sep, "/")
    for sub in SUBLAYERS:
        if path == sub or path.startswith(sub + "/"):
            return sub
    return path.split("/")[0]


def may_include(src, dst):
    if src == dst:
        return True
    if src in MAY_USE:
        return dst in MAY_USE[src]
    return dst in RANK and RANK[dst] < RANK[src]


def target_folder(top, path, included):
    """The top folder an include resolves to, as the compiler would find it
    (beside the including file first, then from the top), or None when it is
    not part of the tree (a system or generated header)."""
    beside = os.path.normpath(os.path.join(os.path.dirname(path), included))
    if os.path.isfile(os.path.join(top, beside)) and not beside.startswith(".."):
        return layer_of(beside), beside.replace(os.sep, "/")
    first = included.split("/")[0]
    if first in RANK or first in MAY_USE or first in TEST_FOLDERS:
        normal = os.path.normpath(included).replace(os.sep, "/")
        return layer_of(normal), normal
    return None


def violations(top):
    found = []
    for top_folder in sorted(f for f in set(RANK) | set(MAY_USE) if "/" not in f):
        for dirpath, dirnames, filenames in os.walk(os.path.join(top, top_folder)):
            dirnames[:] = sorted(d for d in dirnames if d != "tests")
            for name in sorted(filenames):
                if not name.endswith((".cpp", ".h")):
                    continue
                path = os.path.relpath(os.path.join(dirpath, name), top)
                folder = layer_of(path)
                with open(os.path.join(top, path), encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        target = m and target_folder(top, path, m.group(1))
                        if not target:
                            continue
                        owner = PRIVATE.get(target[1])
                        if may_include(folder, target[0]) and owner in (None, folder):
                            continue
                        if any(folder == a and target[1].startswith(b) for a, b in ALLOWED):
                            continue
                        why = (f"which only {owner} may use" if owner and owner != folder else
                               f"which {folder} may not use")
                        found.append(f"{path.replace(os.sep, '/')}:{number}: {folder} includes "
                                     f"{target[1]} from {target[0]}, {why}")
    return found


def main():
    top = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    found = violations(top)
    for v in found:
        print(v)
    if found:
        print(f"{len(found)} include(s) against the layer order (see tools/check-includes.py)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
