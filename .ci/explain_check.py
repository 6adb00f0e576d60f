#!/usr/bin/env python3
"""Checks a nuvek-explain page as a reader would see it.

The markup: no script, nothing fetched, well-formed SVG, one numbered marker
per top contribution of the JSON, a panel of the measured profile, and one
close-up per contribution of the first ZOOM ranks, each holding its marker.
The rendered PNG: five overview plot areas (measured, weighted, three bands)
where Chromium laid them out, each with a drawn line and the bands' marker
colours; every close-up's plot area with its line and its marker. With the PROBE (where Chromium laid out
the plot areas, markers and rank labels, from .ci/explain_probe.js): no rank
label overlaps another label or a marker, or covers the drawn signal.
Standard library only.

Usage: explain_check.py PAGE.html PAGE.json PAGE.png TOP ZOOM PROBE.json
"""
import json
import re
import sys
import xml.etree.ElementTree as ElementTree
import zlib

SVG = "{http://www.w3.org/2000/svg}"
PLOT_BACKGROUND = (0xF4, 0xF7, 0xFB)
BAND_COLOURS = {1: (0x1F, 0x6F, 0xB2), 2: (0xD9, 0x73, 0x0D), 3: (0x8E, 0x3B, 0xA3)}
OVERVIEW_SIGNALS = ["measured", "weighted", "band", "band", "band"]

failures = []


def fail(message):
    failures.append(message)
    print(f"explain_check: {message}", file=sys.stderr)


def read_png(path):
    """Returns (width, height, rows of (r, g, b) tuples) of an 8-bit RGB or RGBA PNG."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit(f"explain_check: {path} is not a PNG")
    pos, idat, width, height, colour = 8, b"", 0, 0, 0
    while pos < len(data):
        length = int.from_bytes(data[pos:pos + 4], "big")
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height = int.from_bytes(body[0:4], "big"), int.from_bytes(body[4:8], "big")
            depth, colour, interlace = body[8], body[9], body[12]
            if depth != 8 or colour not in (2, 6) or interlace != 0:
                sys.exit(f"explain_check: {path}: unsupported PNG layout (depth {depth}, colour type {colour})")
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


def is_line(pixel):
    """The grey of the drawn signal, anti-aliased; not the grid, the shading or the red threshold."""
    return sum(pixel) < 520 and max(pixel) - min(pixel) < 40


def svgs_by(html, attribute, what, fail):
    """The page's SVG drawings grouped by one of their attributes; a page must hold everything it shows."""
    for outside in ("<script", "src=", "href=", "url(", "@import", "<link", "<iframe", "<img", "<object"):
        if outside in html:
            fail(f"the page refers to something outside itself: {outside}")
    drawings = {}
    for svg in re.findall(r"<svg xmlns=.*?</svg>", html, re.S):
        try:
            root = ElementTree.fromstring(svg)
        except ElementTree.ParseError as error:
            fail(f"an SVG {what} is not well-formed: {error}")
            continue
        drawings.setdefault(root.get(attribute), []).append(root)
    return drawings


def check_markup(html, doc, top, zoom):
    figures = svgs_by(html, "class", "figure", fail)
    if len(figures.get("signals", [])) != 1 or len(figures.get("shares", [])) != 1:
        fail(f"expected one signal figure and one share bar, found {sorted((k, len(v)) for k, v in figures.items())}")
        return
    signals = figures["signals"][0]
    drawn = [p.get("data-signal") for p in signals.iter(SVG + "path") if p.get("class") == "signal"]
    if drawn != OVERVIEW_SIGNALS:
        fail(f"the overview draws {drawn}, not the measured profile, the weighted one and three bands")
    markers = [(int(c.get("data-rank")), int(c.get("data-band")))
               for c in signals.iter(SVG + "circle") if c.get("class") == "marker"]
    want = [(r["rank"], r["band"]) for r in doc["ranking"][:top]]
    if sorted(markers) != sorted(want):
        fail(f"markers {sorted(markers)} differ from the JSON's top {top}: {sorted(want)}")
    closeups = figures.get("closeup", [])
    wanted = [(r["rank"], r["band"]) for r in doc["ranking"][:zoom]]
    found = [(int(c.get("data-rank")), int(c.get("data-band"))) for c in closeups]
    if found != wanted:
        fail(f"close-ups {found} differ from the JSON's first {zoom} ranks {wanted}")
    for closeup in closeups:
        rank = int(closeup.get("data-rank"))
        area = next((r for r in closeup.iter(SVG + "rect") if "closeup-area" in (r.get("class") or "")), None)
        own = [c for c in closeup.iter(SVG + "circle") if c.get("class") == "marker" and int(c.get("data-rank")) == rank]
        if area is None or len(own) != 1:
            fail(f"the close-up of rank {rank} lacks its plot area or its marker")
            continue
        x0, y0 = float(area.get("x")), float(area.get("y"))
        x1, y1 = x0 + float(area.get("width")), y0 + float(area.get("height"))
        cx, cy = float(own[0].get("cx")), float(own[0].get("cy"))
        if not (x0 <= cx <= x1 and y0 <= cy <= y1):
            fail(f"the marker of rank {rank} lies outside its close-up's plot area")
    return len(markers), len(closeups)


def check_picture(path, doc, top, probe):
    width, height, rows = read_png(path)
    # The overview's plot areas where Chromium laid them out, inside their frame line.
    panels = [[int(round(v)) for v in a["box"]] for a in probe["areas"] if a["figure"] == "signals"]
    if len(panels) != 5:
        fail(f"{path}: expected 5 plot areas (measured, weighted profile and 3 bands), found {len(panels)}: {panels}")
        return
    for number, (left, top_row, right, bottom_row) in enumerate(panels):
        left, top_row, right, bottom_row = left + 2, top_row + 2, right - 3, bottom_row - 2
        background = sum(1 for y in range(top_row, bottom_row) for x in range(left, right + 1)
                         if rows[y][x] == PLOT_BACKGROUND)
        if background < 0.2 * (right - left + 1) * (bottom_row - top_row):
            fail(f"{path}: plot area {number + 1} at {left},{top_row} is not drawn where it was laid out")
        inked = sum(1 for x in range(left, right + 1) if any(is_line(rows[y][x]) for y in range(top_row, bottom_row)))
        share = inked / (right - left + 1)
        if share < 0.8:
            fail(f"{path}: plot area {number + 1} is nearly blank ({share:.0%} of its columns hold a line)")
        print(f"{path}: plot area {number + 1}: rows {top_row}-{bottom_row}, line in {share:.0%} of the columns")
        band = number - 1
        if band >= 1 and any(r["band"] == band for r in doc["ranking"][:top]):
            colour = BAND_COLOURS[band]
            hits = sum(1 for y in range(top_row, bottom_row) for x in range(left, right + 1) if rows[y][x] == colour)
            if hits < 10:
                fail(f"{path}: no markers of band {band} to be seen")

    def pixels(box):
        x0, y0, x1, y1 = (int(round(v)) for v in box)
        if x1 > width or y1 > height:
            fail(f"{path}: {box} lies beyond the screenshot of {width} x {height}: make its window larger")
            return []
        return [rows[y][x] for y in range(max(0, y0), y1) for x in range(max(0, x0), x1)]

    closeup_areas = [a for a in probe["areas"] if a["figure"].startswith("closeup:")]
    for closeup in probe["closeups"]:
        name = f"closeup:{closeup['rank']}"
        area = next((a["box"] for a in closeup_areas if a["figure"] == name), None)
        marker = next((m["box"] for m in probe["markers"] if m["figure"] == name and m["rank"] == closeup["rank"]), None)
        if area is None or marker is None:
            fail(f"{path}: the close-up of rank {closeup['rank']} was not laid out with its area and marker")
            continue
        inside = area[0] <= (marker[0] + marker[2]) / 2 <= area[2] and area[1] <= (marker[1] + marker[3]) / 2 <= area[3]
        seen = sum(1 for p in pixels(marker) if p == BAND_COLOURS[closeup["band"]])
        inked = sum(1 for p in pixels(area) if is_line(p))
        if not inside or seen < 10 or inked < 100:
            fail(f"{path}: close-up of rank {closeup['rank']}: marker inside {inside}, {seen} marker pixels, "
                 f"{inked} line pixels")
        else:
            print(f"{path}: close-up of rank {closeup['rank']}: its marker inside, {inked} line pixels")


def shrunk(box, by):
    return (box[0] + by, box[1] + by, box[2] - by, box[3] - by)


def overlap(a, b):
    return a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]


def check_labels(path, probe):
    """No rank label over another label or a marker, nor over the signal's grey."""
    width, height, rows = read_png(path)
    labels = probe["labels"]
    for i, a in enumerate(labels):
        box = shrunk(a["box"], 0.5)
        for b in labels[i + 1:]:
            if overlap(box, shrunk(b["box"], 0.5)):
                fail(f"{path}: the labels {a['text']} and {b['text']} of {a['figure']} and {b['figure']} overlap")
        for marker in probe["markers"]:
            if overlap(box, shrunk(marker["box"], 1.0)):
                fail(f"{path}: the label {a['text']} of {a['figure']} covers the marker of rank {marker['rank']}")
        x0, y0, x1, y1 = (int(round(v)) for v in a["box"])
        grey = sum(1 for y in range(max(0, y0), min(height, y1)) for x in range(max(0, x0), min(width, x1))
                   if is_line(rows[y][x]))
        if grey > 4:
            fail(f"{path}: the label {a['text']} of {a['figure']} covers the signal ({grey} pixels of its line)")
    print(f"{path}: {len(labels)} rank labels apart from each other, the markers and the signal")


def main():
    if len(sys.argv) != 7:
        sys.exit("usage: explain_check.py PAGE.html PAGE.json PAGE.png TOP ZOOM PROBE.json")
    html = open(sys.argv[1], encoding="utf-8").read()
    doc = json.load(open(sys.argv[2]))
    top, zoom = int(sys.argv[4]), int(sys.argv[5])
    probe = json.load(open(sys.argv[6]))
    counts = check_markup(html, doc, top, zoom)
    check_picture(sys.argv[3], doc, top, probe)
    check_labels(sys.argv[3], probe)
    if failures:
        sys.exit(f"explain_check: {sys.argv[1]}: {len(failures)} checks failed")
    print(f"{sys.argv[1]}: {counts[0]} markers for the top {top}, {counts[1]} close-ups, page {len(html.encode())} bytes")


if __name__ == "__main__":
    main()
