"""Drawing an analysis with matplotlib, which nuvek does not need otherwise."""

import numpy as np

# The analysis's fixed constants, as nuvek-explain's page shows them.
_BAND_WIDTHS = (50.0, 5.0, 0.5)
_EDGE_MARGIN = 5.0
_COLOURS = ("#1f6fb2", "#d9730d", "#8e3ba3")
# A close-up reaches this many band widths to each side of its extremum, and at least this many samples.
_WINDOW_WIDTHS = 2.0
_LEAST_SAMPLES = 8
_MOST_DOTS = 90
# The largest contributions numbered on the overview.
_NUMBERED = 3


def _matplotlib():
    try:
        import matplotlib  # noqa: F401  (only to fail early with a clear message)
    except ImportError as missing:
        raise ImportError(
            "nuvek.plot needs matplotlib: install the Debian package python3-matplotlib "
            "(or pip install matplotlib)"
        ) from missing


def _x(analysis):
    return analysis.x_start + np.arange(len(analysis.weighted)) * analysis.x_step


def _scan_ends(analysis):
    """The two end positions of the extremum search's range, formed as the search forms them."""
    n = len(analysis.weighted)
    lo = _EDGE_MARGIN / analysis.x_step
    return int(lo), int((n - 1.0) - lo)


def _draw_signal(ax, x, values, columns, colour, label):
    """Every sample, or for more than two a column each column's lowest and highest: an envelope
    in which a single spike survives, as nuvek-explain's page draws long profiles."""
    n = len(values)
    if n <= 2 * columns:
        ax.plot(x, values, color=colour, linewidth=0.9, label=label)
        return
    starts = (np.arange(columns) * n) // columns
    ends = np.append(starts[1:], n)
    low = np.minimum.reduceat(values, starts)
    high = np.maximum.reduceat(values, starts)
    middle = x[(starts + ends - 1) // 2]
    ax.fill_between(middle, low, high, step="mid", color=colour, linewidth=0.6, label=label)


def _overview(analysis, figure, columns):
    import matplotlib.pyplot as plt

    if figure is None:
        figure = plt.figure(figsize=(10, 8), layout="constrained")
    if columns is None:
        columns = max(1, int(figure.get_figwidth() * figure.dpi))
    axes = figure.subplots(4, 1, sharex=True)
    x = _x(analysis)
    bands = (analysis.band1, analysis.band2, analysis.band3)
    _draw_signal(axes[0], x, analysis.weighted, columns, "0.35", "weighted")
    axes[0].set_ylabel("weighted")
    counted = analysis.ranking[analysis.ranking["counted"]]
    for number, (ax, band) in enumerate(zip(axes[1:], bands), start=1):
        colour = _COLOURS[number - 1]
        _draw_signal(ax, x, band, columns, "0.2", f"band {number}")
        marks = counted[counted["band"] == number]
        ax.plot(marks["x"], band[marks["index"]], linestyle="none", marker="o", markersize=4,
                markerfacecolor="none", color=colour, label=f"counted extrema of band {number}")
        for mark in marks[marks["rank"] <= _NUMBERED]:
            ax.annotate(str(mark["rank"]), (mark["x"], band[mark["index"]]), xytext=(4, 4),
                        textcoords="offset points", color=colour, fontweight="bold")
        ax.set_ylabel(f"band {number}\n(width {_BAND_WIDTHS[number - 1]:g})")
    for ax in axes:
        ax.axvspan(x[0], x[0] + _EDGE_MARGIN, color="0.85", linewidth=0)
        ax.axvspan(x[-1] - _EDGE_MARGIN, x[-1], color="0.85", linewidth=0)
        ax.axhline(0.0, color="0.6", linewidth=0.6)
    axes[-1].set_xlabel("x")
    title = f"score {analysis.score:.6g}" + (" (thresholded)" if analysis.thresholded else "")
    axes[0].set_title(f"{title}, {len(counted)} extrema counted")
    return list(axes)


def _close_up(analysis, rank, ax):
    import matplotlib.pyplot as plt

    ranking = analysis.ranking
    if not 1 <= rank <= len(ranking):
        raise ValueError(f"zoom: no rank {rank}; the ranking has ranks 1 to {len(ranking)}")
    ranked = ranking[rank - 1]
    number, index = int(ranked["band"]), int(ranked["index"])
    band = (analysis.band1, analysis.band2, analysis.band3)[number - 1]
    reach = max(int(_WINDOW_WIDTHS * _BAND_WIDTHS[number - 1] / analysis.x_step), _LEAST_SAMPLES)
    first, last = max(0, index - reach), min(len(band) - 1, index + reach)
    x = _x(analysis)[first:last + 1]
    values = band[first:last + 1]
    if ax is None:
        _, ax = plt.subplots(figsize=(6, 3.5), layout="constrained")
    colour = _COLOURS[number - 1]
    ax.plot(x, values, color="0.2", linewidth=1.0, marker="." if len(x) <= _MOST_DOTS else None,
            markersize=4, label=f"band {number}")
    ends = _scan_ends(analysis)
    for end in ends:
        if first <= end <= last:
            ax.axvline(analysis.x_start + end * analysis.x_step, color="#7a5a00", linestyle=":",
                       linewidth=1.0, label="end of the scanned range")
    full = _x(analysis)
    for start, stop in ((full[0], full[0] + _EDGE_MARGIN), (full[-1] - _EDGE_MARGIN, full[-1])):
        if stop >= x[0] and start <= x[-1]:
            ax.axvspan(max(start, x[0]), min(stop, x[-1]), color="0.88", linewidth=0)
    others = analysis.extrema[(analysis.extrema["band"] == number) & (analysis.extrema["index"] >= first)
                              & (analysis.extrema["index"] <= last) & (analysis.extrema["index"] != index)]
    ax.plot(others["x"], others["height"], linestyle="none", marker="o", markersize=5, markerfacecolor="none",
            color=colour, label="other extrema")
    beside = [i for i in (index - 1, index + 1) if 0 <= i < len(band)]
    ax.plot(analysis.x_start + np.array(beside) * analysis.x_step, band[beside], linestyle="none", marker="o",
            markersize=4, color="black", label="its neighbours")
    height = band[index]
    ax.plot([ranked["x"]], [height], linestyle="none", marker="o", markersize=7, color=colour,
            label=f"rank {rank}")
    ax.axhline(0.0, color="0.6", linewidth=0.6)
    ax.set_xlim(x[0], x[-1])
    kind = "maximum" if height > 0 else "minimum"
    at_end = ", at the end of the scanned range" if index in ends else ""
    ax.set_title(f"rank {rank}: band {number} {kind} {height:.6g} at x = {ranked['x']:.6g}{at_end}")
    ax.set_xlabel("x")
    ax.set_ylabel(f"band {number}")
    return ax


def plot(analysis, zoom=None, *, figure=None, ax=None, columns=None):
    """Draws an analysis with matplotlib, as nuvek-explain's page does.

    analysis: a nuvek.Analysis.
    zoom: None for the overview; a rank k (1 for the largest contribution)
        for the close-up of rank k.

    The overview has one axes per signal, sharing x: the weighted profile and
    bands 1 to 3, each band with its counted extrema ringed and the three
    largest numbered with their rank, the edge margins shaded. A signal of
    more than two samples a pixel column is drawn as the envelope of each
    column's lowest and highest sample, so a single spike stays visible.
    It goes on `figure` (a matplotlib Figure; None: a new figure of pyplot),
    with `columns` pixel columns (None: the figure's width in pixels), and
    plot returns the list of the four Axes.

    The close-up shows the band of rank k within two band widths of its
    extremum, sample by sample: the extremum, its two neighbours, the band's
    other extrema, and the edge margin and the end of the scanned range
    where they fall inside (an end is tested against its inner neighbour
    only). It goes on `ax` (None: a new figure of pyplot), which plot returns.

    Raises ValueError for a rank the ranking does not have, TypeError for
    `ax` without `zoom` or `figure` with it, and ImportError when matplotlib
    is not installed (Debian: python3-matplotlib; pip: matplotlib).
    """
    _matplotlib()
    if zoom is None:
        if ax is not None:
            raise TypeError("nuvek.plot: the overview has four axes; give figure=, or zoom= for one close-up on ax=")
        return _overview(analysis, figure, columns)
    if figure is not None:
        raise TypeError("nuvek.plot: a close-up is drawn on one axes; give ax=")
    if isinstance(zoom, bool) or not isinstance(zoom, (int, np.integer)):
        raise TypeError(f"nuvek.plot: zoom must be a rank, a whole number, not {zoom!r}")
    return _close_up(analysis, int(zoom), ax)
