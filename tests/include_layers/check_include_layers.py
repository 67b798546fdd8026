#!/usr/bin/env python3
"""Fails when a source file includes a header of a higher layer.

The program is built in layers, each using only itself and the layers below
it (README.md, Layout):

  0 common     results, system errors, text and number helpers, JSON text,
               file I/O, the row model, the progress sink, worker threads
  1 platform   platform/text, platform/crypto, platform/zip, platform/xml,
               platform/xlsx, platform/grid, platform/xlsx/reader,
               platform/xlsx/writer, platform/xlsx/template, platform/input,
               platform/dataset_workbook
  2 engines    date_normalizer, data_cleaner, data_validator, redcheck
  3 main       its root (start-up, the application handle, the shared state,
               the sealed resources, the dataset catalogue), then
               main/conversion, then main/commands, each of the three using
               only those before it
  4 shell      the GTK/WebKit window
  5 program    app, the entry point that joins shell and core

Within a layer, a folder uses only itself and the peers listed in PEERS.
Every folder under src/ must appear in MODULES, so that a new one is placed
in a layer on purpose.

Usage: check_include_layers.py <source root>  (the folder holding src/)
"""
import pathlib
import re
import sys

# Longest matching path prefix (relative to src/) wins.
MODULES = {
    "common": 0,
    "platform/text": 1,
    "platform/crypto": 1,
    "platform/zip": 1,
    "platform/xml": 1,
    "platform/xlsx": 1,
    "platform/grid": 1,
    "platform/xlsx/reader": 1,
    "platform/xlsx/writer": 1,
    "platform/xlsx/template": 1,
    "platform/input": 1,
    "platform/dataset_workbook": 1,
    "date_normalizer": 2,
    "data_cleaner": 2,
    "data_validator": 2,
    "redcheck": 2,
    "main": 3,
    "main/conversion": 3,
    "main/commands": 3,
    "shell": 4,
    "app": 5,
}

# Same-layer uses that are allowed: (user, used).
PEERS = {
    ("platform/xml", "platform/text"),
    ("platform/xml", "platform/zip"),
    # the grid's cells stop at the sheet's last column; its texts decode
    # escapes into UTF-8
    ("platform/grid", "platform/xlsx"),
    ("platform/grid", "platform/text"),
    ("platform/xlsx/reader", "platform/text"),
    ("platform/xlsx/reader", "platform/zip"),
    ("platform/xlsx/reader", "platform/xml"),
    ("platform/xlsx/reader", "platform/xlsx"),
    ("platform/xlsx/reader", "platform/grid"),
    ("platform/xlsx/writer", "platform/zip"),
    ("platform/xlsx/writer", "platform/xlsx"),
    ("platform/xlsx/template", "platform/zip"),
    ("platform/xlsx/template", "platform/xml"),
    ("platform/xlsx/template", "platform/xlsx"),
    # the input readers fill grids, open workbooks and decode CSV bytes
    ("platform/input", "platform/grid"),
    ("platform/input", "platform/xlsx/reader"),
    ("platform/input", "platform/text"),
    # the dataset workbook is a first sheet read into a grid
    ("platform/dataset_workbook", "platform/grid"),
    ("platform/dataset_workbook", "platform/xlsx/reader"),
    ("data_cleaner", "date_normalizer"),
    # the red-list check shares the engine's rules database and romaji tables
    ("redcheck", "data_validator"),
    # the conversion runs on the root of main; the commands decode the page's
    # arguments and run the conversion, never the other way round
    ("main/conversion", "main"),
    ("main/commands", "main"),
    ("main/commands", "main/conversion"),
}

# Other programs built from this tree, and the folders they may use.
PROGRAMS = {
    "sealer": {"common", "platform/crypto"},
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
SOURCE_SUFFIXES = {".cpp", ".hpp", ".h", ".inc"}


def module_of(relative):
    """The MODULES key that `relative` (a path below src/) belongs to."""
    best = None
    for key in MODULES:
        if relative == key or relative.startswith(key + "/"):
            if best is None or len(key) > len(best):
                best = key
    return best


def sources(folder):
    return sorted(p for p in folder.rglob("*") if p.suffix in SOURCE_SUFFIXES and p.is_file())


def check_src(src):
    faults = []
    for path in sources(src):
        user_path = path.relative_to(src).as_posix()
        user = module_of(user_path)
        if user is None:
            faults.append(f"src/{user_path}: its folder is in no layer; add it to MODULES in {__file__}")
            continue
        for included in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
            if not (src / included).is_file():
                continue  # a header beside the file, or a generated one
            used = module_of(included)
            if used is None or used == user:
                continue
            if MODULES[used] < MODULES[user] or (user, used) in PEERS:
                continue
            faults.append(f'src/{user_path} (layer {MODULES[user]}, {user}) includes "{included}" '
                          f"(layer {MODULES[used]}, {used})")
    return faults


def check_programs(root, src):
    faults = []
    for program, allowed in PROGRAMS.items():
        for path in sources(root / program):
            for included in INCLUDE.findall(path.read_text(encoding="utf-8", errors="replace")):
                if not (src / included).is_file():
                    continue
                used = module_of(included)
                if used not in allowed:
                    faults.append(f'{path.relative_to(root).as_posix()} includes "{included}" ({used}), '
                                  f"outside {sorted(allowed)}")
    return faults


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    root = pathlib.Path(sys.argv[1])
    src = root / "src"
    faults = check_src(src) + check_programs(root, src)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) point to a higher layer or outside the layer table")
        return 1
    print(f"every include in {len(sources(src))} source files points to its own layer or a lower one")
    return 0


if __name__ == "__main__":
    sys.exit(main())
