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
from test_record import check_as_written, recorded_rows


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
    frame = nuvek.record(target)
    check_as_written(frame.astype(object).where(frame.notna(), None).to_dict("records"), written)
    monkeypatch.setitem(__import__("sys").modules, "pandas", None)
    check_as_written(nuvek.record(target), written)
