"""nuvek.load reads the same bytes the same way whatever locale the Python session sets."""

import itertools
import locale
import subprocess

import pytest

import nuvek
from conftest import FIXTURES

FUZZ_CORPUS = FIXTURES.parents[1] / "fuzz" / "corpus" / "reader"

# Tokens the C library reads by the locale's decimal point, or that end a number early.
TOKENS = [
    "+1", "-0", "+.5", "5.", ".5e1", "1e", "1e+", "1e-", "1.5E", "0x", "0X1", "0x1p", "0x1p+", "0x1.8p1",
    "0x.8", "-0x10", "0x1.fffffffffffffp1023", "0xg", ".", "-", "+", "+-1", "inf", "-Inf", "infinity",
    "infinit", "nan", "-nan", "nan(123)", "nan(", "1e999", "1e-999", "4.9e-324", "2.2250738585072011e-308",
    "1e-320", "1-2", "1..2", "1e5e", "12abc", ",", "1,5", "3,25e1", "0,", "0.1", "3.4028236e38", "1e39",
    "123456789012345678901234567890", "0.000000000000000000000000000001234",
]

# Where a token goes: an x, a height, both, glued to a number, after a profile long enough to score.
TEMPLATES = [
    "0 1\n0.5 2\n{t} 3\n",
    "0 1\n{t} {t}\n1 2\n",
    "{t} 0.25\n1 2\n2 3\n",
    "0 {t}\n0.5 {t}1\n1 2\n",
    "".join(f"{0.05 * i:.2f} {0.01 * (i % 13)}\n" for i in range(400)) + "20 {t}\n",
]

COMMA_LOCALES = ["de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"]


def reading(path):
    """What the reader made of a file: its heights, layout and warning, or the refusal."""
    try:
        profile = nuvek.load(path, uneven="score")
    except nuvek.ProfileError as error:
        return ("refused", error.code, str(error))
    return ("read", profile.heights.tobytes(), float.hex(profile.x_start), float.hex(profile.x_step),
            profile.warning)


@pytest.fixture
def comma_locale(tmp_path, monkeypatch):
    """A locale whose decimal point is a comma: installed, or made with localedef (Debian: locales)."""
    for name in COMMA_LOCALES:
        try:
            locale.setlocale(locale.LC_ALL, name)
        except locale.Error:
            continue
        locale.setlocale(locale.LC_ALL, "C")
        return name
    made = tmp_path / "locales"
    made.mkdir()
    result = subprocess.run(["localedef", "-i", "de_DE", "-f", "UTF-8", str(made / "de_DE.UTF-8")],
                            capture_output=True)
    if not (made / "de_DE.UTF-8").exists():
        pytest.skip(f"no locale with a decimal comma, and localedef could not make one: {result.stderr!r}")
    monkeypatch.setenv("LOCPATH", str(made))
    return "de_DE.UTF-8"


def reader_cases(folder):
    cases = []
    for number, (template, token) in enumerate(itertools.product(TEMPLATES, TOKENS)):
        path = folder / f"case{number}.prof"
        path.write_text(template.replace("{t}", token))
        cases.append(path)
    fixtures = sorted(FIXTURES.rglob("*.prof")) + sorted(FUZZ_CORPUS.iterdir())
    return cases + [path for path in fixtures if path.is_file()]


def batch_results(paths):
    return [(r.status, r.samples, r.mean and float.hex(r.mean), r.score and float.hex(r.score), r.warning,
             r.message) for r in nuvek.score_files(paths, jobs=2, uneven="score")]


def test_every_reader_case_reads_as_in_the_c_locale(tmp_path, comma_locale):
    cases = reader_cases(tmp_path)
    in_c = [reading(path) for path in cases]
    batch_in_c = batch_results(cases)
    assert sum(1 for r in in_c if r[0] == "read") > len(cases) // 2
    previous = locale.setlocale(locale.LC_ALL)
    locale.setlocale(locale.LC_ALL, comma_locale)
    try:
        assert locale.localeconv()["decimal_point"] == ","
        under_locale = [reading(path) for path in cases]
        batch_under_locale = batch_results(cases)
    finally:
        locale.setlocale(locale.LC_ALL, previous)
    changed = [path.name for path, a, b in zip(cases, in_c, under_locale) if a != b]
    assert not changed, f"{len(changed)} of {len(cases)} cases read differently under {comma_locale}: {changed[:10]}"
    assert batch_under_locale == batch_in_c
    # Hexadecimal floats among them, read as the tool reads them.
    assert reading(tmp_path / f"case{TOKENS.index('0x1.8p1')}.prof")[0] == "read"
