#!/usr/bin/env bash
# Builds the benchmarks in release mode and prints how much longer nuvek.score
# takes from Python than nuvek::score from C++ on a 4,000-sample profile; both
# are measured in the same run, interleaved; medians and fastest runs of the repetitions.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(mktemp)
trap 'rm -f "$out"' EXIT
{ cmake --preset bench && cmake --build --preset bench --target nuvek_python_bench; } >"$out" 2>&1 ||
  { cat "$out"; exit 1; }
./build/bench/bench/nuvek_python_bench --benchmark_repetitions=20 --benchmark_enable_random_interleaving=true \
  --benchmark_min_time=0.2 --benchmark_out="$out" --benchmark_out_format=json >/dev/null 2>&1
python3 - "$out" <<'PY'
import json, statistics, sys
runs = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("run_type") == "iteration":
        runs.setdefault(b["run_name"], []).append(b["real_time"])
print("| threads | C++ nuvek::score µs | Python nuvek.score µs | overhead, medians | overhead, fastest runs |")
print("|---|---|---|---|---|")
for threads, label in (("1", "1"), ("0", "as many as pay")):
    cpp, python = runs[f"ScoreCpp/{threads}/real_time"], runs[f"ScorePython/{threads}/real_time"]
    mc, mp = statistics.median(cpp), statistics.median(python)
    print(f"| {label} | {mc:.1f} | {mp:.1f} | {100 * (mp - mc) / mc:+.2f} % | "
          f"{100 * (min(python) - min(cpp)) / min(cpp):+.2f} % |")
print(f"\n{len(cpp)} interleaved repetitions of each; a shared machine moves single figures by a few per cent.")
PY
