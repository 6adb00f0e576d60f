#!/usr/bin/env bash
# Builds in release mode, runs the benchmarks once and prints one table of
# times and speed-ups; every ratio compares figures from this same run.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DNUVEK_BUILD_BENCH=ON -DNUVEK_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench >/dev/null
out=$(mktemp)
trap 'rm -f "$out"' EXIT
./build-bench/bench/nuvek_bench --benchmark_out="$out" --benchmark_out_format=json >/dev/null
python3 - "$out" <<'PY'
import json, os, sys
runs = {b["name"].split("/iterations")[0].replace("/real_time", ""): b["real_time"]
        for b in json.load(open(sys.argv[1]))["benchmarks"] if not b.get("error_occurred")}
cores = os.cpu_count()
rows = []
def row(case, ref, one, many):
    r, o, m = runs[ref], runs[one], runs.get(many)
    rows.append((case, f"{r:.1f}", f"{o:.1f}", f"{r / o:.1f}x",
                 f"{m:.1f}" if m else "", f"{r / m:.1f}x" if m else "",
                 f"{o / m / cores:.2f}" if m else ""))
for args, label in [("200000/10/500", "Gaussian 200,000 samples, dx 0.01, width 50"),
                    ("1000000/100/500", "Gaussian 1,000,000 samples, dx 0.1, width 50"),
                    ("100000/10/50", "Gaussian 100,000 samples, dx 0.01, width 5"),
                    ("4000/50/500", "Gaussian 4,000 samples, dx 0.05, width 50")]:
    row(label, f"GaussianReference/{args}", f"GaussianFastOneThread/{args}", f"GaussianFastAllThreads/{args}")
for lanes, name in [("AVX2", "GaussianAvx2OneThread"), ("portable", "GaussianPortableOneThread")]:
    for args, label in [("200000/10/500", "200,000 samples, dx 0.01, width 50"),
                        ("1000000/100/500", "1,000,000 samples, dx 0.1, width 50")]:
        if f"{name}/{args}" in runs:
            row(f"Gaussian {lanes} only, {label}", f"GaussianReference/{args}", f"{name}/{args}", None)
for args, label in [("200000/10/500", "200,000 samples, dx 0.01, width 50"),
                    ("4000/50/500", "4,000 samples, dx 0.05, width 50")]:
    row(f"Gaussian direct form only, {label}", f"GaussianReference/{args}", f"GaussianDirectOneThread/{args}", None)
row("Reader, 1,000,000 pairs (fscanf vs blocks)", "ReadFscanf", "ReadFast", None)
row("reader, 10M pairs, all threads vs the sequential reader", "ReadSequential10M", "ReadSequential10M",
    "ReadParallel10M")
row("Weighting, 2^20 points (1 thread vs all)", "WeightingOneThread", "WeightingOneThread", "WeightingAllThreads")
row("transform forward + inverse at 2^20, one thread, vs today's loop", "TransformReference",
    "TransformOneThread", "TransformAllThreads")
rows.append(("transform at 2^20, all threads vs one", "", f"{runs['TransformOneThread']:.1f}", "",
             f"{runs['TransformAllThreads']:.1f}",
             f"{runs['TransformOneThread'] / runs['TransformAllThreads']:.1f}x (vs 1 thread)",
             f"{runs['TransformOneThread'] / runs['TransformAllThreads'] / cores:.2f}"))
row("Load + computeScore, 200,000 samples, dx 0.01", "AnalysisReference", "AnalysisFastOneThread",
    "AnalysisFastAllThreads")
head = ("case", "reference ms", "fast 1 thread ms", "speed-up", f"fast {cores} threads ms", "speed-up",
        "threads' share")
print("| " + " | ".join(head) + " |")
print("|" + "---|" * len(head))
for r in rows:
    print("| " + " | ".join(r) + " |")
print(f"\n{cores} hardware threads; 'threads' share' is the all-threads speed over the one-thread speed, "
      "divided by the number of threads.")
targets = []
def target(case, ref, fast, want):
    if ref in runs and fast in runs:
        targets.append((case, f"{runs[ref] / runs[fast]:.1f}x", f">= {want}x"))
target("Gaussian, 4,000 samples dx 0.05 width 50, one thread, vs reference", "GaussianReference/4000/50/500",
       "GaussianFastOneThread/4000/50/500", 9)
target("Gaussian, 200k dx 0.01 width 50, one thread, vs reference (AVX2)", "GaussianReference/200000/10/500",
       "GaussianAvx2OneThread/200000/10/500", 13)
print("\n| target case | measured | target |\n|---|---|---|")
for t in targets:
    print("| " + " | ".join(t) + " |")
PY
