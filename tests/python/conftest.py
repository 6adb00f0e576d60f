"""Shared fixtures of the Python module's tests.

Run against a built module: PYTHONPATH=build/release/python python3 -m pytest tests/python.
NUVEK_BUILD_DIR=build/release gives the tests the command-line tools to compare
with; NUVEK_NO_SKIPS=1 (as CI sets it) turns every skipped test into a failure.
"""

import os
import pathlib

import pytest

FIXTURES = pathlib.Path(__file__).resolve().parents[1] / "fixtures"
GOLDEN = FIXTURES / "golden"
EXAMPLES = pathlib.Path(__file__).resolve().parents[2] / "examples"


def golden_rows():
    """The rows of the reference table, one per file and threshold setting."""
    lines = (GOLDEN / "expected.tsv").read_text().splitlines()
    names = lines[0].split("\t")
    return [dict(zip(names, line.split("\t"))) for line in lines[1:] if line]


def short_golden_files():
    """The golden profiles of fewer than 10,000 samples: quick enough to score many times over."""
    short = {row["file"] for row in golden_rows() if int(row["samples"]) < 10_000}
    return sorted(str(GOLDEN / name) for name in short)


def read_pairs(path):
    """The x and y values of a plain profile file, parsed by Python's float()."""
    numbers = [float(token) for token in pathlib.Path(path).read_text().split()]
    return numbers[0::2], numbers[1::2]


@pytest.fixture(scope="session")
def build_dir():
    """The build folder with the command-line tools (NUVEK_BUILD_DIR)."""
    folder = os.environ.get("NUVEK_BUILD_DIR")
    if not folder:
        pytest.skip("NUVEK_BUILD_DIR is not set: no command-line tools to compare with")
    return pathlib.Path(folder)


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    if report.skipped and os.environ.get("NUVEK_NO_SKIPS"):
        report.outcome = "failed"
        report.longrepr = f"skipped, but NUVEK_NO_SKIPS is set: {report.longrepr}"
