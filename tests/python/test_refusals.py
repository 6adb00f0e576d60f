"""Every refusal is a nuvek.ProfileError with its code, its path and the tool's message."""

import pickle
import subprocess

import numpy as np
import pytest

import nuvek
from conftest import FIXTURES

FILE_REFUSALS = [
    ("single_pair.prof", "TooFewSamples"),
    ("equal_x.prof", "BadSpacing"),
    ("decreasing_x.prof", "BadSpacing"),
    ("extent_exactly_margin.prof", "TooShort"),
    ("height_nan.prof", "HeightNotFinite"),
    ("height_inf.prof", "HeightNotFinite"),
    ("height_beyond_float.prof", "HeightNotFinite"),
]

WAVE = np.sin(np.arange(200) * 0.3)
MEMORY_REFUSALS = [
    ([1.0], 1.0, "TooFewSamples"),
    ([], 1.0, "TooFewSamples"),
    (WAVE, 0.0, "BadSpacing"),
    (WAVE, -0.1, "BadSpacing"),
    (WAVE, float("nan"), "BadSpacing"),
    (WAVE, float("inf"), "BadSpacing"),
    (WAVE[:11], 0.5, "TooShort"),
    (np.where(np.arange(200) == 7, np.nan, WAVE), 0.1, "HeightNotFinite"),
    (np.where(np.arange(200) == 7, 1e39, WAVE), 0.1, "HeightNotFinite"),
    (np.where(np.arange(200) % 2 == 0, 3.4e38, -3.4e38), 0.1, "TooLarge"),
]


@pytest.mark.parametrize("name,code", FILE_REFUSALS)
@pytest.mark.parametrize("call", [nuvek.score, nuvek.analyse])
def test_file_refusals(name, code, call):
    path = str(FIXTURES / name)
    with pytest.raises(nuvek.ProfileError) as refusal:
        call(nuvek.load(path), threshold=True)
    assert refusal.value.code == code
    assert refusal.value.path == path
    assert isinstance(refusal.value, ValueError)


@pytest.mark.parametrize("heights,step,code", MEMORY_REFUSALS, ids=[c for _, _, c in MEMORY_REFUSALS])
def test_refusals_of_profiles_in_memory(heights, step, code):
    profile = nuvek.Profile(heights, step)
    for call in (nuvek.score, nuvek.analyse):
        with pytest.raises(nuvek.ProfileError) as refusal:
            call(profile)
        assert (refusal.value.code, refusal.value.path) == (code, None)


def test_files_that_cannot_be_read(tmp_path):
    with pytest.raises(FileNotFoundError) as missing:
        nuvek.load(tmp_path / "missing.prof")
    assert missing.value.filename == str(tmp_path / "missing.prof")
    assert not isinstance(missing.value, nuvek.ProfileError)

    with pytest.raises(nuvek.ProfileError) as folder:
        nuvek.load(tmp_path)
    assert (folder.value.code, folder.value.path) == ("CannotRead", str(tmp_path))
    assert str(folder.value) == f"Could not read profile file: {tmp_path}"

    # A name too long to open exists no more than it is missing.
    too_long = tmp_path / ("x" * 300)
    with pytest.raises(nuvek.ProfileError) as unopenable:
        nuvek.load(too_long)
    assert (unopenable.value.code, unopenable.value.path) == ("CannotOpen", str(too_long))
    assert str(unopenable.value) == f"Could not open profile file: {too_long}"


@pytest.mark.parametrize("name", [name for name, _ in FILE_REFUSALS])
def test_messages_are_the_tools(name, build_dir):
    path = str(FIXTURES / name)
    tool = subprocess.run([str(build_dir / "bin" / "nuvek"), path], capture_output=True, text=True)
    assert tool.returncode == 255
    with pytest.raises(nuvek.ProfileError) as refusal:
        nuvek.score(nuvek.load(path))
    assert tool.stderr == f"Exception: {refusal.value}\n"


def test_profile_error_is_an_ordinary_exception():
    error = nuvek.ProfileError("Profile is too short", "TooShort", "a.prof")
    copy = pickle.loads(pickle.dumps(error))
    assert (str(copy), copy.code, copy.path) == ("Profile is too short", "TooShort", "a.prof")
    assert nuvek.ProfileError("x", "TooLong").path is None
