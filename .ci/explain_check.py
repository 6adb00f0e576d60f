#!/usr/bin/env python3
"""Checks a nuvek-explain page as a reader would see it: the markup (no script,
nothing fetched, well-formed SVG, one numbered marker per top contribution of
the JSON) and the rendered PNG (four plot areas, each with a drawn line, and
the band colours of the markers). Standard library only."""
import json
import re
import sys
import xml.etree.ElementTree as ElementTree
import zlib

PLOT_BACKGROUND = (0xF4, 0xF7, 0xFB)
BAND_COLOURS = {1: (0x1F, 0x6F, 0xB2), 2: (0xD9, 0x73, 0x0D), 3: (0x8E, 0x3B, 0xA3)}


def fail(message):
    print(f"explain_check: {message}", file=sys.stderr)
    sys.exit(1)


def read_png(path):
    """Returns (width, height, rows of (r, g, b) tuples) of an 8-bit RGB or RGBA PNG."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail(f"{path} is not a PNG")
    pos, idat, width, height, colour = 8, b"", 0, 0, 0
    while pos < len(data):
        length = int.from_bytes(data[pos:pos + 4], "big")
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height = int.from_bytes(body[0:4], "big"), int.from_bytes(body[4:8], "big")
            depth, colour, interlace = body[8], body[9], body[12]
            if depth != 8 or colour not in (2, 6) or interlace != 0:
                fail(f"{path}: unsupported PNG layout (depth {depth}, colour type {colour})")
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        kind, current = line[0], bytearray(line[1:])
        for i in range(stride):
            a = current[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                current[i] = (current[i] + a) & 255
            elif kind == 2:
                current[i] = (current[i] + b) & 255
            elif kind == 3:
                current[i] = (current[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                current[i] = (current[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(current[x * channels:x * channels + 3]) for x in range(width)])
        previous = current
    return width, height, rows


def check_markup(html, doc, top):
    for outside in ("<script", "src=", "href=", "url(", "@import", "<link", "<iframe", "<img", "<object"):
        if outside in html:
            fail(f"the page refers to something outside itself: {outside}")
    svgs = re.findall(r"<svg xmlns=.*?</svg>", html, re.S)
    if len(svgs) != 2:
        fail(f"expected the signal figure and the share bar, found {len(svgs)} figures")
    markers = []
    for svg in svgs:
        try:
            root = ElementTree.fromstring(svg)
        except ElementTree.ParseError as error:
            fail(f"an SVG figure is not well-formed: {error}")
        for element in root.iter("{http://www.w3.org/2000/svg}circle"):
            if element.get("class") == "marker":
                markers.append((int(element.get("data-rank")), int(element.get("data-band"))))
    want = [(r["rank"], r["band"]) for r in doc["ranking"][:top]]
    if sorted(markers) != sorted(want):
        fail(f"markers {sorted(markers)} differ from the JSON's top {top}: {sorted(want)}")
    return len(markers)


def is_line(pixel):
    """The grey of the drawn signal, anti-aliased; not the grid, the shading or the red threshold."""
    return sum(pixel) < 520 and max(pixel) - min(pixel) < 40


def check_picture(path, doc, top):
    width, height, rows = read_png(path)
    panels, start = [], None
    for y, row in enumerate(rows + [[]]):
        background = sum(1 for p in row if p == PLOT_BACKGROUND)
        if background >= width // 4 and start is None:
            start = y
        elif background < width // 4 and start is not None:
            panels.append((start, y))
            start = None
    # A grid line across a plot area splits its rows; join runs a few rows apart.
    joined = []
    for run in panels:
        if joined and run[0] - joined[-1][1] <= 4:
            joined[-1] = (joined[-1][0], run[1])
        else:
            joined.append(run)
    panels = [p for p in joined if p[1] - p[0] >= 40]
    if len(panels) != 4:
        fail(f"{path}: expected 4 plot areas (weighted profile and 3 bands), found {len(panels)}: {panels}")
    for number, (top_row, bottom_row) in enumerate(panels):
        left, right = width, 0
        for y in range(top_row, bottom_row):
            columns = [x for x in range(width) if rows[y][x] == PLOT_BACKGROUND]
            left, right = min([left] + columns), max([right] + columns)
        inked = 0
        for x in range(left, right + 1):
            if any(is_line(rows[y][x]) for y in range(top_row, bottom_row)):
                inked += 1
        share = inked / (right - left + 1)
        if share < 0.8:
            fail(f"{path}: plot area {number + 1} is nearly blank ({share:.0%} of its columns hold a line)")
        print(f"{path}: plot area {number + 1}: rows {top_row}-{bottom_row}, line in {share:.0%} of the columns")
        if number == 0:
            continue
        band = number
        if any(r["band"] == band for r in doc["ranking"][:top]):
            colour = BAND_COLOURS[band]
            hits = sum(1 for y in range(top_row, bottom_row) for x in range(left, right + 1) if rows[y][x] == colour)
            if hits < 10:
                fail(f"{path}: no markers of band {band} to be seen")


def main():
    if len(sys.argv) != 5:
        fail("usage: explain_check.py PAGE.html PAGE.json PAGE.png TOP")
    html = open(sys.argv[1], encoding="utf-8").read()
    doc = json.load(open(sys.argv[2]))
    top = int(sys.argv[4])
    count = check_markup(html, doc, top)
    check_picture(sys.argv[3], doc, top)
    print(f"{sys.argv[1]}: {count} markers for the top {top}, page {len(html.encode())} bytes")


main()
