#!/usr/bin/env bash
# What nuvek-batch's record costs, measured side by side in one run on a
# generated folder of 10,000 profiles of 4,000 samples:
#   1. the folder scored without a record;
#   2. the same into a new record (--db);
#   3. again with --skip-known, after 100 new files were added;
# in turns, three times, each time into a new SQLite record, and into a new
# database of a PostgreSQL server started here when Debian's postgresql is
# installed. Prints the best time of each case and the ratios the record
# aims at: the record at most 10 % on the first run, the repeat at most 5 %
# of the first.
# Usage: bench/record.sh [build folder, default build/release]
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
build=${1:-build/release}
if [ $# -eq 0 ]; then
  cmake --preset release >/dev/null && cmake --build --preset release >/dev/null
fi
work=$(mktemp -d)
server=
cleanup() {
  [ -z "$server" ] || "$repo/tests/postgres.sh" stop "$server" || true
  rm -rf "$work"
}
trap cleanup EXIT
if ls /usr/lib/postgresql/*/bin/initdb >/dev/null 2>&1; then
  server=$work/postgres.target
  tests/postgres.sh start "$server"
fi
python3 - "$build" "$work" "$server" <<'PY'
import math, os, random, shutil, subprocess, sys, time

build, work, server = sys.argv[1], sys.argv[2], sys.argv[3]
batch = f"{build}/bin/nuvek-batch"
processors = len(os.sched_getaffinity(0))

# 100 generated profiles; each file is one of them with a first height of its
# own, so that every file has bytes of its own.
rnd = random.Random(5)
bodies = []
for k in range(100):
    phase = rnd.uniform(0, 6.3)
    bodies.append("".join(f"{i * 0.05:.4f} {0.3 * math.sin(i * 0.013 + phase) + rnd.gauss(0, 0.05):.6f}\n"
                          for i in range(1, 4000)).encode())

def fill(folder, first, count):
    os.makedirs(folder)
    for k in range(first, first + count):
        with open(os.path.join(folder, f"p{k:05d}.prof"), "wb") as out:
            out.write(f"0.0000 {k * 1e-6:.6f}\n".encode() + bodies[k % 100])

many, new = os.path.join(work, "many"), os.path.join(work, "new")
fill(many, 0, 10_000)
fill(new, 10_000, 100)

def run(args):
    start = time.perf_counter()
    done = subprocess.run([batch, "--quiet"] + args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    took = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit(f"nuvek-batch {' '.join(args)}: status {done.returncode}: {done.stderr}")
    return took

def postgres_target(name):
    base = open(server).read().strip()
    subprocess.run(["psql", "-q", "-X", base, "-c", f"CREATE DATABASE {name}"], check=True, stdout=subprocess.DEVNULL)
    return f"postgresql:///{name}?" + base.split("?", 1)[1]

run([many])  # the page cache holds the folder from here on
back_ends = ["SQLite"] + (["PostgreSQL"] if server else [])
times = {"none": []}
for b in back_ends:
    times[b, "first"], times[b, "repeat"] = [], []
for rep in range(3):
    times["none"].append(run([many]))
    for b in back_ends:
        target = os.path.join(work, f"record{rep}.db") if b == "SQLite" else postgres_target(f"bench{rep}")
        times[b, "first"].append(run(["--db", target, many]))
        times[b, "repeat"].append(run(["--db", target, "--skip-known", many, new]))

none = min(times["none"])
print(f"nuvek-batch on 10,000 files of 4,000 samples, {processors} processors (best of 3, taken in turns):")
print(f"| case | {' | '.join(back_ends)} |")
print(f"|---|{'---|' * len(back_ends)}")
print(f"| no record | {' | '.join(f'{none:.3f} s' for _ in back_ends)} |")
row = lambda label, key, base, what: print(
    f"| {label} | " + " | ".join(f"{min(times[b, key]):.3f} s ({min(times[b, key]) / base(b):.3f} {what})"
                                 for b in back_ends) + " |")
row("--db, first run", "first", lambda b: none, "of no record")
row("--db --skip-known, 100 new files", "repeat", lambda b: min(times[b, "first"]), "of the first run")
print("targets: the first run with the record at most 1.10 of no record; the repeat at most 0.05 of the first run")
PY
