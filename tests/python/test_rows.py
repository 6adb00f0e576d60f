"""nuvek.score_rows, rows= and fill=: the rows of a surface, and the rule for invalid points."""

import math
import random
import struct

import numpy as np
import pytest

import nuvek
from x3p_writer import write_x3p

FILLS = (1, 2, 3, 5, 10, 20, 80)


def scan(seed=33):
    """The shape of a real optical scan: 918 x 256 points, about 11 % marked invalid in runs up to 80."""
    rng = random.Random(seed)
    nx, ny = 918, 256
    heights, valid = [], [True] * (nx * ny)
    for r in range(ny):
        heights += [math.sin(i * 0.1 / 9 + r / 5) + 0.2 * math.sin(i * 0.17) + rng.random() * 0.01 for i in range(nx)]
        i = 0 if rng.random() < 0.125 else rng.randrange(1, 101)
        while i < nx:
            kind = rng.randrange(100)
            length = 1 + rng.randrange(3) if kind < 60 else 4 + rng.randrange(17) if kind < 90 else 21 + rng.randrange(60)
            for k in range(i, min(nx, i + length)):
                valid[r * nx + k] = False
            i += length + 1 + rng.randrange(158)
    return nx, ny, heights, valid


def scorable(nx, ny, valid, fill):
    """Rows whose interior runs of invalid points are all at most `fill` long, counted on their own."""
    count = 0
    for r in range(ny):
        row = valid[r * nx:(r + 1) * nx]
        if not any(row):
            continue
        first, last = row.index(True), nx - 1 - row[::-1].index(True)
        runs = "".join("1" if v else "0" for v in row[first:last + 1]).split("1")
        count += max(len(run) for run in runs) <= fill
    return count


@pytest.fixture(scope="module")
def scan_file(tmp_path_factory):
    nx, ny, heights, valid = scan()
    path = write_x3p(tmp_path_factory.mktemp("scan") / "scan.x3p", heights, feature="SUR", rows=ny, step=0.1,
                     valid=valid)
    return path, nx, ny, valid


def test_scorable_rows_of_the_scan_for_each_fill_as_counted(scan_file):
    path, nx, ny, valid = scan_file
    assert abs(valid.count(False) / len(valid) - 0.11) < 0.02
    for fill in FILLS:
        rows = nuvek.score_rows(path, units="m", fill=fill)
        assert len(rows) == ny
        assert list(rows.row) == list(range(ny))
        assert rows.scored == scorable(nx, ny, valid, fill) == int((rows.status == "scored").sum())
        assert rows.scored + rows.not_scored == ny
        scored = rows.status == "scored"
        assert np.isnan(rows.score[~scored]).all() and not np.isnan(rows.score[scored]).any()
        if rows.scored:
            assert rows.maximum == rows.score[scored].max() == rows.score[rows.worst_row]
            assert rows.median == float(np.median(rows.score[scored]))
        else:
            assert rows.worst_row is None and rows.median is None


def test_each_row_as_the_row_loaded_alone(scan_file):
    path = scan_file[0]
    rows = nuvek.score_rows(path, units="m", fill=20, rows="40-47,3")
    assert list(rows.row) == [40, 41, 42, 43, 44, 45, 46, 47, 3]
    for r, status, score, mean, filled in zip(rows.row, rows.status, rows.score, rows.mean, rows.filled):
        if status != "scored":
            with pytest.raises(nuvek.ProfileError):
                nuvek.load(path, units="m", row=int(r), fill=20)
            continue
        profile = nuvek.load(path, units="m", row=int(r), fill=20)
        alone = nuvek.score(profile)
        assert struct.pack("<dd", alone.score, alone.mean) == struct.pack("<dd", score, mean)
        assert f"; {filled} filled," in profile.findings["fill"]
    listed = nuvek.score_files([path], rows="40-47,3", fill=20, units="m")
    assert [r.row for r in listed] == list(rows.row)
    assert [r.score for r in listed] == [r.score for r in rows.results]


def test_the_rule_by_a_loop_on_a_small_surface(tmp_path):
    """Ends, runs of 1, K and K + 1, a whole row, NaN heights and a validity map, against a loop of the test's own."""
    k, nx = 3, 300
    shapes = [[], [0, 1, 2], [nx - 1], [150], list(range(80, 80 + k)), list(range(60, 60 + k + 1)), list(range(nx))]
    heights, valid = [], []
    for r, bad in enumerate(shapes):
        row = [math.sin(i * 0.05 * (1 + r / 7)) for i in range(nx)]
        for i in bad:  # the odd rows by NaN heights, the even ones by the map
            if r % 2:
                row[i] = math.nan
        heights += row
        valid += [not (r % 2 == 0 and i in bad) for i in range(nx)]
    path = write_x3p(tmp_path / "shapes.x3p", heights, feature="SUR", rows=len(shapes), step=0.1, valid=valid)
    for fill in (None, 0, 1, k, k + 1):
        rows = nuvek.score_rows(path, units="m", fill=fill)
        for r, bad in enumerate(shapes):
            expected = by_loop(heights[r * nx:(r + 1) * nx], set(bad), fill)
            if expected is None:
                assert rows.status[r] == "refused", (fill, r)
                continue
            assert rows.status[r] == "scored", (fill, r, rows.results[r].message)
            values, start = expected
            alone = nuvek.score(nuvek.Profile(values, 0.1, start))
            assert struct.pack("<d", alone.score) == struct.pack("<d", rows.score[r]), (fill, r)
    message = nuvek.score_rows(path, units="m").results[5].message
    assert message == "Profile has 4 invalid points (not finite or marked invalid), the first at pair 61 (x = 6)"


def by_loop(row, bad, fill):
    """The row filled as the rule says, in double and rounded once, or None when refused."""
    stored = [float(np.float32(v)) for v in row]
    if not bad:
        return stored, 0.0
    if fill is None or len(bad) == len(row):
        return None
    first = min(i for i in range(len(row)) if i not in bad)
    last = max(i for i in range(len(row)) if i not in bad)
    out = stored[first:last + 1]
    i = first
    while i <= last:
        if i not in bad:
            i += 1
            continue
        end = i
        while end in bad:
            end += 1
        if end - i > fill:
            return None
        a, b = i - 1, end
        for m in range(i, end):
            out[m - first] = float(np.float32(stored[a] + (stored[b] - stored[a]) * ((m - a) / (b - a))))
        i = end
    return out, first * 0.1


def test_wrong_rows_and_fills_are_value_errors(scan_file):
    path = scan_file[0]
    for bad in ({"rows": "5-2"}, {"rows": ""}, {"fill": -1}):
        with pytest.raises(ValueError):
            nuvek.score_rows(path, units="m", **bad)
    with pytest.raises(ValueError):
        nuvek.score_files([path], rows="1", row=1, units="m")
