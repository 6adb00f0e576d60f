"""nuvek-batch --chart: the control charts' numbers against a computation of their own.

The reference below is written from the definitions of the charts with NumPy,
not from the program: individuals chart centre = mean of the baseline, sigma =
mean moving range of the baseline / d2 (1.128), limits centre +- 3 sigma; the
moving-range chart's centre the mean moving range and its upper limit D4 =
3.267 times it; the four Western Electric rules; X-bar and R with A2, D3, D4;
Cpu = (L - centre) / (3 sigma). Records are made by the test: the program
makes an empty record, the test writes the measurements into it.
"""

import csv
import json
import math
import re
import sqlite3
import subprocess
import xml.etree.ElementTree as ElementTree

import numpy as np
import pytest

from conftest import FIXTURES

OPTIONS = "threshold=no format=auto units=file row=none columns=auto delimiter=auto"
D2 = 1.128
MR_D4 = 3.267
# A2, D3, D4 from the standard tables, for the subgroup sizes used here.
SUBGROUP_CONSTANTS = {4: (0.729, 0.0, 2.282), 5: (0.577, 0.0, 2.114)}

# The individuals chart of a standard text: the weekly costs of processing
# mortgage loan applications (Montgomery, Introduction to Statistical Quality
# Control). Published: centre 300.5, mean moving range 7.79, UCL 321.22,
# LCL 279.78, moving-range UCL 25.45, and no point out of control.
LOAN_COSTS = [310, 288, 297, 298, 307, 303, 294, 297, 308, 306,
              294, 299, 297, 299, 314, 295, 293, 306, 301, 304]


def program(build_dir, *args):
    return subprocess.run([str(build_dir / "bin" / "nuvek-batch"), *args], capture_output=True, text=True)


def make_record(build_dir, tmp_path, measurements, options=OPTIONS):
    """A record holding `measurements`: dicts of score, measured, and optionally path and tags."""
    target = tmp_path / "record.sqlite"
    made = program(build_dir, "--quiet", "--db", str(target), str(FIXTURES / "batch" / "good.prof"))
    assert made.returncode == 0, made.stderr
    db = sqlite3.connect(target)
    version = db.execute("SELECT nuvek_version FROM runs").fetchone()[0]
    db.execute("DELETE FROM scores")
    db.execute("DELETE FROM runs")
    run_id = db.execute(
        "INSERT INTO runs (started, state, nuvek_version, host, options, target, inputs)"
        " VALUES (?, 'completed', ?, 'station', ?, ?, ?) RETURNING run_id",
        ("2026-06-01T00:00:00.000000Z", version, options, str(target), len(measurements))).fetchone()[0]
    for i, m in enumerate(measurements):
        path = m.get("path", f"profiles/{i:07d}.prof")
        tags = json.dumps(m["tags"], sort_keys=True) if m.get("tags") else None
        db.execute(
            "INSERT INTO scores (run_id, position, path, abs_path, status, mean, score, mean_exact, score_exact,"
            " samples, x_step, thresholded, source, sha256, size, mtime, measured, tags)"
            " VALUES (?, ?, ?, ?, 'scored', 0, ?, 0, ?, 1000, 0.01, 'no', 'scored', ?, 100, ?, ?, ?)",
            (run_id, i, path, "/station/" + path, m["score"], m["score"], f"{i:064x}", m["measured"],
             m["measured"], tags))
    db.commit()
    db.close()
    return target


def measured_at(i):
    """One measurement a minute from 2026-03-01."""
    day, minute = divmod(i, 24 * 60)
    return f"2026-03-{1 + day:02d}T{minute // 60:02d}:{minute % 60:02d}:00.000000000Z"


def chart(build_dir, tmp_path, target, *args):
    page, doc, table = tmp_path / "chart.html", tmp_path / "chart.json", tmp_path / "chart.csv"
    run = program(build_dir, "--db", str(target), "--chart", str(page), "--chart-json", str(doc),
                  "--chart-csv", str(table), *args)
    assert run.returncode == 0, run.stderr
    with open(table, newline="") as rows:
        return page.read_text(), json.loads(doc.read_text()), list(csv.DictReader(rows))


# The reference, from the definitions.

def limits(x, baseline):
    b = min(baseline, len(x))
    ranges = np.abs(np.diff(x))
    mean_range = ranges[:b - 1].mean()
    sigma = mean_range / D2
    centre = x[:b].mean()
    return {"centre": centre, "sigma": sigma, "lower": centre - 3 * sigma, "upper": centre + 3 * sigma,
            "mr_centre": mean_range, "mr_upper": MR_D4 * mean_range, "ranges": ranges}


def western_electric(x, centre, sigma):
    """The rule numbers of each point: the point that completes a pattern is flagged."""
    x = np.asarray(x, dtype=float)
    above = {k: x > centre + k * sigma for k in (1, 2, 3)}
    below = {k: x < centre - k * sigma for k in (1, 2, 3)}
    flags = []
    for i in range(len(x)):
        rules = []
        if above[3][i] or below[3][i]:
            rules.append(1)
        for rule, k, window, needed in ((2, 2, 3, 2), (3, 1, 5, 4)):
            start = max(0, i - window + 1)
            if any(side[k][i] and side[k][start:i + 1].sum() >= needed for side in (above, below)):
                rules.append(rule)
        if i >= 7 and (np.all(x[i - 7:i + 1] > centre) or np.all(x[i - 7:i + 1] < centre)):
            rules.append(4)
        flags.append(rules)
    return flags


def check_individuals(series, x, baseline, limit=None):
    want = limits(np.asarray(x, dtype=float), baseline)
    assert series["baseline"] == min(baseline, len(x))
    for name, got in (("centre", series["individuals"]["centre"]), ("lower", series["individuals"]["lower"]),
                      ("upper", series["individuals"]["upper"]), ("sigma", series["sigma"]),
                      ("mr_centre", series["moving_range"]["centre"]),
                      ("mr_upper", series["moving_range"]["upper"])):
        assert got == pytest.approx(want[name], rel=1e-12, abs=1e-12), name
    assert series["moving_range"]["lower"] == 0
    flags = western_electric(x, series["individuals"]["centre"], series["sigma"])
    expected = [(i + 1, rules) for i, rules in enumerate(flags) if rules]
    assert [(f["point"], f["rules"]) for f in series["flagged"]] == expected
    if limit is not None:
        assert series["cpu"] == pytest.approx((limit - want["centre"]) / (3 * want["sigma"]), rel=1e-12)
    return want


def unmarked_flags(page, series):
    """The flagged points of the JSON that no mark of their colour covers on the individuals chart."""
    svg = next(part for part in page.split("<svg ")[1:] if 'data-chart="individuals"' in part.split(">")[0])
    root = ElementTree.fromstring("<svg " + svg.split("</svg>")[0] + "</svg>")
    ns = "{http://www.w3.org/2000/svg}"
    area = next(r for r in root.iter(ns + "rect") if r.get("class") == "plot-area")
    x0, y0, width, height = (float(area.get(k)) for k in ("x", "y", "width", "height"))
    x_low, x_high, y_low, y_high = (float(area.get(k)) for k in ("data-x-low", "data-x-high", "data-y-low",
                                                                   "data-y-high"))
    # Each colour's dots, by the cell of 4 units they lie in, for the search below.
    marks, radius = {}, 0.0
    for path in root.iter(ns + "path"):
        kind = (path.get("class") or "").split()
        if "flags" in kind:
            radius = float(path.get("stroke-width")) / 2
            for mx, my in re.findall(r"M([-0-9.]+) ([-0-9.]+)h0", path.get("d")):
                cell = (kind[1], int(float(mx) // 4), int(float(my) // 4))
                marks.setdefault(cell, []).append((float(mx), float(my)))
    uncovered = []
    for f in series["flagged"]:
        x = x0 + (f["point"] - x_low) / (x_high - x_low) * width
        y = y0 + (y_high - f["score"]) / (y_high - y_low) * height
        colour = "f1" if 1 in f["rules"] else "f2"
        near = [m for dx in (-1, 0, 1) for dy in (-1, 0, 1)
                for m in marks.get((colour, int(x // 4) + dx, int(y // 4) + dy), [])]
        # Drawn to a tenth of a unit: a point is covered when it lies within the dot.
        if not any(math.hypot(x - mx, y - my) <= radius - 0.1 for mx, my in near):
            uncovered.append(f["point"])
    return uncovered


def test_the_textbook_individuals_chart_has_its_published_limits_and_no_signal(build_dir, tmp_path):
    target = make_record(build_dir, tmp_path,
                         [{"score": float(v), "measured": measured_at(i)} for i, v in enumerate(LOAN_COSTS)])
    page, doc, rows = chart(build_dir, tmp_path, target, "--limit", "330")
    [series] = doc["series"]
    assert series["measurements"] == 20 and series["options"] == OPTIONS
    assert series["individuals"]["centre"] == pytest.approx(300.5, abs=1e-9)
    assert round(series["moving_range"]["centre"], 2) == 7.79
    assert round(series["individuals"]["upper"], 2) == 321.22
    assert round(series["individuals"]["lower"], 2) == 279.78
    assert round(series["moving_range"]["upper"], 2) == 25.45
    assert series["flagged"] == []
    check_individuals(series, LOAN_COSTS, 20, limit=330.0)
    assert "<h3>Flagged points: 0 of 20</h3>" in page
    # The CSV holds the same numbers, one row a measurement in measurement order.
    assert [float(r["value"]) for r in rows] == [float(v) for v in LOAN_COSTS]
    assert {float(r["upper"]) for r in rows} == {series["individuals"]["upper"]}
    assert rows[0]["range"] == "" and float(rows[1]["range"]) == 22.0


def shifted_series(n, seed):
    """In control, then a spike, a shift of 1.5 sigma and a drift: every rule has points to flag."""
    rng = np.random.default_rng(seed)
    x = rng.normal(10.0, 0.5, n)
    x[n // 3] += 2.5
    x[n // 2:n // 2 + n // 10] += 0.75
    x[-n // 10:] += np.linspace(0, 2.0, n // 10)
    return x


@pytest.mark.parametrize("baseline", [20, 100])
def test_limits_flags_and_cpu_agree_with_the_definitions(build_dir, tmp_path, baseline):
    x = shifted_series(2000, seed=3)
    target = make_record(build_dir, tmp_path, [{"score": float(v), "measured": measured_at(i)}
                                               for i, v in enumerate(x)])
    page, doc, rows = chart(build_dir, tmp_path, target, "--limit", "13.5", "--baseline", str(baseline))
    [series] = doc["series"]
    check_individuals(series, x, baseline, limit=13.5)
    assert {rule for f in series["flagged"] for rule in f["rules"]} == {1, 2, 3, 4}
    # The CSV's rules and the page's marks and table are those of the JSON.
    flagged = {f["point"]: " ".join(map(str, f["rules"])) for f in series["flagged"]}
    assert {int(r["point"]): r["rules"] for r in rows if r["rules"]} == flagged
    uncovered = unmarked_flags(page, series)
    assert uncovered == []
    assert page.count("<tr data-p=") == min(len(flagged), 1000)
    assert "<script" not in page


def test_measurements_in_measured_order_once_each_and_split_by_tag(build_dir, tmp_path):
    rng = np.random.default_rng(5)
    measurements = []
    for i in range(300):
        station = "S1" if i % 3 else "S2"
        measurements.append({"score": float(rng.normal(5 if station == "S1" else 7, 0.2)),
                             "measured": measured_at(299 - i), "tags": {"station": station}})
    measurements.append({"score": 99.0, "measured": measured_at(400)})  # no station: left out
    target = make_record(build_dir, tmp_path, measurements)
    _, doc, _ = chart(build_dir, tmp_path, target, "--by", "station")
    assert doc["without_by_tag"] == 1
    assert [s["name"] for s in doc["series"]] == ["S1", "S2"]
    for series in doc["series"]:
        # The record's order is the reverse of the measured one: the chart takes the measured one.
        x = [m["score"] for m in reversed(measurements[:300]) if m["tags"]["station"] == series["name"]]
        check_individuals(series, x, 20)


def test_since_and_until_keep_the_measurements_measured_between(build_dir, tmp_path):
    x = shifted_series(3000, seed=11)
    target = make_record(build_dir, tmp_path, [{"score": float(v), "measured": measured_at(i)}
                                               for i, v in enumerate(x)])
    # measured_at: 1440 a day; 2026-03-02 holds points 1440 .. 2879.
    _, doc, _ = chart(build_dir, tmp_path, target, "--since", "2026-03-02", "--until", "2026-03-03T00:00Z")
    [series] = doc["series"]
    assert series["measurements"] == 1440
    assert series["first_measured"].startswith("2026-03-02T00:00:00")
    check_individuals(series, x[1440:2880], 20)


def test_xbar_and_r_charts_of_subgroups(build_dir, tmp_path):
    rng = np.random.default_rng(17)
    measurements, lots = [], []
    for lot in range(40):
        size = 4 if lot in (7, 30) else 5  # two lots of another size are left out
        shift = 0.6 if lot == 33 else 0.0
        values = rng.normal(20.0 + shift, 0.3, size)
        lots.append(values)
        for v in values:
            measurements.append({"score": float(v), "measured": measured_at(len(measurements)),
                                 "tags": {"lot": f"L{lot:03d}"}})
    target = make_record(build_dir, tmp_path, measurements)
    page, doc, rows = chart(build_dir, tmp_path, target, "--subgroup", "lot", "--baseline", "25")
    [series] = doc["series"]
    xr = series["xbar_r"]
    assert (xr["size"], xr["left_out"], xr["baseline"]) == (5, 2, 25)
    a2, d3, d4 = SUBGROUP_CONSTANTS[5]
    charted = [v for v in lots if len(v) == 5]
    means = np.array([v.mean() for v in charted])
    ranges = np.array([v.max() - v.min() for v in charted])
    grand, mean_range = means[:25].mean(), ranges[:25].mean()
    assert xr["mean"]["centre"] == pytest.approx(grand, rel=1e-12)
    assert xr["mean"]["upper"] == pytest.approx(grand + a2 * mean_range, rel=1e-12)
    assert xr["mean"]["lower"] == pytest.approx(grand - a2 * mean_range, rel=1e-12)
    assert xr["range"]["centre"] == pytest.approx(mean_range, rel=1e-12)
    assert xr["range"]["upper"] == pytest.approx(d4 * mean_range, rel=1e-12)
    assert xr["range"]["lower"] == pytest.approx(d3 * mean_range, abs=1e-15)
    assert [g["mean"] for g in xr["subgroups"]] == pytest.approx(list(means), rel=1e-12)
    assert [g["range"] for g in xr["subgroups"]] == pytest.approx(list(ranges), rel=1e-12)
    flags = western_electric(means, xr["mean"]["centre"], a2 * xr["range"]["centre"] / 3)
    assert [g["rules"] for g in xr["subgroups"]] == flags
    assert [g["range_beyond"] for g in xr["subgroups"]] == list(ranges > d4 * mean_range)
    assert len([r for r in rows if r["chart"] == "xbar"]) == 38
    flagged = [str(g["point"]) for g in xr["subgroups"] if g["rules"] or g["range_beyond"]]
    assert flagged and re.findall(r'<tr data-subgroup="(\d+)"', page) == flagged


def test_inconsistent_options_are_usage_errors(build_dir, tmp_path):
    target = make_record(build_dir, tmp_path, [{"score": 1.0, "measured": measured_at(0)}])
    page = str(tmp_path / "p.html")
    cases = [
        (["--chart", page], "--chart requires --db"),
        (["--db", str(target), "--by", "lot"], "--by requires --chart"),
        (["--db", str(target), "--chart", page, "--history", "x"], "--chart excludes --history"),
        (["--db", str(target), "--chart", page, str(FIXTURES / "batch" / "good.prof")], "takes no PATH"),
        (["--db", str(target), "--chart", page, "--since", "2026-03-32"], "is not a UTC time"),
        (["--db", str(target), "--chart", page, "--since", "2026-03-02", "--until", "2026-03-01"],
         "--since must be before --until"),
        (["--db", str(target), "--chart", page, "--baseline", "1"], "--baseline: N must be 2 or more"),
        (["--db", str(target), "--chart", page, "--limit", "nan"], "not a finite number"),
        (["--db", str(target), "--chart", page, "--by", "lot", "--subgroup", "lot"], "--subgroup must name"),
        (["--db", str(target), "--chart", page, "--chart-csv", page], "name the same file"),
    ]
    for args, message in cases:
        run = program(build_dir, *args)
        assert run.returncode == 2 and message in run.stderr, (args, run.stderr)
        assert not (tmp_path / "p.html").exists()
    # A target that is no record: status 2, and no page.
    missing = program(build_dir, "--db", str(tmp_path / "none.sqlite"), "--chart", page)
    assert missing.returncode == 2 and "cannot open the record" in missing.stderr
    assert not (tmp_path / "p.html").exists()


def test_a_long_series_page_stays_small_with_every_flag_marked(build_dir, tmp_path):
    x = shifted_series(100_000, seed=23)
    target = make_record(build_dir, tmp_path, [{"score": float(v), "measured": measured_at(i)}
                                               for i, v in enumerate(x)])
    page, doc, _ = chart(build_dir, tmp_path, target)
    [series] = doc["series"]
    assert len(series["flagged"]) > 5000
    assert len(page.encode()) < 2_000_000
    assert unmarked_flags(page, series) == []
    assert page.count("<tr data-p=") == 1000 and "The first 1000 of" in page


def test_a_station_record_charts_each_measurement_once_as_the_view_has_it(build_dir, tmp_path):
    """Tagged runs, repeated with --skip-known and without: one point a file, as the measurements view says."""
    parts = tmp_path / "parts"
    golden = sorted((FIXTURES / "golden").glob("*.prof"))[:8]
    for i, source in enumerate(golden):
        folder = parts / f"P{i % 2 + 1}"
        folder.mkdir(parents=True, exist_ok=True)
        (folder / f"f{i}.prof").write_bytes(source.read_bytes())
    target = tmp_path / "station.sqlite"
    for extra in ([], ["--skip-known"], []):
        run = program(build_dir, "--quiet", "--db", str(target), "--tag", "station=S3", "--tag-from-path",
                      "part=parts/([^/]+)/", *extra, "--output", str(tmp_path / "today.tsv"), str(parts))
        assert run.returncode in (0, 1), run.stderr
    _, doc, rows = chart(build_dir, tmp_path, target, "--by", "part")
    db = sqlite3.connect(target)
    view = db.execute("SELECT path, score_exact, measured, tags FROM measurements WHERE status = 'scored'"
                      " ORDER BY measured, path").fetchall()
    assert doc["measurements"] == len(view) == len(golden)
    for series in doc["series"]:
        want = [(p, s, m) for p, s, m, t in view if json.loads(t)["part"] == series["name"]]
        got = [(r["path"], float(r["value"]), r["measured"]) for r in rows if r["series"] == series["name"]]
        assert got == want
        check_individuals(series, [s for _, s, _ in want], 20)
