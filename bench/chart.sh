#!/usr/bin/env bash
# What nuvek-batch --chart costs on a record of 1,000,000 measurements
# (tests/chart_record.py: one a minute, a spike, a shift and a drift), on
# SQLite and, when Debian's postgresql is installed, on a PostgreSQL server
# started here: the page, its JSON and CSV written three times each, the
# best time and the page's size printed beside the page's targets of under
# 5 s and under 2 MB (the JSON and CSV of every point are timed too).
# Usage: bench/chart.sh [build folder, default build/release] [measurements, default 1000000]
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
build=${1:-build/release}
count=${2:-1000000}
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
targets=("$work/record.sqlite")
if ls /usr/lib/postgresql/*/bin/initdb >/dev/null 2>&1; then
  server=$work/postgres.target
  tests/postgres.sh start "$server"
  targets+=("$(cat "$server")")
fi
for target in "${targets[@]}"; do
  start=$(date +%s.%N)
  python3 tests/chart_record.py "$build/bin/nuvek-batch" "$target" "$count"
  echo "$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }') s to write the record of $count" \
    "measurements ($( [[ $target == postgres* ]] && echo PostgreSQL || echo SQLite ))"
done
python3 - "$build/bin/nuvek-batch" "$work" "${targets[@]}" <<'PY'
import json, os, subprocess, sys, time

batch, work, targets = sys.argv[1], sys.argv[2], sys.argv[3:]
print(f"{'record':<12} {'what':<34} {'best of 3':>10} {'page':>10}  target: under 5 s, under 2 MB")
for target in targets:
    name = "PostgreSQL" if target.startswith("postgres") else "SQLite"
    for what, args in (("--chart", ["--chart", f"{work}/page.html"]),
                       ("--chart --chart-json --chart-csv", ["--chart", f"{work}/page.html",
                                                             "--chart-json", f"{work}/page.json",
                                                             "--chart-csv", f"{work}/page.csv"]),
                       ("--chart --by part", ["--chart", f"{work}/page.html", "--by", "part"])):
        best = None
        for _ in range(3):
            start = time.perf_counter()
            done = subprocess.run([batch, "--db", target, *args], capture_output=True, text=True)
            took = time.perf_counter() - start
            if done.returncode != 0:
                sys.exit(f"chart.sh: {done.stderr}")
            best = took if best is None else min(best, took)
        size = os.path.getsize(f"{work}/page.html")
        # The target is the page's; the JSON and CSV of every point (the CSV some 300 MB) come on top.
        verdict = "-" if "json" in what else "ok" if best < 5 and size < 2_000_000 else "OVER"
        print(f"{name:<12} {what:<34} {best:>8.2f} s {size / 1e6:>7.2f} MB  {verdict}")
PY
