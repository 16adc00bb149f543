#!/usr/bin/env python3
"""def-checks --image end to end, on a machine without a display.

    image_files_test.py PATH_TO_TAVRIN SOURCE_DIR

Runs def-checks on the shipped placed and routed examples with every display variable
removed and writes a PNG and an SVG; checks each file's format and size, and that the PNG's
pixels hold the die outline, the violators' status colours and the legend panel.
"""
import os
import re
import struct
import subprocess
import sys
import tempfile
import zlib

DIE_OUTLINE = (0x33, 0x41, 0x55)
CLOSE_AND_DEV = (0x93, 0x33, 0xEA)
DEVIATION = (0xEA, 0x58, 0x0C)
PANEL = (0xF8, 0xFA, 0xFC)


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def read_png(path):
    """(width, height, rows of RGB tuples) of an 8-bit RGB PNG, every chunk's CRC checked."""
    with open(path, "rb") as fh:
        data = fh.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail(f"{path}: no PNG signature")
    at, idat, header = 8, b"", None
    while at < len(data):
        (length,) = struct.unpack(">I", data[at:at + 4])
        kind, body = data[at + 4:at + 8], data[at + 8:at + 8 + length]
        (crc,) = struct.unpack(">I", data[at + 8 + length:at + 12 + length])
        if zlib.crc32(kind + body) != crc:
            fail(f"{path}: bad CRC in chunk {kind!r}")
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if (depth, colour, interlace) != (8, 2, 0):
        fail(f"{path}: not 8-bit RGB without interlace: {header}")
    raw = zlib.decompress(idat)
    stride = width * 3 + 1
    if len(raw) != stride * height:
        fail(f"{path}: {len(raw)} bytes of pixels for {width}x{height}")
    rows = []
    for y in range(height):
        line = raw[y * stride:(y + 1) * stride]
        if line[0] != 0:
            fail(f"{path}: row {y} uses filter {line[0]}")
        rows.append([tuple(line[1 + 3 * x:4 + 3 * x]) for x in range(width)])
    return width, height, rows


def main():
    tavrin, source = sys.argv[1], sys.argv[2]
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "TAVRIN_FULL_SYNTAX")}
    examples = os.path.join(source, "examples")
    with tempfile.TemporaryDirectory(prefix="tavrin_image_") as work:
        png = os.path.join(work, "violations.PNG")
        svg = os.path.join(work, "violations.svg")
        for image, size in ((png, "800x500"), (svg, None)):
            argv = [tavrin, "def-checks", os.path.join(examples, "placed.def"), "--routed",
                    os.path.join(examples, "routed.def"), "--out-prefix",
                    os.path.join(work, "report"), "--image", image]
            if size:
                argv += ["--image-size", size]
            run = subprocess.run(argv, env=env, capture_output=True, text=True, timeout=120)
            if run.returncode != 1:
                fail(f"exit status {run.returncode}: {run.stderr}")
            kind = "PNG" if image == png else "SVG"
            wanted = f"Wrote {image} ({size or '1600x1200'} {kind})\n"
            if not run.stdout.endswith(wanted):
                fail(f"the last line is not {wanted!r}: {run.stdout[-200:]!r}")

        width, height, rows = read_png(png)
        if (width, height) != (800, 500):
            fail(f"PNG is {width}x{height}, not 800x500")
        colours = {}
        for y, row in enumerate(rows):
            for x, c in enumerate(row):
                colours.setdefault(c, (x, y))
        for name, colour in (("die outline", DIE_OUTLINE), ("close-pair + deviation", CLOSE_AND_DEV),
                             ("routing deviation", DEVIATION), ("legend panel", PANEL)):
            if colour not in colours:
                fail(f"no {name} pixel (#{bytes(colour).hex()}) in the PNG")
        # The die outline is a rectangle: its first pixel left of the panel (whose text has
        # the same colour) starts a run along the top edge and down the left edge.
        x0, y0 = min(((x, y) for y, row in enumerate(rows) for x, c in enumerate(row[:width // 2])
                      if c == DIE_OUTLINE), key=lambda p: (p[1], p[0]))
        if not all(rows[y0][x] == DIE_OUTLINE for x in range(x0, x0 + 20)):
            fail("the die outline's top edge is not drawn")
        if not all(rows[y][x0] == DIE_OUTLINE for y in range(y0, y0 + 20)):
            fail("the die outline's left edge is not drawn")
        # The panel is at the right edge.
        if rows[height - 1][width - 1] != PANEL:
            fail("the lower right corner is not the legend panel")

        with open(svg, encoding="utf-8") as fh:
            text = fh.read()
        if not re.search(r'<svg [^>]*width="1600" height="1200" viewBox="0 0 1600 1200"', text):
            fail("the SVG does not declare 1600x1200")
        for needle in ('stroke="#334155"', 'stroke="#9333ea"', ">Routing deviation</text>"):
            if needle not in text:
                fail(f"the SVG has no {needle}")
    print("ok")


if __name__ == "__main__":
    main()
