"""Heights of any array shape and type read as documented; the structured arrays' bytes are the same everywhere."""

import hashlib
import subprocess
import sys

import numpy as np
import pytest

import nuvek
from conftest import EXAMPLES, GOLDEN

SURFACE = EXAMPLES / "surface.prof"


def surface_heights():
    return np.array([float(line.split()[1]) for line in SURFACE.read_text().splitlines()])


VIEWS = {
    "every_second": lambda h: h[::2],
    "reversed": lambda h: h[::-1],
    "every_third_reversed": lambda h: h[-1::-3],
    "column_of_a_matrix": lambda h: np.stack([h, -h], axis=1)[:, 0],
    "fortran_order_row": lambda h: np.asfortranarray(np.stack([h, -h]))[1],
    "float32_strided": lambda h: h.astype(np.float32)[::2],
}


def test_small_views_read_in_their_order():
    assert list(nuvek.Profile(np.arange(4.0)[::2], 1.0).heights) == [0.0, 2.0]
    assert list(nuvek.Profile(np.arange(4.0)[::-1], 1.0).heights) == [3.0, 2.0, 1.0, 0.0]


@pytest.mark.parametrize("name", VIEWS)
def test_a_view_scores_as_its_copy(name):
    view = VIEWS[name](surface_heights())
    assert not view.flags.c_contiguous
    copy = np.ascontiguousarray(view)
    from_view = nuvek.Profile(view, 0.05)
    from_copy = nuvek.Profile(copy, 0.05)
    assert from_view.heights.tobytes() == copy.astype(np.float32).tobytes()
    assert from_view.heights.tobytes() == from_copy.heights.tobytes()
    a, b = nuvek.score(from_view), nuvek.score(from_copy)
    assert (float.hex(a.mean), float.hex(a.score)) == (float.hex(b.mean), float.hex(b.score))


@pytest.mark.skipif(np.finfo(np.longdouble).nmant <= np.finfo(np.float64).nmant,
                    reason="longdouble is double on this platform")
def test_longdouble_is_rounded_to_double_then_to_single():
    # 1 + 2^-24 + 2^-60 rounds to single as 1 + 2^-23 at once, but to double
    # as 1 + 2^-24, a tie that single precision rounds to 1.
    one = np.longdouble(1)
    value = one + np.ldexp(one, -24) + np.ldexp(one, -60)
    assert np.float32(value) == np.float32(1 + 2.0**-23)
    heights = np.array([value, -value, np.longdouble(0.1)], dtype=np.longdouble)
    profile = nuvek.Profile(heights, 1.0)
    assert list(profile.heights) == [1.0, -1.0, np.float32(0.1)]
    assert profile.heights.tobytes() == heights.astype(np.float64).astype(np.float32).tobytes()


def padding_mask(dtype):
    """True for each byte of a record that no field covers."""
    covered = np.zeros(dtype.itemsize, dtype=bool)
    for name in dtype.names:
        field, offset = dtype.fields[name][:2]
        covered[offset:offset + field.itemsize] = True
    return ~covered


FINGERPRINT = """
import hashlib, sys
import nuvek
analysis = nuvek.analyse(nuvek.load(sys.argv[1]), threshold=True)
print(hashlib.sha256(analysis.extrema.tobytes()).hexdigest(), hashlib.sha256(analysis.ranking.tobytes()).hexdigest())
"""


def test_structured_arrays_have_zero_padding_and_the_same_bytes_in_every_process():
    profile = GOLDEN / "surf_dx0.05_3.prof"
    analysis = nuvek.analyse(nuvek.load(profile), threshold=True)
    for array in (analysis.extrema, analysis.ranking):
        mask = padding_mask(array.dtype)
        assert mask.any(), array.dtype  # the records have padding to zero
        records = np.frombuffer(array.tobytes(), dtype=np.uint8).reshape(len(array), array.dtype.itemsize)
        assert not records[:, mask].any()
    here = " ".join(hashlib.sha256(a.tobytes()).hexdigest() for a in (analysis.extrema, analysis.ranking))
    for _ in range(2):
        other = subprocess.run([sys.executable, "-c", FINGERPRINT, str(profile)], capture_output=True, text=True,
                               check=True)
        assert other.stdout.strip() == here
