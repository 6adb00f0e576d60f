"""nuvek.score_files gives nuvek-batch's rows, in order, and never raises for a file."""

import json
import pathlib
import signal
import subprocess
import sys
import time

import pytest

import nuvek
from conftest import EXAMPLES, FIXTURES, GOLDEN, short_golden_files


def batch_inputs(tmp_path):
    """Scored files, refusals, a stopped read, a missing file and a repeated one."""
    return (
        short_golden_files()
        + sorted(str(p) for p in FIXTURES.glob("*.prof"))
        + [str(EXAMPLES / "surface.prof"), str(tmp_path / "missing.prof"), str(GOLDEN / "surf_dx0.3_3.prof")]
    )


def tool_rows(build_dir, paths, threshold, tmp_path):
    # One path a line through --files-from, in the order given.
    listing = tmp_path / "paths.txt"
    listing.write_text("".join(path + "\n" for path in paths))
    run = subprocess.run(
        [str(build_dir / "bin" / "nuvek-batch"), "--format", "jsonl", "--quiet", "--files-from", str(listing)]
        + (["--threshold"] if threshold else []),
        capture_output=True, text=True)
    assert run.returncode in (0, 1), run.stderr
    return [json.loads(line) for line in run.stdout.splitlines()]


def hex_or_none(value):
    return None if value is None else float.hex(value)


@pytest.mark.parametrize("threshold", [False, True])
def test_score_files_agrees_with_nuvek_batch_row_for_row(build_dir, tmp_path, threshold):
    paths = batch_inputs(tmp_path)
    rows = tool_rows(build_dir, paths, threshold, tmp_path)
    results = nuvek.score_files(paths, threshold=threshold)
    assert [r.path for r in results] == paths == [row["path"] for row in rows]
    for result, row in zip(results, rows):
        assert result.status == row["status"], result.path
        assert hex_or_none(result.mean) == hex_or_none(row["mean_exact"]), result.path
        assert hex_or_none(result.score) == hex_or_none(row["score_exact"]), result.path
        assert result.samples == row["samples"], result.path
        assert hex_or_none(result.x_step) == hex_or_none(row["x_step"]), result.path
        assert (result.warning or "") == row["warning"], result.path
        assert (result.message or "") == row["message"], result.path
        assert result.thresholded is threshold and row["thresholded"] is threshold
    statuses = {r.status for r in results}
    assert statuses == {"scored", "refused", "unreadable"}


def test_results_are_the_single_calls(tmp_path):
    paths = batch_inputs(tmp_path)
    for jobs in (None, 1, 3):
        results = nuvek.score_files(iter(pathlib.Path(p) for p in paths), jobs=jobs)
        assert [r.path for r in results] == paths
        for path, result in zip(paths, results):
            try:
                single = nuvek.score(nuvek.load(path))
            except FileNotFoundError:
                assert (result.status, result.mean, result.samples) == ("unreadable", None, None)
                assert result.message == f"Could not open profile file: {path}"
                continue
            except nuvek.ProfileError as refusal:
                assert result.status == "refused" and result.message == str(refusal)
                assert result.score is None
                continue
            assert result.status == "scored" and result.message is None
            assert (float.hex(result.mean), float.hex(result.score)) == (
                float.hex(single.mean), float.hex(single.score))


def test_a_folder_and_a_stopped_read(tmp_path):
    folder, stopped = nuvek.score_files([tmp_path, GOLDEN / "stop_word.prof"])
    assert (folder.status, folder.message) == ("unreadable", f"Could not read profile file: {tmp_path}")
    assert stopped.status == "scored" and stopped.warning == nuvek.load(GOLDEN / "stop_word.prof").warning
    assert nuvek.score_files([]) == []


def test_wrong_arguments():
    with pytest.raises(TypeError):
        nuvek.score_files(str(EXAMPLES / "surface.prof"))
    with pytest.raises(ValueError, match="jobs"):
        nuvek.score_files([EXAMPLES / "surface.prof"], jobs=-2)


def test_ctrl_c_stops_a_long_batch():
    script = f"""
import signal, sys, time
import nuvek
# Python leaves Ctrl-C ignored when it starts so (a job in the background of
# a script); the test is of score_files, so give it Python's usual handler.
signal.signal(signal.SIGINT, signal.default_int_handler)
paths = [{str(EXAMPLES / "surface.prof")!r}] * 50_000
print("started", flush=True)
start = time.monotonic()
try:
    nuvek.score_files(paths, jobs=2)
    print("finished")
except KeyboardInterrupt:
    print(f"interrupted {{time.monotonic() - start:.1f}}")
"""
    child = subprocess.Popen([sys.executable, "-c", script], stdout=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "started\n"
        time.sleep(0.5)
        child.send_signal(signal.SIGINT)
        out, _ = child.communicate(timeout=120)
    finally:
        child.kill()
    assert out.startswith("interrupted"), out
    assert child.returncode == 0


def test_tags_are_nuvek_batch_s_tag_columns(build_dir, tmp_path):
    part = tmp_path / "P-100"
    part.mkdir()
    paths = [str(EXAMPLES / "surface.prof"), str(part / "missing.prof")]
    run = subprocess.run(
        [str(build_dir / "bin" / "nuvek-batch"), "--format", "jsonl", "--quiet", "--tag", "station=S 1",
         "--tag-from-path", "part=/(P-[0-9]+)/"] + paths, capture_output=True, text=True)
    assert run.returncode == 1, run.stderr
    rows = [json.loads(line) for line in run.stdout.splitlines()]
    results = nuvek.score_files(paths, tags={"station": "S 1"}, tags_from_path={"part": r"/(P-[0-9]+)/"})
    for result, row in zip(results, rows):
        expected = {key[4:]: value for key, value in row.items() if key.startswith("tag.") and value is not None}
        assert result.tags == expected, row
    assert [r.tags for r in results] == [{"station": "S 1"}, {"station": "S 1", "part": "P-100"}]
    assert nuvek.score_files(paths)[0].tags == {}


@pytest.mark.parametrize("tags, tags_from_path, message", [
    ({"a b": "x"}, None, "tags: the key a b has a character other than letters, digits, _ and -"),
    (None, {"part": "P-[0-9]+"}, "tags_from_path: P-[0-9]+ has no capture group ( ) for the value"),
    (None, {"part": "(P-["}, "tags_from_path: (P-[ is no regular expression"),
    ({"part": "x"}, {"part": "(P)"}, "the tag part is given twice"),
])
def test_a_tag_that_cannot_be_is_a_value_error(tags, tags_from_path, message):
    with pytest.raises(ValueError) as error:
        nuvek.score_files([str(EXAMPLES / "surface.prof")], tags=tags, tags_from_path=tags_from_path)
    assert str(error.value).startswith(message)
