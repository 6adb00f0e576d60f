#!/usr/bin/env bash
# nuvek-batch against nuvek, measured side by side in one run on generated
# profiles:
#   1. 1,000 files of 4,000 samples at x spacing 0.05: files per second of
#      nuvek-batch and of `xargs -0 -P $(nproc) -n 1 nuvek` on the same files;
#   2. one file of 1,000,000 samples: nuvek-batch's time and nuvek's, taken in turns;
#   3. peak memory (maximum resident set) of nuvek-batch on 100 and on 10,000 files.
# Usage: bench/batch.sh [build folder, default build/release]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
if [ $# -eq 0 ]; then
  cmake --preset release >/dev/null && cmake --build --preset release >/dev/null
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$build" "$work" <<'PY'
import math, os, random, resource, subprocess, sys, time

build, work = sys.argv[1], sys.argv[2]
nuvek, batch = f"{build}/bin/nuvek", f"{build}/bin/nuvek-batch"
processors = len(os.sched_getaffinity(0))

def write_profile(path, samples, seed):
    rnd = random.Random(seed)
    phase = rnd.uniform(0, 6.3)
    with open(path, "w") as out:
        out.writelines(f"{i * 0.05:.4f} {0.3 * math.sin(i * 0.013 + phase) + rnd.gauss(0, 0.05):.6f}\n"
                       for i in range(samples))

def run(command, **kw):
    start = time.perf_counter()
    subprocess.run(command, check=False, stdout=subprocess.DEVNULL, **kw)
    return time.perf_counter() - start

def peak_rss_mb(command):
    # ru_maxrss of the children is the largest of them, so each measurement gets a fresh child of its own.
    code = ("import resource, subprocess, sys; subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL); "
            "print(resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)")
    return int(subprocess.check_output([sys.executable, "-c", code] + command)) / 1024

many = os.path.join(work, "many")
os.mkdir(many)
for k in range(1000):
    write_profile(os.path.join(many, f"p{k:04d}.prof"), 4000, k)

# 1. Short files: the pool against one process per file.
xargs = f"find {many} -name '*.prof' -print0 | xargs -0 -P {processors} -n 1 {nuvek}"
run(xargs, shell=True)  # warm the page cache
t_xargs, t_batch = [], []
for _ in range(3):
    t_xargs.append(run(xargs, shell=True))
    t_batch.append(run([batch, "--quiet", many]))
t_xargs, t_batch = min(t_xargs), min(t_batch)
print(f"1,000 files of 4,000 samples, {processors} processors:")
print(f"  xargs -0 -P {processors} -n 1 nuvek: {1000 / t_xargs:8.0f} files/s ({t_xargs:.3f} s)")
print(f"  nuvek-batch:                 {1000 / t_batch:8.0f} files/s ({t_batch:.3f} s)")
print(f"  ratio: {t_xargs / t_batch:.1f}x (target: at least 3x)")

# 2. One long file: the analysis's own threads.
long_file = os.path.join(work, "long.prof")
write_profile(long_file, 1_000_000, 1)
run([nuvek, long_file])
# Taken in turns, so that a busy neighbour slows both alike.
t_nuvek, t_one = [], []
for _ in range(9):
    t_nuvek.append(run([nuvek, long_file]))
    t_one.append(run([batch, "--quiet", long_file]))
t_nuvek.sort()
t_one.sort()
print("one file of 1,000,000 samples (best and median of 9, taken in turns):")
print(f"  nuvek:       {t_nuvek[0] * 1000:7.1f} ms  {t_nuvek[4] * 1000:7.1f} ms")
print(f"  nuvek-batch: {t_one[0] * 1000:7.1f} ms  {t_one[4] * 1000:7.1f} ms")
print(f"  nuvek-batch / nuvek: {t_one[0] / t_nuvek[0]:.3f} best, {t_one[4] / t_nuvek[4]:.3f} median (target: at most 1.10)")

# 3. Memory: 100 files against 10,000 (links to the 1,000 above, cycled).
for count in (100, 10_000):
    folder = os.path.join(work, f"links{count}")
    os.mkdir(folder)
    for k in range(count):
        os.link(os.path.join(many, f"p{k % 1000:04d}.prof"), os.path.join(folder, f"f{k:05d}.prof"))
rss = {count: peak_rss_mb([batch, "--quiet", os.path.join(work, f"links{count}")]) for count in (100, 10_000)}
print("peak memory of nuvek-batch (maximum resident set):")
print(f"  100 files:    {rss[100]:6.1f} MB")
print(f"  10,000 files: {rss[10_000]:6.1f} MB")
print(f"  ratio: {rss[10_000] / rss[100]:.3f} (target: at most 1; the list of paths itself takes about 100 bytes a file)")
PY
