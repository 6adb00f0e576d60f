"""Drawing an analysis with matplotlib, which nuvek does not need otherwise."""

import numpy as np


def plot(analysis, ax=None):
    """Draws the weighted profile and its three bands, with the counted extrema marked.

    analysis: a nuvek.Analysis.
    ax: the matplotlib Axes to draw on; None draws on a new figure of pyplot.

    The extrema that count towards the score are marked with circles on
    their band. Returns the Axes.
    Raises ImportError when matplotlib is not installed (Debian:
    python3-matplotlib; pip: matplotlib).
    """
    try:
        import matplotlib  # noqa: F401  (only to fail early with a clear message)
    except ImportError as missing:
        raise ImportError(
            "nuvek.plot needs matplotlib: install the Debian package python3-matplotlib "
            "(or pip install matplotlib)"
        ) from missing
    if ax is None:
        import matplotlib.pyplot as plt

        _, ax = plt.subplots(figsize=(10, 4))

    x = analysis.x_start + np.arange(len(analysis.weighted)) * analysis.x_step
    ax.plot(x, analysis.weighted, color="0.7", linewidth=0.8, label="weighted")
    bands = (analysis.band1, analysis.band2, analysis.band3)
    colours = ("tab:blue", "tab:orange", "tab:green")
    counted = analysis.ranking[analysis.ranking["counted"]]
    for number, (band, colour) in enumerate(zip(bands, colours), start=1):
        ax.plot(x, band, color=colour, linewidth=0.9, label=f"band {number}")
        marks = counted[counted["band"] == number]
        if len(marks):
            ax.plot(marks["x"], band[marks["index"]], linestyle="none", marker="o", markersize=4,
                    markerfacecolor="none", color=colour)
    title = f"score {analysis.score:.6g}" + (" (thresholded)" if analysis.thresholded else "")
    ax.set_title(f"{title}, {len(counted)} extrema counted")
    ax.set_xlabel("x")
    ax.set_ylabel("height")
    ax.legend(loc="upper right", fontsize="small")
    return ax
