#!/usr/bin/env python3
"""Writes an Apple icon file (.icns) from PNG images.

Usage: make_icns.py OUT.icns TYPE=IMAGE.png ...   (TYPE e.g. ic07 for 128x128)

The format is a big-endian 'icns' header with the total length, followed by
one element per image: its four-letter type, its length including this
8-byte element header, and the PNG bytes as they are.
"""
import struct
import sys


def icns_bytes(elements):
    body = b"".join(
        kind.encode("ascii") + struct.pack(">I", len(png) + 8) + png for kind, png in elements
    )
    return b"icns" + struct.pack(">I", len(body) + 8) + body


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__)
    elements = []
    for spec in argv[2:]:
        kind, _, path = spec.partition("=")
        if len(kind) != 4 or not path:
            sys.exit(f"bad element {spec!r}: expected TYPE=FILE with a four-letter type")
        with open(path, "rb") as f:
            png = f.read()
        if not png.startswith(b"\x89PNG\r\n\x1a\n"):
            sys.exit(f"{path} is not a PNG image")
        elements.append((kind, png))
    with open(argv[1], "wb") as f:
        f.write(icns_bytes(elements))


if __name__ == "__main__":
    main(sys.argv)
