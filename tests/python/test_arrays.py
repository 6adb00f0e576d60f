"""The arrays are read-only views that outlive the objects they came from."""

import gc
import weakref

import numpy as np
import pytest

import nuvek
from conftest import EXAMPLES

SURFACE = EXAMPLES / "surface.prof"
ARRAYS = ["weighted", "band1", "band2", "band3", "extrema", "ranking"]


def analysis_arrays():
    analysis = nuvek.analyse(nuvek.load(SURFACE))
    return analysis, {name: getattr(analysis, name) for name in ARRAYS}


@pytest.mark.parametrize("name", ARRAYS)
def test_analysis_arrays_are_read_only(name):
    analysis, arrays = analysis_arrays()
    array = arrays[name]
    assert not array.flags.writeable
    with pytest.raises(ValueError):
        array[0] = array[1]
    with pytest.raises(ValueError):
        array.flags.writeable = True
    with pytest.raises(ValueError):
        array[:4].flags.writeable = True


def test_heights_are_a_read_only_view():
    profile = nuvek.load(SURFACE)
    heights = profile.heights
    assert heights.dtype == np.float32 and not heights.flags.writeable and not heights.flags.owndata
    with pytest.raises(ValueError):
        heights[0] = 1.0
    with pytest.raises(ValueError):
        heights.flags.writeable = True


def test_arrays_stay_valid_after_their_objects_are_gone():
    analysis, arrays = analysis_arrays()
    copies = {name: array.copy() for name, array in arrays.items()}
    profile = nuvek.load(SURFACE)
    heights, heights_copy = profile.heights, profile.heights.copy()
    gone = [weakref.ref(analysis), weakref.ref(profile)]
    del analysis, profile
    gc.collect()
    assert all(ref() is None for ref in gone)
    # Reuse the freed memory before looking at the arrays again.
    for _ in range(3):
        nuvek.analyse(nuvek.load(SURFACE))
    for name, array in arrays.items():
        assert np.array_equal(array, copies[name]), name
    assert np.array_equal(heights, heights_copy)
    assert np.array_equal(arrays["band2"][10:20], copies["band2"][10:20])
