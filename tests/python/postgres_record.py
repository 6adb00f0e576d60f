"""nuvek.record on a PostgreSQL record, read with psycopg2.

Not collected with the other tests: it needs the server that
tests/postgres.sh starts, and runs as the ctest test Postgres.Python.record
(ctest --preset postgres), with NUVEK_TEST_POSTGRESQL naming the file of
the server's connection string.
"""

import os

import psycopg2
import pytest

import nuvek
from test_record import batch, check_as_written, recorded_rows


@pytest.fixture
def target():
    base = open(os.environ["NUVEK_TEST_POSTGRESQL"]).read().strip()
    name = f"nuvek_python_{os.getpid()}"
    server = psycopg2.connect(base)
    server.autocommit = True
    server.cursor().execute(f"CREATE DATABASE {name}")
    yield f"postgresql:///{name}?" + base.split("?", 1)[1]
    server.cursor().execute(f"DROP DATABASE {name} WITH (FORCE)")
    server.close()


def test_record_from_postgresql(build_dir, tmp_path, target, monkeypatch):
    _, written = recorded_rows(build_dir, tmp_path, target)
    frame = nuvek.record(target, per_run=True)
    check_as_written(frame.astype(object).where(frame.notna(), None).to_dict("records"), written)
    monkeypatch.setitem(__import__("sys").modules, "pandas", None)
    check_as_written(nuvek.record(target, per_run=True), written)
    # One row a measurement, as on SQLite.
    measurements = nuvek.record(target)
    assert len(measurements) == 8
    assert all(row["run_count"] == 2 and row["first_run"] < row["last_run"] for row in measurements)
    assert all(row["measured"].tzinfo is not None for row in measurements)


def test_keyword_value_target_and_tags(build_dir, tmp_path, target):
    base, query = target.split("?", 1)
    pairs = f"dbname={base.rsplit('/', 1)[1]} " + query.replace("&", " ")
    profile = tmp_path / "L7" / "a.prof"
    profile.parent.mkdir()
    profile.write_bytes(open(os.path.join(os.path.dirname(__file__), "..", "fixtures", "batch", "good.prof"),
                             "rb").read())
    batch(build_dir, "--db", pairs, "--tag", "station=S1", "--tag-from-path", "lot=/(L[0-9]+)/", str(profile))
    rows = nuvek.record(pairs + " password=Secret123")
    assert list(rows["tag.lot"]) == ["L7"] and list(rows["tag.station"]) == ["S1"]
    assert list(rows["abs_path"]) == [str(profile)]
