#!/usr/bin/env python3
"""Checks the chart of a nuvek-explain --rows page as a reader would see it.

From the JSON: the rows and the worst row. From the PROBE (where Chromium laid
out the chart's marks, from .ci/explain_probe.js): one mark per row, each for
its row, refused rows marked as refused, exactly one mark highlighted and it
the worst row's. From the rendered PNG: the worst mark drawn in the
highlight's red, the other scored marks in blue. Standard library only.

Usage: surface_check.py PAGE.json PAGE.png PROBE.json
"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from explain_check import read_png  # noqa: E402

WORST = (0xB0, 0x00, 0x20)
SCORED = (0x1F, 0x6F, 0xB2)


def near(pixel, colour, tolerance=40):
    return all(abs(a - b) <= tolerance for a, b in zip(pixel, colour))


def main():
    page, png, probe_path = sys.argv[1:4]
    doc = json.load(open(page))
    probe = json.load(open(probe_path))
    failures = []
    rows = doc["rows"]
    marks = probe["rows"]
    if len(marks) != len(rows):
        failures.append(f"{len(marks)} marks in the chart for {len(rows)} rows")
    if sorted(m["row"] for m in marks) != sorted(str(r["row"]) for r in rows):
        failures.append("the chart's marks are not one for each row")
    refused = {str(r["row"]) for r in rows if r["status"] != "scored"}
    marked_refused = {m["row"] for m in marks if m["refused"]}
    if refused != marked_refused:
        failures.append(f"refused rows {sorted(refused)}, marked refused {sorted(marked_refused)}")
    worst = [m for m in marks if m["worst"]]
    want = doc["summary"]["worst_row"]
    if len(worst) != 1 or worst[0]["row"] != str(want):
        failures.append(f"highlighted {[m['row'] for m in worst]}, the worst row is {want}")
    width, height, pixels = read_png(png)

    def centre(box):
        x, y = int(round((box[0] + box[2]) / 2)), int(round((box[1] + box[3]) / 2))
        return pixels[y][x] if 0 <= x < width and 0 <= y < height else None

    if worst and not near(centre(worst[0]["box"]) or (0, 0, 0), WORST):
        failures.append(f"the worst mark is drawn {centre(worst[0]['box'])}, not red")
    scored = [m for m in marks if not m["worst"] and not m["refused"]]
    blue = sum(1 for m in scored if near(centre(m["box"]) or (0, 0, 0), SCORED))
    if blue != len(scored):
        failures.append(f"{blue} of {len(scored)} scored marks drawn in blue")
    for failure in failures:
        print(f"surface_check: {failure}", file=sys.stderr)
    if failures:
        sys.exit(1)
    print(f"surface_check: {len(marks)} rows, {len(refused)} refused, worst row {want} highlighted")


if __name__ == "__main__":
    main()
