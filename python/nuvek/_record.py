"""nuvek.record: the rows that nuvek-batch --db keeps, read back.

The record is read with Python's own sqlite3 module, or with psycopg2 for a
PostgreSQL target, not through the compiled module: reading a record needs
neither SQLite nor libpq in the module, and works the same from any
interpreter that has those modules. Reading never writes: the SQLite file is
opened read-only (as immutable where no index of its log can be made beside
it), a PostgreSQL session is read-only.
"""

import datetime
import hashlib
import json
import os
import re
import sqlite3
import stat
import urllib.parse

# The newest version of the record's tables that this module reads.
SCHEMA_VERSION = 3

# The per-run rows (per_run=True): the batch table's columns, the bytes, the
# run. The record's views run_rows and measurements hold them.
RUN_COLUMNS = (
    "path", "status", "mean", "score", "mean_exact", "score_exact", "samples", "x_step", "warning", "message",
    "thresholded", "format", "units", "row", "filled", "trimmed", "source", "sha256", "size", "mtime", "abs_path", "measured", "run_id",
    "position", "started", "finished", "state", "host", "nuvek_version", "options",
)
# One row a measurement: a distinct file content and options.
MEASUREMENT_COLUMNS = (
    "path", "status", "mean", "score", "mean_exact", "score_exact", "samples", "x_step", "warning", "message",
    "thresholded", "format", "units", "sha256", "size", "mtime", "abs_path", "measured", "first_run",
    "last_run", "run_count", "run_id", "position", "host", "nuvek_version", "options",
)
COLUMNS = MEASUREMENT_COLUMNS

_TIMES = {"mtime", "measured", "started", "finished", "first_run", "last_run"}

# Every keyword of a connection string that libpq 15 to 17 knows: a string of
# keyword=value pairs names a PostgreSQL database, as for nuvek-batch --db.
_KEYWORDS = frozenset((
    "host", "hostaddr", "port", "dbname", "user", "password", "passfile", "require_auth", "channel_binding",
    "connect_timeout", "client_encoding", "options", "application_name", "fallback_application_name",
    "keepalives", "keepalives_idle", "keepalives_interval", "keepalives_count", "tcp_user_timeout",
    "replication", "gssencmode", "sslmode", "sslnegotiation", "sslcompression", "sslcert", "sslkey",
    "sslpassword", "sslcertmode", "sslrootcert", "sslcrl", "sslcrldir", "sslsni", "requirepeer",
    "ssl_min_protocol_version", "ssl_max_protocol_version", "krbsrvname", "gsslib", "gssdelegation", "service",
    "target_session_attrs", "load_balance_hosts", "requiressl", "authtype", "tty", "scram_client_key",
))
_PAIR = re.compile(r"\s*([^\s=]+)\s*=\s*('(?:\\.|[^'\\])*'|(?!')(?:\\.|[^\s\\])*)")
_PASSWORD = re.compile(r"password\s*=")


def _keyword_value(text):
    """The pairs of a keyword/value string as libpq reads it, or None."""
    pairs, at = [], 0
    while text[at:].strip():
        found = _PAIR.match(text, at)
        if found is None or found.group(1) not in _KEYWORDS:
            return None
        value = found.group(2)
        if value.startswith("'"):
            value = value[1:-1]
        pairs.append((found.group(1), re.sub(r"\\(.)", r"\1", value)))
        at = found.end()
        if at < len(text) and not text[at].isspace():
            return None
    return pairs or None


def _is_postgres(target):
    return isinstance(target, str) and (
        target.startswith(("postgresql://", "postgres://")) or _keyword_value(target) is not None)


def _without_password(message, target):
    """The message with the target, and anything in it that may be a password, taken out."""
    message = message.replace(target, "(the connection string)")
    secrets = [value for key, value in (_keyword_value(target) or []) if key in ("password", "sslpassword")]
    authority = re.match(r"postgres(?:ql)?://([^/?#]*)", target)
    if authority and "@" in authority.group(1):
        user = authority.group(1).rsplit("@", 1)[0]
        if ":" in user:
            secrets.append(user.split(":", 1)[1])
    secrets += re.findall(r"password\s*=\s*'?([^\s&']+)", target)
    for secret in filter(None, secrets):
        message = message.replace(secret, "***")
        message = message.replace(urllib.parse.unquote(secret), "***")
    return message


def _connect_postgres(target):
    try:
        import psycopg2
    except ImportError as missing:
        raise ImportError("reading a PostgreSQL record needs psycopg2 (Debian: python3-psycopg2)") from missing
    try:
        connection = psycopg2.connect(target)
    except psycopg2.Error as error:
        # Neither the message nor a chained exception may carry the password.
        raise type(error)(_without_password(str(error), target)) from None
    connection.set_session(readonly=True)
    return connection


def _sqlite_uri(path, immutable=False):
    quoted = urllib.parse.quote(os.fsencode(path), safe="/")
    return f"file:{quoted}?" + ("immutable=1" if immutable else "mode=ro")


def _connect_sqlite(path):
    if not os.path.exists(path):
        raise FileNotFoundError(f"no record at {path}")
    connection = sqlite3.connect(_sqlite_uri(path), uri=True)
    try:
        connection.execute("SELECT count(*) FROM sqlite_master").fetchone()
    except sqlite3.OperationalError as error:
        # A record in write-ahead-log mode whose log index cannot be made
        # here (read-only media, another user's folder): with no log holding
        # transactions the file alone is the whole record.
        connection.close()
        log = os.fsencode(path) + b"-wal"
        if os.path.exists(log) and os.path.getsize(log) > 0:
            raise sqlite3.OperationalError(
                f"cannot read {path} without writing beside it: its log holds transactions") from error
        connection = sqlite3.connect(_sqlite_uri(path, immutable=True), uri=True)
    # A recorded path is the file's bytes, which need not be UTF-8.
    connection.text_factory = lambda raw: raw.decode("utf-8", "surrogateescape")
    return connection


def _connect(target):
    """A connection, the placeholder of its driver, and whether it is PostgreSQL."""
    if _is_postgres(target):
        return _connect_postgres(target), "%s", True
    path = os.fspath(target)
    text = os.fsdecode(path)
    if _PASSWORD.search(text):
        raise ValueError("the target holds password= but is no connection string libpq reads, and is taken "
                         "for no SQLite file")
    return _connect_sqlite(path), "?", False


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


def _time(text):
    """A recorded UTC time as an aware datetime (to the microsecond)."""
    if text is None:
        return None
    found = re.fullmatch(r"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)(?:\.(\d+))?Z", text)
    if found is None:
        return None
    moment = datetime.datetime.strptime(found.group(1), "%Y-%m-%dT%H:%M:%S")
    micros = int((found.group(2) or "0")[:6].ljust(6, "0"))
    return moment.replace(microsecond=micros, tzinfo=datetime.timezone.utc)


def _rows(target, path, per_run):
    connection, mark, postgres = _connect(target)
    try:
        cursor = connection.cursor()
        try:
            cursor.execute(f"SELECT value FROM meta WHERE key = {mark}", ("schema_version",))
            found = cursor.fetchone()
        except Exception as error:
            raise ValueError("the target holds no nuvek record (no meta table)") from error
        if found is None:
            raise ValueError("the target holds no nuvek record (no schema version)")
        version = int(found[0])
        if version > SCHEMA_VERSION:
            raise ValueError(f"the record has schema version {found[0]}, newer than this nuvek module's "
                             f"{SCHEMA_VERSION}: use the nuvek module of a later release")
        if version < SCHEMA_VERSION:
            raise ValueError(f"the record has schema version {found[0]}: a run of nuvek-batch --db that "
                             "writes to it brings it up to date first")
        columns = RUN_COLUMNS if per_run else MEASUREMENT_COLUMNS
        # Quoted: "row" is a word of SQL.
        select = f"SELECT {', '.join(chr(34) + c + chr(34) for c in columns)}, tags FROM {'run_rows' if per_run else 'measurements'}"
        order = " ORDER BY run_id, position"
        if path is None:
            cursor.execute(select + order)
        else:
            given = os.fspath(path)
            absolute = os.path.normpath(os.path.abspath(given))
            # PostgreSQL keeps text; SQLite a path's bytes as they were.
            where = " WHERE abs_path = {0} OR (abs_path IS NULL AND path = {0}) OR sha256 = {0}"
            if postgres:
                values = (os.fsdecode(absolute), os.fsdecode(given), _sha256_of(given))
                cursor.execute(select + where.format(mark) + order, values)
            else:
                values = (os.fsencode(absolute), os.fsencode(given), _sha256_of(given))
                cursor.execute(select + where.format("CAST(? AS TEXT)") + order, values)
        return columns, cursor.fetchall()
    finally:
        connection.close()


def record(target, path=None, per_run=False):
    """The rows of a record that nuvek-batch --db kept, oldest first.

    target: the path of an SQLite record, or a PostgreSQL connection string
        (a postgresql:// URI or keyword=value pairs; read with psycopg2,
        which must be installed).
    path: None for every row; or a profile's path, for the rows of that file
        (found by its absolute path) and of every file with the bytes it has
        now, as nuvek-batch --history shows them.
    per_run: False (the default) for one row a measurement (a distinct file
        content and options: the record's view measurements, with first_run,
        last_run and run_count); True for every run's row (the view
        run_rows, with source and the run's columns).

    The columns are those of MEASUREMENT_COLUMNS or RUN_COLUMNS, then one
    tag.KEY column a tag (keys sorted). mean_exact and score_exact are the
    recorded doubles, bit for bit; times (mtime, measured, started, ...) are
    datetimes in UTC; a path that is not UTF-8 has its bytes decoded with
    surrogateescape (os.fsencode gives them back). Returns a
    pandas.DataFrame when pandas is installed, else a list of dicts; a
    missing value is None (NaN or NaT in a DataFrame).
    """
    columns, rows = _rows(target, path, per_run)
    records, keys = [], set()
    for row in rows:
        item = {name: (_time(value) if name in _TIMES else value) for name, value in zip(columns, row)}
        tags = json.loads(row[-1]) if row[-1] else {}
        item.update({f"tag.{key}": value for key, value in tags.items()})
        keys.update(tags)
        records.append(item)
    names = list(columns) + [f"tag.{key}" for key in sorted(keys)]
    records = [{name: item.get(name) for name in names} for item in records]
    try:
        import pandas
    except ImportError:
        return records
    return pandas.DataFrame.from_records(records, columns=names)
