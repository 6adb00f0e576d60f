"""nuvek: a measured surface profile reduced to one score, the same bits as the ``nuvek`` tool.

    import nuvek
    profile = nuvek.load("part42.prof")
    result = nuvek.score(profile)
    print(result.mean, result.score)

nuvek.load reads a profile file; nuvek.Profile(heights, x_step) builds one
from heights in memory. nuvek.score gives the mean and the score,
nuvek.analyse everything they are made of as NumPy arrays, and
nuvek.score_files scores many files at once on all processors.
nuvek.score_rows scores the rows of a surface (an X3P SUR), read once.
nuvek.plot draws an analysis with matplotlib. nuvek.record reads the rows
that nuvek-batch --db kept.
"""

from ._errors import ProfileError
from ._nuvek import (Analysis, FileResult, Profile, RowScores, Score, __version__, analyse, load, score, score_files,
                     score_rows)
from ._plot import plot
from ._record import record

__all__ = [
    "Analysis",
    "FileResult",
    "RowScores",
    "Profile",
    "ProfileError",
    "Score",
    "__version__",
    "analyse",
    "load",
    "plot",
    "record",
    "score",
    "score_files",
    "score_rows",
]
