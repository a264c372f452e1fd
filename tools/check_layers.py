#!/usr/bin/env python3
"""Checks that the includes between the folders of src/ run downward only and
that no two rooms (a header and its source) include each other.

Layers, top first: app, ops, places, browse, core, widgets (the views'
engine, which knows nothing of the browser). Prints every offending include
and exits 1 when there is one.
"""
import pathlib
import re
import sys

LAYERS = ["app", "ops", "places", "browse", "core", "widgets"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)


def rooms(src):
    """Maps each room ("places/pins") to the rooms its files include."""
    edges = {}
    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        room = str(path.relative_to(src).with_suffix(""))
        targets = edges.setdefault(room, {})
        for header in INCLUDE.findall(path.read_text(encoding="utf-8")):
            target = str(pathlib.PurePosixPath(header).with_suffix(""))
            if target != room:
                targets.setdefault(target, f"{path.relative_to(src)}")
    return edges


def main():
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "src")
    edges = rooms(src)
    faults = []
    for room, targets in edges.items():
        folder = room.split("/")[0]
        for target, where in targets.items():
            above = target.split("/")[0]
            if folder in LAYERS and above in LAYERS and LAYERS.index(above) < LAYERS.index(folder):
                faults.append(f"{where} includes {target}.h, a layer above {folder}/")
            if room < target and room in edges.get(target, {}):
                faults.append(f"{room} and {target} include each other")
    unknown = sorted({r.split("/")[0] for r in edges} - set(LAYERS))
    if unknown:
        faults.append(f"folders without a layer: {', '.join(unknown)}")
    for fault in faults:
        print(fault)
    if not faults:
        print(f"{len(edges)} rooms, includes run downward: {' > '.join(LAYERS)}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
