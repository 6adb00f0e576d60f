"""nuvek.record reads back what nuvek-batch --db kept: every row, bit for bit, as a DataFrame or as dicts."""

import datetime
import json
import os
import shutil
import sqlite3
import subprocess
import sys

import pytest

import nuvek
from conftest import FIXTURES

DEFAULT_OPTIONS = "threshold=no format=auto units=file row=none columns=auto delimiter=auto math=portable uneven=refuse"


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
    rows = nuvek.record(target, per_run=True)
    assert isinstance(rows, list) and list(rows[0]) == list(nuvek._record.RUN_COLUMNS)
    check_as_written(rows, written)
    refused = [row for row in rows if row["status"] == "refused"]
    assert refused and all(row["mean_exact"] is None and row["message"] for row in refused)

    # One path, and a copy of its bytes elsewhere: the rows of those bytes.
    copy = tmp_path / "moved.prof"
    shutil.copy(folder / "good.prof", copy)
    history = nuvek.record(str(target), path=copy, per_run=True)
    assert [(row["path"], row["source"]) for row in history] == [
        (str(folder / "good.prof"), "scored"), (str(folder / "good.prof"), "record")]


def test_record_as_a_dataframe(build_dir, tmp_path):
    pandas = pytest.importorskip("pandas")
    target = tmp_path / "record.db"
    _, written = recorded_rows(build_dir, tmp_path, target)
    frame = nuvek.record(target, per_run=True)
    assert isinstance(frame, pandas.DataFrame)
    assert list(frame.columns) == list(nuvek._record.RUN_COLUMNS)
    rows = frame.astype(object).where(frame.notna(), None).to_dict("records")
    check_as_written(rows, written)


def test_record_keeps_the_format_the_units_and_the_reading_options(build_dir, tmp_path):
    target = tmp_path / "record.db"
    export = tmp_path / "surface_um.csv"
    shutil.copy(FIXTURES / "formats" / "surface_um.csv", export)
    written = batch(build_dir, "--db", str(target), str(export))
    written += batch(build_dir, "--db", str(target), "--format", "text", "--units", "mm", "--skip-known", str(export))
    rows = nuvek.record(target, path=export, per_run=True)
    if not isinstance(rows, list):
        rows = rows.to_dict("records")
    assert [(row["format"], row["units"], row["source"]) for row in rows] == [
        ("text", "um", "scored"), ("text", "mm", "scored")]
    assert hexes(rows, "score_exact") == hexes(written, "score_exact")
    assert [row["options"] for row in rows] == [
        DEFAULT_OPTIONS, "threshold=no format=text units=mm row=none columns=auto delimiter=auto math=portable uneven=refuse"]


def test_a_newer_or_missing_record_is_refused(build_dir, tmp_path):
    with pytest.raises(FileNotFoundError):
        nuvek.record(tmp_path / "absent.db")
    target = tmp_path / "record.db"
    batch(build_dir, "--db", str(target), str(FIXTURES / "batch" / "good.prof"))
    with sqlite3.connect(target) as db:
        db.execute("UPDATE meta SET value = '4' WHERE key = 'schema_version'")
    with pytest.raises(ValueError, match="schema version 4, newer than"):
        nuvek.record(target)
    (tmp_path / "empty.db").write_bytes(b"")
    with pytest.raises(ValueError, match="no nuvek record"):
        nuvek.record(tmp_path / "empty.db")


def test_one_row_a_measurement_with_its_runs_host_tags_and_times(build_dir, tmp_path, monkeypatch):
    target = tmp_path / "record.db"
    folder = tmp_path / "P-100"
    shutil.copytree(FIXTURES / "batch", folder)
    (folder / "notes.txt").unlink()
    for run in range(3):
        batch(build_dir, "--db", str(target), "--skip-known", "--tag", "station=S1", "--tag-from-path",
              r"part=/(P-\d+)/", str(folder))
    monkeypatch.setitem(sys.modules, "pandas", None)
    rows = nuvek.record(target)
    assert len(rows) == 8  # not 24: the repeats are the same measurements
    assert list(rows[0])[-2:] == ["tag.part", "tag.station"]
    assert {(row["tag.part"], row["tag.station"]) for row in rows} == {("P-100", "S1")}
    assert all(row["run_count"] == 3 and row["run_id"] == 1 for row in rows)
    assert all(row["host"] == os.uname().nodename for row in rows)
    now = datetime.datetime.now(datetime.timezone.utc)
    for row in rows:
        assert row["first_run"] < row["last_run"] <= now
        assert row["measured"].tzinfo is datetime.timezone.utc
        assert row["measured"] == datetime.datetime.fromtimestamp(
            os.stat(row["path"]).st_mtime_ns // 1000 / 1e6, datetime.timezone.utc)
    # The per-run rows: 24, the repeats with their values filled in.
    runs = nuvek.record(target, per_run=True)
    assert len(runs) == 24
    assert hexes(runs[16:], "score_exact") == hexes(runs[:8], "score_exact")
    assert {row["source"] for row in runs[8:]} == {"record"}


def test_a_path_that_is_not_utf8_is_read_back_as_its_bytes(build_dir, tmp_path):
    target = tmp_path / "record.db"
    name = os.fsdecode(b"caf\xe9.prof")
    profile = tmp_path / name
    shutil.copy(FIXTURES / "batch" / "good.prof", profile)
    batch(build_dir, "--db", str(target), str(profile))
    rows = nuvek.record(target, per_run=True)
    if not isinstance(rows, list):
        rows = rows.to_dict("records")
    assert os.fsencode(rows[0]["path"]) == os.fsencode(str(profile))
    history = nuvek.record(target, path=profile, per_run=True)
    assert len(history) == 1


def test_a_record_on_read_only_media_is_read(build_dir, tmp_path):
    media = tmp_path / "media"
    media.mkdir()
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=8m", "tmpfs", str(media)],
                      capture_output=True).returncode != 0:
        pytest.skip("cannot mount a tmpfs here (needs root): the read-only record is not tested")
    try:
        target = media / "record.db"
        batch(build_dir, "--db", str(target), str(FIXTURES / "batch" / "good.prof"))
        os.chmod(target, 0o444)
        subprocess.run(["mount", "-o", "remount,ro", str(media)], check=True)
        rows = nuvek.record(target, per_run=True)
        assert len(rows) == 1
    finally:
        subprocess.run(["umount", "-l", str(media)], check=True)


@pytest.mark.parametrize("target", [
    "postgresql://scorer:Secret123@[::1",
    "dbname=station user=scorer password=Secret123 host=/nonexistent-folder",
    "postgresql://scorer:Secret123@/station?host=/nonexistent-folder",
])
def test_no_error_shows_the_password(target):
    psycopg2 = pytest.importorskip("psycopg2")
    with pytest.raises(psycopg2.Error) as raised:
        nuvek.record(target)
    assert "Secret123" not in str(raised.value)
    assert raised.value.__cause__ is None and raised.value.__suppress_context__


def test_a_path_holding_a_password_is_refused(tmp_path):
    with pytest.raises(ValueError, match="password=") as raised:
        nuvek.record(tmp_path / "x password=Secret123")
    assert "Secret123" not in str(raised.value)
