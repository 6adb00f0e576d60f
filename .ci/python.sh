#!/usr/bin/env bash
# The Python module: its tests with the system interpreter against the release
# build and the sanitizer build that .ci/run has made, then against the package
# as `cmake --install` lays it out, and the example script.
set -euo pipefail
cd "$(dirname "$0")/.."
python=/usr/bin/python3
echo "== Python module: release, sanitizer and installed builds"

# pytest exits with 5 when it collected no test: that fails here like any other
# non-zero status. NUVEK_NO_SKIPS turns a skipped test into a failure.
run_tests() {
  local label=$1 package=$2 build=$3
  shift 3
  echo "-- pytest: $label"
  env PYTHONPATH="$package" NUVEK_BUILD_DIR="$build" NUVEK_NO_SKIPS=1 PYTHONDONTWRITEBYTECODE=1 "$@" \
    "$python" -m pytest -q --capture=sys -p no:cacheprovider tests/python ||
    { echo "pytest failed on $label (status $?)"; exit 1; }
}

for build in build/release build/sanitize; do
  ls "$build"/python/nuvek/_nuvek.*.so >/dev/null || { echo "$build has no Python module"; exit 1; }
done

run_tests "release build" build/release/python build/release

# The interpreter is not built with the sanitizers, so their runtime is loaded
# first; libstdc++ with it, or the runtime cannot catch the C++ exceptions the
# module throws. CPython leaves memory to the end of the process on purpose, so
# the leak check is off here; ctest --preset sanitize checks the library for leaks.
run_tests "sanitizer build" build/sanitize/python build/sanitize \
  LD_PRELOAD="$(g++ -print-file-name=libasan.so) $(g++ -print-file-name=libstdc++.so)" \
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install build/release --prefix "$prefix" --component python >/dev/null
installed=$(ls -d "$prefix"/lib/python3*/*-packages)
suffix=$("$python" -c 'import sysconfig; print(sysconfig.get_config_var("EXT_SUFFIX"))')
[ "$(cd "$installed" && find . -type f | sort | tr '\n' ' ')" = \
  "./nuvek/__init__.py ./nuvek/__init__.pyi ./nuvek/_errors.py ./nuvek/_nuvek$suffix ./nuvek/_plot.py ./nuvek/_record.py ./nuvek/py.typed " ] ||
  { echo "unexpected installed files:"; find "$installed"; exit 1; }
run_tests "installed package" "$installed" build/release

echo "-- example script"
MPLBACKEND=Agg PYTHONPATH="$installed" "$python" examples/python/score_folder.py tests/fixtures/golden \
  --plot "$prefix/worst.png" >"$prefix/scores.tsv"
[ "$(wc -l <"$prefix/scores.tsv")" = 20 ] && [ -s "$prefix/worst.png" ] ||
  { echo "example script: $(wc -l <"$prefix/scores.tsv") lines"; exit 1; }
