"""nuvek.record: the rows that nuvek-batch --db keeps, read back.

The record is read with Python's own sqlite3 module, or with psycopg2 for a
postgresql:// target, not through the compiled module: reading a record
needs neither SQLite nor libpq in the module, and works the same from any
interpreter that has those modules.
"""

import hashlib
import os
import sqlite3
import stat
import urllib.parse

# The newest version of the record's tables that this module reads.
SCHEMA_VERSION = 2

COLUMNS = (
    "path", "status", "mean", "score", "mean_exact", "score_exact", "samples", "x_step", "warning", "message",
    "thresholded", "format", "units", "source", "sha256", "size", "mtime", "run_id", "started", "nuvek_version",
    "options",
)

_SELECT = (
    "SELECT s.path, s.status, s.mean, s.score, s.mean_exact, s.score_exact, s.samples, s.x_step, s.warning,"
    " s.message, s.thresholded, s.format, s.units, s.source, s.sha256, s.size, s.mtime, r.run_id, r.started,"
    " r.nuvek_version, r.options FROM scores s JOIN runs r ON r.run_id = s.run_id"
)


def _is_postgres(target):
    return isinstance(target, str) and target.startswith(("postgresql://", "postgres://"))


def _connect(target):
    """A connection and the placeholder of its driver."""
    if _is_postgres(target):
        try:
            import psycopg2
        except ImportError as missing:
            raise ImportError("reading a PostgreSQL record needs psycopg2 (Debian: python3-psycopg2)") from missing
        return psycopg2.connect(target), "%s"
    path = os.fspath(target)
    if not os.path.exists(path):
        raise FileNotFoundError(f"no record at {path}")
    # Read-only: reading never changes the record, nor makes one.
    return sqlite3.connect(f"file:{urllib.parse.quote(path)}?mode=ro", uri=True), "?"


def _sha256_of(path):
    """The digest of a regular file's bytes, or None."""
    try:
        if not stat.S_ISREG(os.stat(path).st_mode):
            return None
        digest = hashlib.sha256()
        with open(path, "rb") as data:
            for block in iter(lambda: data.read(1 << 20), b""):
                digest.update(block)
        return digest.hexdigest()
    except OSError:
        return None


def _rows(target, path):
    connection, mark = _connect(target)
    try:
        cursor = connection.cursor()
        try:
            cursor.execute(f"SELECT value FROM meta WHERE key = {mark}", ("schema_version",))
            found = cursor.fetchone()
        except Exception as error:
            raise ValueError("the target holds no nuvek record (no meta table)") from error
        if found is None:
            raise ValueError("the target holds no nuvek record (no schema version)")
        if int(found[0]) > SCHEMA_VERSION:
            raise ValueError(f"the record has schema version {found[0]}, newer than this nuvek module's "
                             f"{SCHEMA_VERSION}: use the nuvek module of a later release")
        if path is None:
            cursor.execute(_SELECT + " ORDER BY s.run_id, s.position")
        else:
            path = os.fspath(path)
            cursor.execute(_SELECT + f" WHERE s.path = {mark} OR s.sha256 = {mark} ORDER BY s.run_id, s.position",
                           (path, _sha256_of(path)))
        return cursor.fetchall()
    finally:
        connection.close()


def record(target, path=None):
    """The rows of a record that nuvek-batch --db kept, oldest first.

    target: the path of an SQLite record, or a postgresql:// connection
        string (read with psycopg2, which must be installed).
    path: None for every row; or a profile's path, for the rows of that path
        and of every file with the bytes it has now, as nuvek-batch --history
        shows them.

    Each row has the columns of nuvek-batch's table (path ... thresholded,
    format, units, source), then sha256, size and mtime of the file's bytes,
    and run_id, started, nuvek_version and options of the run; mean_exact
    and score_exact are the recorded doubles, bit for bit. Returns a
    pandas.DataFrame when pandas is installed, else a list of dicts; a
    missing value is None (NaN in a DataFrame's number columns).
    """
    rows = _rows(target, path)
    try:
        import pandas
    except ImportError:
        return [dict(zip(COLUMNS, row)) for row in rows]
    return pandas.DataFrame.from_records(rows, columns=list(COLUMNS))
