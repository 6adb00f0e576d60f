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
row("Headed CSV, 1,000,000 rows, one thread (line-by-line loop vs slabs)", "ReadHeadedCsvLineByLine",
    "ReadHeadedCsvOneThread", None)
rows.append(("headed CSV of the 10M pairs' numbers vs the bare pairs, all threads", f"{runs['ReadParallel10M']:.1f}",
             "", "", f"{runs['ReadHeadedCsv10M']:.1f}",
             f"{runs['ReadHeadedCsv10M'] / runs['ReadParallel10M']:.2f}x the bare pairs' time", ""))
row("Weighting, 2^20 points (1 thread vs all)", "WeightingOneThread", "WeightingOneThread", "WeightingAllThreads")
row("transform forward + inverse at 2^20, one thread, vs today's loop", "TransformReference",
    "TransformOneThread", "TransformAllThreads")
rows.append(("transform at 2^20, all threads vs one", "", f"{runs['TransformOneThread']:.1f}", "",
             f"{runs['TransformAllThreads']:.1f}",
             f"{runs['TransformOneThread'] / runs['TransformAllThreads']:.1f}x (vs 1 thread)",
             f"{runs['TransformOneThread'] / runs['TransformAllThreads'] / cores:.2f}"))
row("Load + computeScore, 200,000 samples, dx 0.01", "AnalysisReference", "AnalysisFastOneThread",
    "AnalysisFastAllThreads")
row("Ranking, 10,000,000 magnitudes (std::list sort vs radix)", "RankingList", "RankingRadixOneThread",
    "RankingRadixAllThreads")
row("Dump, 1,000,000 samples (stream writer vs exact formatter)", "DumpStreams", "DumpFastOneThread", "DumpFast")
row("Whole analysis incl. reading, 1,000,000 samples, dx 0.1 (1 processor vs all)",
    "WholeOneProcessor/1000000/100", "WholeOneProcessor/1000000/100", "WholeAllThreads/1000000/100")
row("Whole analysis incl. reading, 10,000,000 samples, dx 0.1 (reference vs fast)",
    "WholeReference/10000000/100", "WholeOneProcessor/10000000/100", "WholeAllThreads/10000000/100")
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
target("whole analysis incl. reading, 1M samples dx 0.1, all threads vs 1 processor",
       "WholeOneProcessor/1000000/100", "WholeAllThreads/1000000/100", 8)
target("whole analysis incl. reading, 10M samples dx 0.1, all threads vs the straightforward reference",
       "WholeReference/10000000/100", "WholeAllThreads/10000000/100", 150)
target("ranking of 10M magnitudes vs std::list", "RankingList", "RankingRadixOneThread", 10)
target("dump of 1M samples vs today's writer, one thread", "DumpStreams", "DumpFastOneThread", 5)
print("\n| target case | measured | target |\n|---|---|---|")
for t in targets:
    print("| " + " | ".join(t) + " |")
PY

# Files a second that `nuvek` scores, one process a file, 1,000 files of 4,000
# samples (dx 0.05) run by xargs -P nproc: this tree's binary against the one
# built from NUVEK_BASELINE (default: the commit before this work) in a
# temporary folder. Best of three rounds each, the two binaries alternating.
baseline=${NUVEK_BASELINE:-f253bdc}
work=$(mktemp -d)
trap 'rm -f "$out"; rm -rf "$work"' EXIT
mkdir -p "$work/src" "$work/files"
git archive "$baseline" | tar -x -C "$work/src"
cmake -S "$work/src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNUVEK_BUILD_TESTS=OFF >/dev/null
cmake --build "$work/build" --target nuvek >/dev/null
python3 - "$work/files" <<'PY'
import math, random, sys
for f in range(1000):
    random.seed(f)
    with open(f"{sys.argv[1]}/p{f:04d}.prof", "w") as out:
        for i in range(4000):
            x = i * 0.05
            y = 0.5 * math.sin(x / 9.7 + f) + 0.1 * math.sin(x / 1.3) + random.gauss(0.0, 0.01)
            out.write(f"{x:.6f} {y:.9g}\n")
PY
jobs=$(nproc)
# The baseline's programs are where its build put them: bin/ from this layout on.
old_nuvek="$work/build/bin/nuvek"
[ -x "$old_nuvek" ] || old_nuvek="$work/build/nuvek"
filesPerSecond() {
    local start end
    start=$(date +%s.%N)
    printf '%s\n' "$work"/files/*.prof | xargs -P "$jobs" -n 1 "$1" >/dev/null
    end=$(date +%s.%N)
    python3 -c "print(1000 / ($end - $start))"
}
best_old=0
best_new=0
for _ in 1 2 3; do
    best_old=$(python3 -c "print(max($best_old, $(filesPerSecond "$old_nuvek")))")
    best_new=$(python3 -c "print(max($best_new, $(filesPerSecond build-bench/bin/nuvek)))")
done
python3 - "$best_old" "$best_new" "$baseline" "$jobs" <<'PY'
import sys
old, new, base, jobs = float(sys.argv[1]), float(sys.argv[2]), sys.argv[3], sys.argv[4]
print(f"\n| whole process, 1,000 files of 4,000 samples, xargs -P {jobs} | files/s |\n|---|---|")
print(f"| binary of {base} | {old:.0f} |\n| this tree | {new:.0f} |")
print(f"| speed-up (target >= 1.4x) | {new / old:.2f}x ({'met' if new / old >= 1.4 else 'not met'}) |")
PY

# The whole process on all processors and on one, with and without the dump,
# and the threads a run starts: this tree and the baseline, side by side.
echo
python3 bench/whole.py build-bench/bin/nuvek "$old_nuvek"

# Peak resident memory of one run against 64 bytes a sample plus 32 MiB.
if [ -x /usr/bin/time ]; then
    echo
    echo "| samples | peak resident MiB | limit MiB | within |"
    echo "|---|---|---|---|"
    tmp=$(python3 -c "import tempfile; print(tempfile.gettempdir())")
    for n in 1000000 10000000; do
        kib=$(/usr/bin/time -v build-bench/bin/nuvek "$tmp/nuvek-bench-surface-$n-0.100000.prof" 2>&1 >/dev/null |
            sed -n 's/.*Maximum resident set size (kbytes): //p')
        python3 -c "n, kib = $n, $kib; limit = (64 * n + 32 * 2**20) / 2**20
print(f'| {n:,} | {kib / 1024:.0f} | {limit:.0f} | {\"yes\" if kib / 1024 <= limit else \"no\"} |')"
    done
else
    echo "(peak memory not measured: /usr/bin/time is missing; Debian package: time)"
fi
