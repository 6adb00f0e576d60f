"""nuvek.plot draws with matplotlib; without it, only plot fails, and says what to install."""

import os
import subprocess
import sys

import numpy as np
import pytest

import nuvek
from conftest import EXAMPLES, GOLDEN


def agg_figure(width=10, height=8, dpi=100):
    from matplotlib.backends.backend_agg import FigureCanvasAgg
    from matplotlib.figure import Figure

    figure = Figure(figsize=(width, height), dpi=dpi)
    FigureCanvasAgg(figure)
    return figure


def marked_points(ax):
    return sum(len(line.get_xdata()) for line in ax.get_lines() if line.get_marker() == "o")


@pytest.mark.parametrize("threshold", [False, True])
def test_plot_draws_one_axes_per_signal_sharing_x(threshold):
    pytest.importorskip("matplotlib")
    analysis = nuvek.analyse(nuvek.load(EXAMPLES / "surface.prof"), threshold=threshold)
    figure = agg_figure(width=20)  # 2,000 pixel columns: two samples a column, each drawn
    axes = nuvek.plot(analysis, figure=figure)
    assert len(axes) == 4 and all(ax.figure is figure for ax in axes)
    assert all(axes[0].get_shared_x_axes().joined(axes[0], ax) for ax in axes[1:])
    figure.canvas.draw()
    # The weighted profile and the three bands, each sample by sample.
    for ax, signal in zip(axes, (analysis.weighted, analysis.band1, analysis.band2, analysis.band3)):
        drawn = ax.get_lines()[0]
        assert np.array_equal(drawn.get_ydata(), signal)
    counted = analysis.ranking[analysis.ranking["counted"]]
    assert marked_points(axes[0]) == 0
    for number, ax in enumerate(axes[1:], start=1):
        assert marked_points(ax) == np.count_nonzero(counted["band"] == number)
    numbered = sorted(int(t.get_text()) for ax in axes for t in ax.texts)
    assert numbered == [1, 2, 3]
    assert figure.canvas.buffer_rgba().shape[2] == 4


def test_a_long_profile_is_an_envelope_that_keeps_a_spike():
    pytest.importorskip("matplotlib")
    heights = np.sin(np.arange(400_000) * 0.01 / 3.0).astype(np.float32) * 0.2
    heights[123_457] += 3.0
    analysis = nuvek.analyse(nuvek.Profile(heights, x_step=0.01))
    figure = agg_figure(width=8, dpi=100)  # 800 pixel columns
    axes = nuvek.plot(analysis, figure=figure)
    figure.canvas.draw()
    for ax, signal in zip(axes, (analysis.weighted, analysis.band1, analysis.band2, analysis.band3)):
        (envelope,) = ax.collections[:1]
        points = np.concatenate([path.vertices for path in envelope.get_paths()])
        assert len(points) < 8 * 800 + 16  # bounded by the columns, not the 400,000 samples
        assert points[:, 1].max() == signal.max() and points[:, 1].min() == signal.min()
        assert not [line for line in ax.get_lines() if len(line.get_xdata()) > 2 * 800]


def test_zoom_draws_the_close_up_of_a_rank():
    pytest.importorskip("matplotlib")
    analysis = nuvek.analyse(nuvek.load(EXAMPLES / "surface.prof"))
    figure = agg_figure(6, 3.5)
    ax = figure.add_subplot()
    assert nuvek.plot(analysis, zoom=1, ax=ax) is ax
    figure.canvas.draw()
    first = analysis.ranking[0]
    lines = {line.get_label(): line for line in ax.get_lines()}
    extremum = lines["rank 1"]
    assert (extremum.get_xdata()[0], extremum.get_ydata()[0]) == (first["x"], analysis.band2[first["index"]])
    assert list(lines["its neighbours"].get_ydata()) == list(analysis.band2[[first["index"] - 1, first["index"] + 1]])
    # Band 2's extremum at x = 194.95 is the last sample the search scans: the end is drawn and said.
    assert "end of the scanned range" in lines and "at the end of the scanned range" in ax.get_title()
    assert lines["end of the scanned range"].get_xdata()[0] == first["x"]
    low, high = ax.get_xlim()
    assert high - low <= 4 * 5.0 + 1e-9 and low <= first["x"] <= high
    samples = lines["band 2"]
    assert np.array_equal(samples.get_ydata(), analysis.band2[(samples.get_xdata() - analysis.x_start)
                                                              .__truediv__(analysis.x_step).round().astype(int)])
    for wrong in (0, len(analysis.ranking) + 1):
        with pytest.raises(ValueError, match="no rank"):
            nuvek.plot(analysis, zoom=wrong, ax=ax)
    with pytest.raises(TypeError):
        nuvek.plot(analysis, ax=ax)
    with pytest.raises(TypeError):
        nuvek.plot(analysis, zoom=1.5, ax=ax)


def test_plot_makes_its_own_figure():
    pytest.importorskip("matplotlib")
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    analysis = nuvek.analyse(nuvek.load(GOLDEN / "tie_sym_dx2.5_0.prof"))
    axes = nuvek.plot(analysis)
    axes[0].figure.canvas.draw()
    plt.close(axes[0].figure)
    ax = nuvek.plot(analysis, zoom=1)
    ax.figure.canvas.draw()
    plt.close(ax.figure)


def test_the_module_works_without_matplotlib():
    script = f"""
import sys
class NoMatplotlib:
    def find_spec(self, name, path=None, target=None):
        if name == "matplotlib" or name.startswith("matplotlib."):
            raise ImportError("No module named " + repr(name))
sys.meta_path.insert(0, NoMatplotlib())
import nuvek
analysis = nuvek.analyse(nuvek.load({str(EXAMPLES / "surface.prof")!r}))
print(float.hex(nuvek.score(nuvek.load({str(EXAMPLES / "surface.prof")!r})).score))
try:
    nuvek.plot(analysis)
except ImportError as error:
    print(error)
"""
    run = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, env=os.environ)
    assert run.returncode == 0, run.stderr
    score_line, message = run.stdout.splitlines()
    assert score_line == float.hex(nuvek.score(nuvek.load(EXAMPLES / "surface.prof")).score)
    assert "python3-matplotlib" in message and "nuvek.plot" in message
    assert "matplotlib" not in run.stderr
