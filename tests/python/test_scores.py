"""The module's numbers are the library's bits: golden profiles, profiles from arrays, analyse against score."""

import csv
import json
import math
import pathlib
import subprocess

import numpy as np
import pytest

import nuvek
from conftest import EXAMPLES, GOLDEN, golden_rows, read_pairs

ROWS = golden_rows()


def fnv1a(samples):
    """The reference table's hash of a float32 array (offset basis 1469598103934665603)."""
    value = 1469598103934665603
    for byte in np.ascontiguousarray(samples, dtype="<f4").tobytes():
        value = ((value ^ byte) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return f"{value:016x}"


def same_bits(a, b):
    return float.hex(float(a)) == float.hex(float(b))


def test_the_reference_table_is_all_there():
    assert len(ROWS) == 40
    assert {row["file"] for row in ROWS} == {p.name for p in GOLDEN.glob("*.prof")}


@pytest.mark.parametrize("row", ROWS, ids=lambda r: f"{r['file']}-{r['thresholded']}")
def test_golden_mean_and_score_bit_for_bit(row):
    threshold = row["thresholded"] == "yes"
    profile = nuvek.load(GOLDEN / row["file"])
    assert len(profile) == int(row["samples"])
    assert float.hex(profile.x_step) == float.hex(float(row["xStep"]))

    result = nuvek.score(profile, threshold=threshold)
    assert float.hex(result.mean) == float.hex(float(row["mean"]))
    assert float.hex(result.score) == float.hex(float(row["score"]))
    assert result.thresholded is threshold

    analysis = nuvek.analyse(profile, threshold=threshold)
    assert float.hex(analysis.mean) == float.hex(result.mean)
    assert float.hex(analysis.score) == float.hex(result.score)
    assert same_bits(analysis.score, math.sqrt(analysis.weighted_sum) * 3.66)
    # The counted contributions, added in rank order, are the weighted sum.
    total = 0.0
    for contribution in analysis.ranking["contribution"][analysis.ranking["counted"]]:
        total += float(contribution)
    assert same_bits(total, analysis.weighted_sum)
    for band in (1, 2, 3):
        assert np.count_nonzero(analysis.extrema["band"] == band) == int(row[f"extrema{band}"])


@pytest.mark.parametrize("row", [r for r in ROWS if r["thresholded"] == "no"], ids=lambda r: r["file"])
def test_analysis_arrays_are_the_reference_stages(row):
    analysis = nuvek.analyse(nuvek.load(GOLDEN / row["file"]))
    assert fnv1a(analysis.weighted) == row["weighted_hash"]
    assert fnv1a(analysis.band1) == row["s50_hash"]
    assert fnv1a(analysis.band2) == row["band2_hash"]
    assert fnv1a(analysis.band3) == row["band3_hash"]


def test_extrema_and_ranking_describe_the_bands():
    analysis = nuvek.analyse(nuvek.load(EXAMPLES / "surface.prof"))
    bands = {1: analysis.band1, 2: analysis.band2, 3: analysis.band3}
    extrema = analysis.extrema
    assert extrema.dtype.names == ("index", "x", "height", "band")
    for e in extrema:
        assert bands[int(e["band"])][e["index"]] == e["height"]
        assert same_bits(e["x"], analysis.x_start + int(e["index"]) * analysis.x_step)
    ranking = analysis.ranking
    assert ranking.dtype.names == ("rank", "band", "index", "x", "magnitude", "weight", "contribution", "counted")
    assert list(ranking["rank"]) == list(range(1, len(extrema) + 1))
    assert np.array_equal(ranking["weight"], np.ldexp(1.0, 1 - ranking["rank"].astype(np.int64)))
    assert np.all(np.diff(ranking["magnitude"]) <= 0)
    assert sorted(ranking["magnitude"]) == sorted(np.abs(extrema["height"]))


PLAIN_FILES = [EXAMPLES / "surface.prof"] + sorted(GOLDEN.glob("surf_*.prof"))


@pytest.mark.parametrize("path", PLAIN_FILES, ids=lambda p: p.name)
def test_profile_from_an_array_scores_as_the_file(path):
    x, y = read_pairs(path)
    step = (x[-1] - x[0]) / (len(x) - 1)  # as the reader forms it
    from_file = nuvek.load(path)
    for heights in (np.array(y), y, np.array(y, dtype=np.float32)):
        from_array = nuvek.Profile(heights, step, x[0])
        assert from_array.heights.tobytes() == from_file.heights.tobytes()
        assert (float.hex(from_array.x_step), float.hex(from_array.x_start)) == (
            float.hex(from_file.x_step), float.hex(from_file.x_start))
    scored = nuvek.score(nuvek.Profile(np.array(y), step, x[0]))
    expected = nuvek.score(from_file)
    assert (float.hex(scored.mean), float.hex(scored.score)) == (float.hex(expected.mean), float.hex(expected.score))


def test_heights_are_rounded_to_single_precision():
    profile = nuvek.Profile([0.1, 1 / 3, 2.0**-149 / 3, 3.4028234663852886e38, -1e39], x_step=0.5, x_start=-2.0)
    assert profile.heights.dtype == np.float32
    assert list(profile.heights) == [np.float32(0.1), np.float32(1 / 3), 0.0, np.float32(3.4028235e38), -np.inf]
    assert (profile.x_step, profile.x_start, profile.warning, profile.path, len(profile)) == (0.5, -2.0, None, None, 5)
    assert len(nuvek.Profile([], 1.0)) == 0
    with pytest.raises(ValueError, match="one-dimensional"):
        nuvek.Profile(np.zeros((3, 3)), 1.0)


def test_early_stop_warning_and_path():
    path = GOLDEN / "stop_word.prof"
    profile = nuvek.load(path)
    assert profile.warning.startswith("profile reading stopped at line ")
    assert profile.warning.endswith("ignored the rest of the file")
    assert profile.path == str(path)
    assert nuvek.load(str(EXAMPLES / "surface.prof")).warning is None


def test_warnings_are_the_tools(build_dir, tmp_path):
    # A stray word after missing samples: both warnings, as the tool prints them.
    lines = [f"{0.1 * i:.1f} {0.01 * (i % 7)}" for i in range(300) if not 150 <= i < 155] + ["end"]
    path = tmp_path / "gap.prof"
    path.write_text("\n".join(lines) + "\n")
    tool = subprocess.run([str(build_dir / "bin" / "nuvek"), str(path)], capture_output=True, text=True)
    printed = [line[len("Warning: "):] for line in tool.stderr.splitlines()]
    assert len(printed) == 2
    assert nuvek.load(path, uneven="score").warning == "; ".join(printed)


def test_thread_counts_give_the_same_bits():
    profile = nuvek.load(GOLDEN / "surf_dx0.1_3.prof")
    serial = nuvek.score(profile, threads=1)
    for threads in (None, 0, 2, 7):
        other = nuvek.score(profile, threads=threads)
        assert float.hex(other.score) == float.hex(serial.score)
        assert np.array_equal(nuvek.analyse(profile, threads=threads).band3, nuvek.analyse(profile, threads=1).band3)
    with pytest.raises(ValueError, match="threads"):
        nuvek.score(profile, threads=-1)


def test_load_takes_a_path_like():
    assert nuvek.load(pathlib.Path(EXAMPLES / "surface.prof")).path.endswith("surface.prof")


@pytest.mark.parametrize("threshold", [False, True])
def test_one_rank_convention_in_python_json_and_csv(build_dir, tmp_path, threshold):
    # Rank 1 is the largest magnitude, of weight 1 = 2^(1-1), in every output.
    path = GOLDEN / "surf_dx0.01_5.prof"
    analysis = nuvek.analyse(nuvek.load(path), threshold=threshold)
    run = subprocess.run(
        [str(build_dir / "bin" / "nuvek-explain"), str(path), "--json", str(tmp_path / "a.json"),
         "--csv", str(tmp_path / "a")] + (["--threshold"] if threshold else []),
        capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    python = [(int(r["rank"]), int(r["band"]), int(r["index"]), float.hex(float(r["weight"])), bool(r["counted"]))
              for r in analysis.ranking]
    doc = json.loads((tmp_path / "a.json").read_text())
    from_json = [(r["rank"], r["band"], r["index"], float.hex(r["weight"]), r["counted"]) for r in doc["ranking"]]
    with open(tmp_path / "a.ranking.csv", newline="") as table:
        from_csv = [(int(r["rank"]), int(r["band"]), int(r["index"]), float.hex(float(r["weight"])), r["counted"] == "yes")
                    for r in csv.DictReader(table)]
    assert python[0][0] == 1 and python[0][3] == float.hex(1.0)
    assert python == from_json == from_csv
    assert threshold == (not all(counted for *_, counted in python))
