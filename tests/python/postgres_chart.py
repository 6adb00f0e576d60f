"""nuvek-batch --chart on a PostgreSQL record gives the numbers it gives on SQLite, bit for bit.

Not collected with the other tests: it needs the server that
tests/postgres.sh starts, and runs with the ctest test Postgres.Python.record
(ctest --preset postgres), NUVEK_TEST_POSTGRESQL naming the file of the
server's connection string.
"""

import json
import os
import pathlib
import subprocess
import sys

import psycopg2
import pytest

CHART_RECORD = pathlib.Path(__file__).resolve().parents[1] / "chart_record.py"


@pytest.fixture
def target():
    base = open(os.environ["NUVEK_TEST_POSTGRESQL"]).read().strip()
    name = f"nuvek_chart_{os.getpid()}"
    server = psycopg2.connect(base)
    server.autocommit = True
    server.cursor().execute(f"CREATE DATABASE {name}")
    yield f"postgresql:///{name}?" + base.split("?", 1)[1]
    server.cursor().execute(f"DROP DATABASE {name} WITH (FORCE)")
    server.close()


def charts(program, record, *args):
    subprocess.run([sys.executable, str(CHART_RECORD), program, record, "3000", "5"], check=True)
    run = subprocess.run([program, "--db", record, "--chart-json", "-", *args], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    doc = json.loads(run.stdout)
    del doc["record"]
    return doc


def test_the_chart_of_a_postgresql_record_is_that_of_sqlite(build_dir, tmp_path, target):
    program = str(build_dir / "bin" / "nuvek-batch")
    args = ("--by", "part", "--subgroup", "lot", "--limit", "12", "--since", "2026-03-01T06:00")
    on_postgres = charts(program, target, *args)
    on_sqlite = charts(program, str(tmp_path / "record.sqlite"), *args)
    assert on_postgres == on_sqlite
    assert sum(s["measurements"] for s in on_sqlite["series"]) == 3000 - 360
    assert all(s["flagged"] for s in on_sqlite["series"])
