#!/usr/bin/env bash
# nuvek-explain on a profile of 10,000,000 samples, on one core: the time to
# write the page (benchmark, analysis done beforehand), the page's size, and
# the whole program's wall time and peak memory for the same length.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DNUVEK_BUILD_BENCH=ON -DNUVEK_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench >/dev/null
taskset -c 0 ./build-bench/bench/nuvek_explain_bench
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work/long.prof" <<'PY'
import math, random, sys
random.seed(42)
with open(sys.argv[1], "w") as out:
    n = 10_000_000
    for i in range(n):
        x = i * 0.1
        y = 0.5 * math.sin(x / 9.7) + 0.1 * math.sin(x / 1.3) + random.gauss(0, 0.01) + (5 if i == n // 3 else 0)
        out.write(f"{x:.1f} {y:.6f}\n")
PY
/usr/bin/time -f "whole program, 10,000,000 samples, one core: %e s, peak memory %M kB" \
    taskset -c 0 ./build-bench/bin/nuvek-explain "$work/long.prof" --html "$work/long.html"
echo "page: $(stat -c %s "$work/long.html") bytes"
