#!/usr/bin/env python3
"""Checks a nuvek-batch control-chart page as a reader would see it.

The markup: no script, nothing fetched, well-formed SVG; on the individuals
chart a line for each limit of the JSON (centre, upper, lower) where the plot
area's axis puts that value, and every flagged point of the JSON under a
dot of its colour (red for rule 1, orange for another) at its point and
score, no more dots than flagged points. The rendered PNG (with the PROBE,
where Chromium laid out the page, from .ci/chart_probe.js): each limit line
drawn across its plot area in its colour, every red dot in sight, and the table of flagged points holding the JSON's points,
rules, paths and measured times. Standard library only.

Usage: chart_check.py PAGE.html PAGE.json PAGE.png PROBE.json
"""
import json
import math
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from explain_check import read_png, svgs_by  # noqa: E402

SVG = "{http://www.w3.org/2000/svg}"
LIMIT_COLOURS = {"upper": (0xC0, 0x00, 0x00), "lower": (0xC0, 0x00, 0x00), "centre": (0x1B, 0x7A, 0x3A)}
FLAG_COLOURS = [(0xD0, 0x00, 0x00), (0xEF, 0x7D, 0x00)]
MOST_TABLE_ROWS = 1000

failures = []


def fail(message):
    failures.append(message)
    print(f"chart_check: {message}", file=sys.stderr)


def close(a, b, tolerance):
    return abs(a - b) <= tolerance


def check_markup(html, series):
    charts = svgs_by(html, "data-chart", "chart", fail)
    if len(charts.get("individuals", [])) != 1 or len(charts.get("moving-range", [])) != 1:
        fail(f"expected one individuals and one moving-range chart, found {sorted((k, len(v)) for k, v in charts.items())}")
        return
    root = charts["individuals"][0]
    area = next(r for r in root.iter(SVG + "rect") if r.get("class") == "plot-area")
    x0, y0 = float(area.get("x")), float(area.get("y"))
    width, height = float(area.get("width")), float(area.get("height"))
    x_low, x_high = float(area.get("data-x-low")), float(area.get("data-x-high"))
    y_low, y_high = float(area.get("data-y-low")), float(area.get("data-y-high"))

    def x_of(point):
        return x0 + (point - x_low) / (x_high - x_low) * width

    def y_of(value):
        return y0 + (y_high - value) / (y_high - y_low) * height

    lines = {l.get("data-limit"): l for l in root.iter(SVG + "line") if l.get("class") == "limit"}
    for kind in ("centre", "upper", "lower"):
        want = series["individuals"][kind]
        line = lines.get(kind)
        if line is None:
            fail(f"the individuals chart has no {kind} line")
            continue
        if not close(float(line.get("data-value")), want, 1e-5 * max(1.0, abs(want))):
            fail(f"the {kind} line is labelled {line.get('data-value')}, the JSON says {want}")
        if not close(float(line.get("y1")), y_of(want), 0.15) or line.get("y1") != line.get("y2"):
            fail(f"the {kind} line lies at y {line.get('y1')}, not at {y_of(want):.1f} where {want} is")
    # The dots of each colour, by the cell of 4 units they lie in.
    marks, radius, count = {}, 0.0, 0
    for path in root.iter(SVG + "path"):
        kind = (path.get("class") or "").split()
        if "flags" in kind:
            radius = float(path.get("stroke-width")) / 2
            for mx, my in re.findall(r"M([-0-9.]+) ([-0-9.]+)h0", path.get("d")):
                marks.setdefault((kind[1], int(float(mx) // 4), int(float(my) // 4)), []).append((float(mx), float(my)))
                count += 1
    uncovered = []
    for f in series["flagged"]:
        x, y = x_of(f["point"]), y_of(f["score"])
        colour = "f1" if 1 in f["rules"] else "f2"
        near = [m for dx in (-1, 0, 1) for dy in (-1, 0, 1) for m in marks.get((colour, int(x // 4) + dx, int(y // 4) + dy), [])]
        if not any(math.hypot(x - mx, y - my) <= radius - 0.1 for mx, my in near):
            uncovered.append(f["point"])
    if uncovered:
        fail(f"{len(uncovered)} flagged points lie under no mark of their colour: {uncovered[:10]}")
    if count > len(series["flagged"]):
        fail(f"{count} marks for {len(series['flagged'])} flagged points")
    dots = [(kind, m) for (kind, _, _), ms in marks.items() for m in ms]
    flagged = series["flagged"]
    print(f"markup: 3 limit lines, {count} dots cover the {len(flagged)} flagged points")
    return {"area": (x0, y0, width, height), "dots": dots}


def check_picture(path, series, probe, drawn):
    width, height, rows = read_png(path)

    def pixels(box):
        x0, y0, x1, y1 = (int(round(v)) for v in box)
        if x1 > width or y1 > height:
            fail(f"{path}: {box} lies beyond the screenshot of {width} x {height}: make its window larger")
            return []
        return [rows[y][x] for y in range(max(0, y0), max(y1, y0 + 1)) for x in range(max(0, x0), max(x1, x0 + 1))]

    area = next(a["box"] for a in probe["areas"] if a["chart"] == "individuals")
    for line in (l for l in probe["limits"] if l["chart"] == "individuals" and l["kind"] in LIMIT_COLOURS):
        colour = LIMIT_COLOURS[line["kind"]]
        y = int(round((line["box"][1] + line["box"][3]) / 2))
        columns = range(int(area[0]) + 2, int(area[2]) - 2)
        inked = sum(1 for x in columns if any(max(abs(a - b) for a, b in zip(rows[yy][x], colour)) < 40
                                              for yy in (y - 1, y, y + 1)))
        share = inked / len(columns)
        # Dashed limits are 6 on and 3 off; marks and the series cross them here and there.
        if share < (0.5 if line["kind"] != "centre" else 0.7):
            fail(f"{path}: the {line['kind']} line is drawn in {share:.0%} of the plot's columns")
        else:
            print(f"{path}: the {line['kind']} line across {share:.0%} of the plot's columns")
    # Every dot, at the scale Chromium drew the plot area, shows a flag's colour.
    x0, y0, w, _ = drawn["area"]
    scale = (area[2] - area[0]) / w
    hidden = 0
    for kind, (mx, my) in drawn["dots"]:
        px, py = area[0] + (mx - x0) * scale, area[1] + (my - y0) * scale
        box = (px - 1.5, py - 1.5, px + 2.5, py + 2.5)
        colour = FLAG_COLOURS[0 if kind == "f1" else 1]
        if not any(max(abs(a - b) for a, b in zip(p, colour)) < 30 for p in pixels(box)):
            hidden += 1
    # An orange dot may lie under a red one; a red one is drawn last and stays in sight.
    red_hidden = 0
    for kind, (mx, my) in drawn["dots"]:
        if kind != "f1":
            continue
        px, py = area[0] + (mx - x0) * scale, area[1] + (my - y0) * scale
        if not any(max(abs(a - b) for a, b in zip(p, FLAG_COLOURS[0])) < 30 for p in pixels((px - 1.5, py - 1.5, px + 2.5, py + 2.5))):
            red_hidden += 1
    if red_hidden:
        fail(f"{path}: {red_hidden} red dots cannot be seen")
    print(f"{path}: {len(drawn['dots']) - hidden} of {len(drawn['dots'])} dots show their colour, every red one")


def check_table(series, probe):
    want = series["flagged"][:MOST_TABLE_ROWS]
    got = probe["rows"]
    if len(got) != len(want):
        fail(f"the table lists {len(got)} flagged points, the JSON {len(want)}")
    for row, f in zip(got, want):
        rules = " ".join(map(str, f["rules"]))
        cells = row["cells"]
        if (row["point"], row["rules"]) != (f["point"], rules) or cells[0] != str(f["point"]) \
                or cells[1] != f["measured"] or cells[2] != f["path"]:
            fail(f"table row {cells} differs from the flagged point {f}")
            break
        if row["box"][3] - row["box"][1] < 5:
            fail(f"the table row of point {f['point']} is not laid out")
            break
    print(f"table: {len(got)} rows, as the JSON's flagged points")


def main():
    if len(sys.argv) != 5:
        sys.exit("usage: chart_check.py PAGE.html PAGE.json PAGE.png PROBE.json")
    html = open(sys.argv[1], encoding="utf-8").read()
    doc = json.load(open(sys.argv[2]))
    probe = json.load(open(sys.argv[4]))
    if len(doc["series"]) != 1:
        sys.exit(f"chart_check: expected one series, found {len(doc['series'])}")
    series = doc["series"][0]
    drawn = check_markup(html, series)
    if drawn is None:
        sys.exit(f"chart_check: {sys.argv[1]}: {len(failures)} checks failed")
    check_picture(sys.argv[3], series, probe, drawn)
    check_table(series, probe)
    if failures:
        sys.exit(f"chart_check: {sys.argv[1]}: {len(failures)} checks failed")
    print(f"{sys.argv[1]}: {series['measurements']} measurements, {len(series['flagged'])} flagged, "
          f"page {len(html.encode())} bytes")


if __name__ == "__main__":
    main()
