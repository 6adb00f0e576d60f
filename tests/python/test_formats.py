"""Reading what instruments write through load and score_files: the formats,
their keywords, what the reader reports, and the refusals."""

import subprocess

import numpy
import pytest

import nuvek

from conftest import FIXTURES, read_pairs
from x3p_writer import write_x3p

FORMATS = FIXTURES / "formats"
SURFACE = str(FIXTURES / "small_surface.prof")


def same_profile(a, b):
    return a.heights.tobytes() == b.heights.tobytes() and a.x_step == b.x_step and a.x_start == b.x_start


@pytest.mark.parametrize(
    "name, fmt",
    [
        ("surface_header.csv", "text"),
        ("surface_semicolon.csv", "text"),
        ("surface_utf16.csv", "text"),
        ("surface_units_count.csv", "text"),
        ("stylus_export.csv", "dektak"),
    ],
)
def test_every_format_reads_the_same_surface(name, fmt):
    profile = nuvek.load(FORMATS / name)
    assert profile.format == fmt
    assert same_profile(profile, nuvek.load(SURFACE))
    assert nuvek.score(profile).score == nuvek.score(nuvek.load(SURFACE)).score
    assert same_profile(nuvek.load(FORMATS / name, format=fmt), profile)


def test_keywords_choose_columns_units_and_delimiter():
    chosen = nuvek.load(FORMATS / "surface_unclear.csv", columns="a,c")
    assert chosen.findings["x column"] == '1 "a"'
    assert chosen.findings["height column"] == '3 "c"'
    converted = nuvek.load(FORMATS / "surface_um.csv", units="mm")
    assert converted.units == "mm"
    assert converted.findings["conversion"] == "to mm"
    assert same_profile(converted, nuvek.load(FORMATS / "surface_mm.csv"))
    spaced = nuvek.load(FORMATS / "surface_whitespace.txt", delimiter="space")
    assert spaced.findings["delimiter"] == "whitespace"
    assert nuvek.load(SURFACE).format == "xy"
    assert nuvek.load(SURFACE).findings == {"format": "xy"}
    assert nuvek.Profile([1.0, 2.0], 1.0).format is None


def test_x3p_in_metres_scored_in_metres_is_the_xy_file(tmp_path):
    x, y = read_pairs(SURFACE)
    path = write_x3p(tmp_path / "surface.x3p", y, x=x, folder="measurement/")
    profile = nuvek.load(path, units="m")
    assert profile.format == "x3p"
    assert same_profile(profile, nuvek.load(SURFACE))
    with pytest.raises(nuvek.ProfileError) as refused:
        nuvek.load(path)
    assert refused.value.code == "UnitsRequired"
    assert "metres" in str(refused.value) and "units=\"mm\"" in str(refused.value) and "--" not in str(refused.value)


def test_real_scans_with_a_wrong_record_checksum_or_an_older_root_are_read_with_a_warning(tmp_path):
    x, y = read_pairs(SURFACE)
    reference = nuvek.load(write_x3p(tmp_path / "good.x3p", y, x=x), units="m")
    wrong = nuvek.load(write_x3p(tmp_path / "wrong.x3p", y, x=x, wrong_xml_sum=True), units="m")
    assert same_profile(wrong, reference)
    assert wrong.warning == "main.xml's checksum " + "f" * 32 + " in md5checksum.hex does not match; read anyway"
    older = nuvek.load(write_x3p(tmp_path / "older.x3p", y, x=x, root="ISO5436"), units="m")
    assert same_profile(older, reference)
    assert older.warning == "main.xml's root element is ISO5436, not ISO5436_2; read anyway"
    with pytest.raises(nuvek.ProfileError) as refused:
        nuvek.load(write_x3p(tmp_path / "both.x3p", y, x=x, wrong_xml_sum=True, wrong_data_sum=True), units="m")
    assert refused.value.code == "ChecksumMismatch"


def test_auto_reads_the_bare_pairs_that_nuvek_scores_as_nuvek_does():
    for name in ["auto_pairs_then_words.txt", "auto_one_line_then_end.txt", "auto_one_line_then_comment.txt"]:
        automatic = nuvek.load(FORMATS / name)
        pairs = nuvek.load(FORMATS / name, format="xy")
        assert automatic.format == "xy"
        assert same_profile(automatic, pairs)
        assert nuvek.score(automatic).score == nuvek.score(pairs).score


def test_file_units_give_the_unit_a_file_does_not_declare():
    given = nuvek.load(FORMATS / "surface_no_units.csv", file_units="mm", units="um")
    assert given.units == "um (given)"
    assert same_profile(given, nuvek.load(FORMATS / "surface_mm.csv", units="um"))
    assert nuvek.load(FORMATS / "surface_no_units.csv", file_units="mm,um").units == "mm/um (given)"
    with pytest.raises(nuvek.ProfileError) as refused:
        nuvek.load(FORMATS / "surface_um.csv", file_units="mm")
    assert refused.value.code == "UnitsDisagree"
    with pytest.raises(ValueError):
        nuvek.load(FORMATS / "surface_um.csv", file_units="inch")
    results = nuvek.score_files([str(FORMATS / "surface_no_units.csv")], file_units="mm", units="um")
    assert results[0].units == "um (given)"


def test_strict_refuses_what_would_be_read_with_a_warning():
    counted = FORMATS / "surface_count_wrong.csv"
    assert nuvek.load(counted).warning == "the header's count line says 599 rows, but 600 were read"
    with pytest.raises(nuvek.ProfileError) as refused:
        nuvek.load(counted, strict=True)
    assert refused.value.code == "WarningRefused"
    assert str(refused.value).endswith("is refused in strict reading: the header's count line says 599 rows, but 600 were read")
    assert nuvek.load(FORMATS / "surface_header.csv", strict=True).warning is None
    results = nuvek.score_files([str(counted), str(FORMATS / "surface_header.csv")], strict=True)
    assert [r.status for r in results] == ["refused", "scored"]


def test_a_row_of_an_x3p_surface(tmp_path):
    path = write_x3p(tmp_path / "surface.x3p", [1.0, 2.0, 3.0, 4.0, 5.0, 6.0], feature="SUR", rows=3)
    assert list(nuvek.load(path, units="m", row=2).heights) == [5.0, 6.0]
    with pytest.raises(nuvek.ProfileError) as refused:
        nuvek.load(path, units="m")
    assert refused.value.code == "RowRequired"
    assert str(refused.value).endswith("is an X3P surface of 3 rows: choose one with row=K (0 to 2)")
    # The hints in keywords, never in the command line's flags.
    with pytest.raises(nuvek.ProfileError) as both:
        nuvek.load(path)
    assert str(both.value).endswith('choose a row with row=K (0 to 2) and the unit to score in with units= '
                                    '(units="mm", for example)')
    with pytest.raises(nuvek.ProfileError) as unclear:
        nuvek.load(FORMATS / "surface_unclear.csv")
    assert str(unclear.value).endswith('choose them with columns="X,Y"')


@pytest.mark.parametrize(
    "name, keywords, code",
    [
        ("surface_unclear.csv", {}, "ColumnsUnclear"),
        ("header_only.txt", {}, "NoData"),
        ("garbage.bin", {}, "NoData"),
        ("surface_no_units.csv", {"units": "mm"}, "UnitsUndeclared"),
        ("surface_tab.txt", {"format": "dektak"}, "NoData"),
    ],
)
def test_refusals_carry_their_code(name, keywords, code):
    with pytest.raises(nuvek.ProfileError) as refused:
        nuvek.load(FORMATS / name, **keywords)
    assert refused.value.code == code
    assert refused.value.path == str(FORMATS / name)


@pytest.mark.parametrize(
    "keywords",
    [{"format": "csv"}, {"units": "inch"}, {"columns": "1"}, {"row": -1}, {"delimiter": "|"}],
)
def test_keyword_values_the_command_line_refuses_are_value_errors(keywords):
    with pytest.raises(ValueError):
        nuvek.load(SURFACE, **keywords)
    with pytest.raises(ValueError):
        nuvek.score_files([SURFACE], **keywords)


def test_score_files_reads_with_the_same_keywords(tmp_path):
    x, y = read_pairs(SURFACE)
    bad = write_x3p(tmp_path / "bad.x3p", y, x=x, wrong_data_sum=True)
    paths = [str(FORMATS / "surface_um.csv"), SURFACE, str(FORMATS / "stylus_export.csv"), bad]
    results = nuvek.score_files(paths, units="mm")
    assert [r.status for r in results] == ["scored", "refused", "refused", "refused"]
    assert results[0].format == "text" and results[0].units == "mm"
    assert results[0].score == nuvek.score(nuvek.load(SURFACE)).score
    assert "declares none" in results[1].message
    assert results[1].format is None
    assert "wrong MD5 checksum" in results[3].message
    plain = nuvek.score_files(paths[:3])
    assert [(r.format, r.units) for r in plain] == [("text", "um"), ("xy", None), ("dektak", "um")]


def test_uneven_x_refused_scored_or_resampled():
    slipped = FIXTURES / "uneven" / "slipped.prof"
    with pytest.raises(nuvek.ProfileError) as refused:
        nuvek.load(slipped)
    assert refused.value.code == "XNotEven"
    assert "pair 201 has x = 20.07, the grid's x is 20" in str(refused.value)
    assert "--" not in str(refused.value)
    scored = nuvek.load(slipped, uneven="score")
    assert scored.warning.startswith("profile x values are not evenly spaced: pair 201")
    resampled = nuvek.load(slipped, uneven="resample")
    assert resampled.warning == scored.warning + "; resampled linearly onto the even grid"
    # A plain loop: each grid position's segment, the line through its ends, in double.
    pairs = [tuple(float(v) for v in line.split()) for line in slipped.read_text().splitlines()]
    xs = [x for x, _ in pairs]
    ys = [float(numpy.float32(y)) for _, y in pairs]
    step = (xs[-1] - xs[0]) / (len(xs) - 1)
    expected = []
    for i in range(len(xs)):
        x = i * step + xs[0]
        j = next((k - 1 for k in range(1, len(xs) - 1) if xs[k] >= x), len(xs) - 2)
        expected.append(ys[j] + (ys[j + 1] - ys[j]) * ((x - xs[j]) / (xs[j + 1] - xs[j])))
    assert resampled.heights.tobytes() == numpy.array(expected, dtype=numpy.float32).tobytes()
    with pytest.raises(ValueError):
        nuvek.load(slipped, uneven="refuse")
    results = nuvek.score_files([str(slipped)] * 3, jobs=1)
    assert [r.status for r in results] == ["refused"] * 3
    [resampled_result] = nuvek.score_files([str(slipped)], uneven="resample")
    assert resampled_result.score == nuvek.score(resampled).score
    # score_rows takes the same reading keywords as load and score_files.
    assert nuvek.score_rows(slipped).results[0].status == "refused"
    assert nuvek.score_rows(slipped, uneven="resample").score[0] == nuvek.score(resampled).score
    assert nuvek.score_rows(slipped, uneven="score").score[0] == nuvek.score(scored).score
    strict = nuvek.score_rows(FORMATS / "surface_count_wrong.csv", strict=True).results[0]
    assert strict.status == "refused" and "is refused in strict reading" in strict.message
    given = nuvek.score_rows(FORMATS / "surface_no_units.csv", file_units="mm", units="um")
    assert given.score[0] == nuvek.score(nuvek.load(FORMATS / "surface_mm.csv", units="um")).score
    with pytest.raises(ValueError, match='uneven must be None, "score" or "resample", not "refuse"'):
        nuvek.score_rows(slipped, uneven="refuse")


def test_stylus_x_rounded_on_their_stated_grid_are_even():
    # A 0.15625 grid written to one decimal, on the grid the export states:
    # no warning, scored on the grid of the first and last x.
    rounded = FORMATS / "stylus_rounded_x.csv"
    lines = rounded.read_text().splitlines()
    rows = [line.split(",") for line in lines[lines.index("Scan Data") + 2 :]]
    heights = numpy.array([float(y) for _, y, _ in rows], dtype=numpy.float32)
    profile = nuvek.load(rounded)
    assert profile.warning is None
    assert profile.heights.tobytes() == heights.tobytes()
    assert profile.x_step == float(rows[-1][0]) / (len(rows) - 1)
    expected = nuvek.score(nuvek.Profile(heights, float(rows[-1][0]) / (len(rows) - 1)))
    [result] = nuvek.score_files([str(rounded)])
    assert (result.status, result.score) == ("scored", expected.score)
    [row] = nuvek.score_rows(rounded).results
    assert row.score == expected.score
    slipped = FORMATS / "stylus_rounded_x_slipped.csv"
    with pytest.raises(nuvek.ProfileError) as refused:
        nuvek.load(slipped)
    assert refused.value.code == "XNotEven"
    assert "pair 301 has x = 47, the grid's x is 46.9" in str(refused.value)


def test_a_wrong_delimiter_is_refused_in_the_command_lines_words(build_dir):
    with pytest.raises(ValueError) as wrong:
        nuvek.load(FORMATS / "surface_header.csv", delimiter="|")
    assert str(wrong.value) == 'delimiter: "|" is none of , ; tab space (or comma, semicolon, whitespace)'
    batch = subprocess.run([str(build_dir / "bin" / "nuvek-batch"), "--delimiter", "|", "x.csv"],
                           capture_output=True, text=True)
    assert batch.returncode == 2
    assert "--" + str(wrong.value) in batch.stderr
