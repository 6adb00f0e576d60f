#!/usr/bin/env bash
# Builds the benchmarks in release mode and prints how much longer nuvek.score
# takes from Python than nuvek::score from C++ on a 4,000-sample profile; both
# are measured in the same run, interleaved, median of the repetitions.
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(mktemp)
trap 'rm -f "$out"' EXIT
{ cmake --preset bench && cmake --build --preset bench --target nuvek_python_bench; } >"$out" 2>&1 ||
  { cat "$out"; exit 1; }
./build/bench/bench/nuvek_python_bench --benchmark_repetitions=15 --benchmark_enable_random_interleaving=true \
  --benchmark_min_time=0.2 --benchmark_out="$out" --benchmark_out_format=json >/dev/null 2>&1
python3 - "$out" <<'PY'
import json, sys
medians = {b["run_name"]: b["real_time"] for b in json.load(open(sys.argv[1]))["benchmarks"]
           if b.get("aggregate_name") == "median"}
print("| threads | C++ nuvek::score µs | Python nuvek.score µs | overhead |")
print("|---|---|---|---|")
for threads, label in (("1", "1"), ("0", "as many as pay")):
    cpp, python = medians[f"ScoreCpp/{threads}/real_time"], medians[f"ScorePython/{threads}/real_time"]
    print(f"| {label} | {cpp:.1f} | {python:.1f} | {100 * (python - cpp) / cpp:+.2f} % |")
PY
