"""Reading what instruments write through load and score_files: the formats,
their keywords, what the reader reports, and the refusals."""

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
    assert "metres" in str(refused.value) and "--units mm" in str(refused.value)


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
    assert str(refused.value).endswith("is an X3P surface of 3 rows: choose one with --row K (0 to 2)")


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
