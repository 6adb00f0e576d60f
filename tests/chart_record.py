#!/usr/bin/env python3
"""Writes a record of N measurements for the chart page's checks and benchmark.

The program makes the record (its schema, on SQLite or PostgreSQL); this
writes one run of N scored measurements into it, one a minute from
2026-03-01, in control but for a spike, a shift and a drift, so that every
rule has points to flag. PostgreSQL needs psycopg2 (Debian: python3-psycopg2).

Usage: chart_record.py NUVEK-BATCH TARGET N [SEED]
"""
import datetime
import io
import json
import pathlib
import random
import subprocess
import sys

OPTIONS = "threshold=no format=auto units=file row=none columns=auto delimiter=auto"
START = datetime.datetime(2026, 3, 1)
FIXTURE = pathlib.Path(__file__).resolve().parent / "fixtures" / "batch" / "good.prof"
COLUMNS = ("run_id", "position", "path", "abs_path", "status", "mean", "score", "mean_exact", "score_exact",
           "samples", "x_step", "thresholded", "source", "sha256", "size", "mtime", "measured", "tags")


def scores(n, seed):
    rng = random.Random(seed)
    for i in range(n):
        v = rng.gauss(10.0, 0.5)
        if i == n // 3:
            v += 2.5
        if n // 2 <= i < n // 2 + n // 10:
            v += 0.75
        if i >= n - n // 10:
            v += 2.0 * (i - (n - n // 10)) / (n // 10)
        yield v


def measured_at(i):
    return (START + datetime.timedelta(minutes=i)).strftime("%Y-%m-%dT%H:%M:%S.000000000Z")


def rows(run_id, n, seed):
    for i, v in enumerate(scores(n, seed)):
        path = f"profiles/part-{i % 7}/{i:07d}.prof"
        # Seven parts in turn; each lot holds 5 measurements of each part.
        tags = json.dumps({"lot": f"L{i // 35:05d}", "part": f"P-{i % 7}"})
        yield (run_id, i, path, "/station/" + path, "scored", 0.0, v, 0.0, v, 1000, 0.01, "no", "scored",
               f"{i:064x}", 100, measured_at(i), measured_at(i), tags)


def main():
    if len(sys.argv) not in (4, 5):
        sys.exit(__doc__)
    program, target, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
    seed = int(sys.argv[4]) if len(sys.argv) == 5 else 7
    made = subprocess.run([program, "--quiet", "--db", target, str(FIXTURE)], capture_output=True, text=True)
    if made.returncode != 0:
        sys.exit(f"chart_record: the program could not make the record: {made.stderr}")
    run = ("2026-06-01T00:00:00.000000Z", "completed", "station", OPTIONS, target, n)
    if target.startswith(("postgresql://", "postgres://")):
        import psycopg2
        db = psycopg2.connect(target)
        cursor = db.cursor()
        cursor.execute("SELECT nuvek_version FROM runs")
        version = cursor.fetchone()[0]
        cursor.execute("DELETE FROM scores")
        cursor.execute("DELETE FROM runs")
        cursor.execute("INSERT INTO runs (started, state, host, options, target, inputs, nuvek_version)"
                       " VALUES (%s, %s, %s, %s, %s, %s, %s) RETURNING run_id", run + (version,))
        run_id = cursor.fetchone()[0]
        text = io.StringIO("".join("\t".join(str(v) for v in row) + "\n" for row in rows(run_id, n, seed)))
        cursor.copy_expert(f"COPY scores ({', '.join(COLUMNS)}) FROM STDIN", text)
    else:
        import sqlite3
        db = sqlite3.connect(target)
        version = db.execute("SELECT nuvek_version FROM runs").fetchone()[0]
        db.execute("DELETE FROM scores")
        db.execute("DELETE FROM runs")
        run_id = db.execute("INSERT INTO runs (started, state, host, options, target, inputs, nuvek_version)"
                            " VALUES (?, ?, ?, ?, ?, ?, ?) RETURNING run_id", run + (version,)).fetchone()[0]
        db.executemany(f"INSERT INTO scores ({', '.join(COLUMNS)}) VALUES ({', '.join('?' * len(COLUMNS))})",
                       rows(run_id, n, seed))
    db.commit()
    db.close()


if __name__ == "__main__":
    main()
