"""nuvek.plot draws with matplotlib; without it, only plot fails, and says what to install."""

import os
import subprocess
import sys

import pytest

import nuvek
from conftest import EXAMPLES, GOLDEN


@pytest.mark.parametrize("threshold", [False, True])
def test_plot_draws_on_an_agg_canvas(threshold):
    pytest.importorskip("matplotlib")
    from matplotlib.backends.backend_agg import FigureCanvasAgg
    from matplotlib.figure import Figure

    analysis = nuvek.analyse(nuvek.load(EXAMPLES / "surface.prof"), threshold=threshold)
    figure = Figure()
    canvas = FigureCanvasAgg(figure)
    ax = figure.add_subplot()
    assert nuvek.plot(analysis, ax=ax) is ax
    canvas.draw()
    labels = [line.get_label() for line in ax.get_lines()]
    assert labels[:2] == ["weighted", "band 1"] and "band 3" in labels
    counted = int(analysis.ranking["counted"].sum())
    marked = sum(len(line.get_xdata()) for line in ax.get_lines() if line.get_marker() == "o")
    assert marked == counted
    assert canvas.buffer_rgba().shape[2] == 4


def test_plot_makes_its_own_figure():
    pytest.importorskip("matplotlib")
    import matplotlib

    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    ax = nuvek.plot(nuvek.analyse(nuvek.load(GOLDEN / "tie_sym_dx2.5_0.prof")))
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
