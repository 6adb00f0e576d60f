#!/usr/bin/env bash
# Scores a few hundred generated profiles serially and with xargs -P, and
# checks that every result line is the same both ways.
# Usage: tests/soak.sh [path/to/nuvek] [number of profiles]
set -euo pipefail
tool=$(realpath "${1:-build/release/bin/nuvek}")
count=${2:-300}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

for i in $(seq 1 "$count"); do
  awk -v n=$((400 + i * 37 % 5000)) -v dx="0.0$((1 + i % 9))" -v seed="$i" 'BEGIN {
    srand(seed)
    for (k = 0; k < n; k++) { x = k * dx; printf "%.6f %.9g\n", x, 0.4 * sin(x / (3 + seed % 11)) + 0.05 * (rand() - 0.5) }
  }' >"p$i.prof"
done
ls p*.prof | sort >list.txt

while read -r f; do "$tool" "$f"; done <list.txt >serial.txt
xargs -P "$(nproc)" -n 1 "$tool" <list.txt >parallel.txt
sort serial.txt >serial.sorted
sort parallel.txt >parallel.sorted
if ! cmp -s serial.sorted parallel.sorted; then
  diff serial.sorted parallel.sorted | head -20
  echo "soak: parallel results differ from serial ones"
  exit 1
fi
echo "soak: $(wc -l <serial.txt) result lines identical serially and in parallel"
