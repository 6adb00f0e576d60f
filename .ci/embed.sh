#!/usr/bin/env bash
# nuvek inside another project (add_subdirectory): the parent's build type,
# package name and install rules are untouched, and nuvek::nuvek scores the
# golden profiles with the library's bits.
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake -S tests/embedding -B "$work/build" -G Ninja -DNUVEK_SOURCE_DIR="$PWD" >"$work/configure.log" ||
  { cat "$work/configure.log"; exit 1; }
seen=$(cat "$work/build/seen-by-parent.txt")
[ "$seen" = $'build type: []\npackage: [station-tools]' ] || { echo "the parent's settings changed: $seen"; exit 1; }
grep -q '^CMAKE_BUILD_TYPE:STRING=$' "$work/build/CMakeCache.txt" ||
  { echo "nuvek set the parent's build type: $(grep '^CMAKE_BUILD_TYPE' "$work/build/CMakeCache.txt")"; exit 1; }
grep -q 'set(CPACK_PACKAGE_NAME "station-tools")' "$work/build/CPackConfig.cmake" ||
  { echo "the parent's package is not station-tools"; exit 1; }
cmake --build "$work/build" --target station_score >"$work/build.log" || { cat "$work/build.log"; exit 1; }
cmake --install "$work/build" --prefix "$work/prefix" >/dev/null
installed=$(cd "$work/prefix" && find . -type f | sort)
[ "$installed" = "./bin/station_score" ] || { echo "installed more than the parent's own: $installed"; exit 1; }
# Every golden profile, unthresholded, against the table of exact results.
"$work/build/station_score" tests/fixtures/golden/*.prof >"$work/scores.tsv"
python3 - "$work/scores.tsv" tests/fixtures/golden/expected.tsv <<'PY'
import csv, sys
got = {r[0]: (float(r[1]), float(r[2])) for r in csv.reader(open(sys.argv[1]), delimiter="\t")}
want = {r["file"]: (float(r["mean"]), float(r["score"]))
        for r in csv.DictReader(open(sys.argv[2]), delimiter="\t") if r["thresholded"] == "no"}
wrong = [f for f in want if got.get(f) != want[f]]
if wrong or len(got) != len(want):
    sys.exit(f"embedded library differs on {wrong or 'the set of files'}")
print(f"embedded nuvek: {len(got)} golden profiles with the library's bits; the parent's settings untouched")
PY
