"""The exception nuvek raises for a profile it refuses."""

from typing import Optional


class ProfileError(ValueError):
    """A profile that cannot be scored, or a file that cannot be read as one.

    str(error) is the message the ``nuvek`` tool prints after "Exception: ".

    Attributes:
        code: why, as a name: "CannotOpen", "CannotRead", "TooFewSamples",
            "BadSpacing", "TooShort", "HeightNotFinite", "TooLong",
            "TooLarge", or for a file that cannot be read as asked "NoData",
            "ColumnsUnclear", "UnitsUndeclared", "UnitsRequired",
            "RowRequired", "Malformed", "ChecksumMismatch" or "FormatNotBuilt".
        path: the profile's file, or None for a profile built from heights.

    A file that does not exist raises FileNotFoundError instead.
    """

    def __init__(self, message: str, code: str, path: Optional[str] = None) -> None:
        super().__init__(message)
        self.code = code
        self.path = path

    def __reduce__(self):
        return (type(self), (str(self), self.code, self.path))


ProfileError.__module__ = "nuvek"  # as tracebacks and reprs name it
