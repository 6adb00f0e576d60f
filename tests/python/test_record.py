"""nuvek.record reads back what nuvek-batch --db kept: every row, bit for bit, as a DataFrame or as dicts."""

import json
import shutil
import sqlite3
import subprocess
import sys

import pytest

import nuvek
from conftest import FIXTURES

DEFAULT_OPTIONS = "threshold=no format=auto units=file row=none columns=auto delimiter=auto math=portable"


def batch(build_dir, *args):
    run = subprocess.run([str(build_dir / "bin" / "nuvek-batch"), "--quiet", "--format", "jsonl", *args],
                         capture_output=True, text=True)
    assert run.returncode in (0, 1), run.stderr
    return [json.loads(line) for line in run.stdout.splitlines()]


def hexes(rows, column):
    return [None if row[column] is None else float.hex(row[column]) for row in rows]


def recorded_rows(build_dir, tmp_path, target):
    """Two runs into the record: the fixture folder, then the same with --skip-known."""
    folder = tmp_path / "profiles"
    shutil.copytree(FIXTURES / "batch", folder)
    (folder / "notes.txt").unlink()
    first = batch(build_dir, "--db", str(target), str(folder))
    again = batch(build_dir, "--db", str(target), "--skip-known", str(folder))
    return folder, first + again


def check_as_written(rows, written):
    assert [row["path"] for row in rows] == [row["path"] for row in written]
    assert [row["source"] for row in rows] == [row["source"] for row in written]
    assert [row["status"] for row in rows] == [row["status"] for row in written]
    # The record keeps NULL where the table leaves a field empty.
    assert [(row["format"] or "", row["units"] or "") for row in rows] == [
        (row["format"], row["units"]) for row in written]
    # The recorded doubles are the very ones the table printed.
    assert hexes(rows, "score_exact") == hexes(written, "score_exact")
    assert hexes(rows, "mean_exact") == hexes(written, "mean_exact")
    assert [row["run_id"] for row in rows] == [1] * 8 + [2] * 8
    assert {row["options"] for row in rows} == {DEFAULT_OPTIONS}
    assert all(len(row["sha256"]) == 64 for row in rows)


def test_record_as_dicts_without_pandas(build_dir, tmp_path, monkeypatch):
    target = tmp_path / "record.db"
    folder, written = recorded_rows(build_dir, tmp_path, target)
    monkeypatch.setitem(sys.modules, "pandas", None)  # import pandas now fails
    rows = nuvek.record(target)
    assert isinstance(rows, list) and list(rows[0]) == list(nuvek._record.COLUMNS)
    check_as_written(rows, written)
    refused = [row for row in rows if row["status"] == "refused"]
    assert refused and all(row["mean_exact"] is None and row["message"] for row in refused)

    # One path, and a copy of its bytes elsewhere: the rows of those bytes.
    copy = tmp_path / "moved.prof"
    shutil.copy(folder / "good.prof", copy)
    history = nuvek.record(str(target), path=copy)
    assert [(row["path"], row["source"]) for row in history] == [
        (str(folder / "good.prof"), "scored"), (str(folder / "good.prof"), "record")]


def test_record_as_a_dataframe(build_dir, tmp_path):
    pandas = pytest.importorskip("pandas")
    target = tmp_path / "record.db"
    _, written = recorded_rows(build_dir, tmp_path, target)
    frame = nuvek.record(target)
    assert isinstance(frame, pandas.DataFrame)
    assert list(frame.columns) == list(nuvek._record.COLUMNS)
    rows = frame.astype(object).where(frame.notna(), None).to_dict("records")
    check_as_written(rows, written)


def test_record_keeps_the_format_the_units_and_the_reading_options(build_dir, tmp_path):
    target = tmp_path / "record.db"
    export = tmp_path / "surface_um.csv"
    shutil.copy(FIXTURES / "formats" / "surface_um.csv", export)
    written = batch(build_dir, "--db", str(target), str(export))
    written += batch(build_dir, "--db", str(target), "--format", "text", "--units", "mm", "--skip-known", str(export))
    rows = nuvek.record(target, path=export)
    if not isinstance(rows, list):
        rows = rows.to_dict("records")
    assert [(row["format"], row["units"], row["source"]) for row in rows] == [
        ("text", "um", "scored"), ("text", "mm", "scored")]
    assert hexes(rows, "score_exact") == hexes(written, "score_exact")
    assert [row["options"] for row in rows] == [
        DEFAULT_OPTIONS, "threshold=no format=text units=mm row=none columns=auto delimiter=auto math=portable"]


def test_a_newer_or_missing_record_is_refused(build_dir, tmp_path):
    with pytest.raises(FileNotFoundError):
        nuvek.record(tmp_path / "absent.db")
    target = tmp_path / "record.db"
    batch(build_dir, "--db", str(target), str(FIXTURES / "batch" / "good.prof"))
    with sqlite3.connect(target) as db:
        db.execute("UPDATE meta SET value = '2' WHERE key = 'schema_version'")
    with pytest.raises(ValueError, match="schema version 2, newer than"):
        nuvek.record(target)
    (tmp_path / "empty.db").write_bytes(b"")
    with pytest.raises(ValueError, match="no nuvek record"):
        nuvek.record(tmp_path / "empty.db")
