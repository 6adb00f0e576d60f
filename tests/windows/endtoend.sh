#!/usr/bin/env bash
# The Windows programs under wine64 against the Linux ones, byte for byte:
# result lines, messages, statuses, the dump and its replacement, a narrowed
# UTF-16 argument, a non-ASCII file name, what the build leaves out, and a
# profile of 10M samples. Usage: endtoend.sh LINUX_BIN WINDOWS_BIN
set -euo pipefail
linux=$1
windows=$2
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
export WINEDEBUG=-all
dump=/Users/jorby/tmp/nuvek.prof
# Every nuvek on the machine writes the same dump: where the system allows,
# this script sees a folder of its own there (a mount namespace), so that no
# other run's dump comes between the two compared. Wine's server does the
# renames, so it must start inside too.
if [ -z "${NUVEK_PRIVATE_DUMP:-}" ] && unshare --mount --propagation private true 2>/dev/null; then
  "$wineserver" -k 2>/dev/null || true
  "$wineserver" -w 2>/dev/null || true
  mkdir -p "$(dirname "$dump")"
  exec env NUVEK_PRIVATE_DUMP=1 unshare --mount --propagation private \
    sh -c 'mount -t tmpfs tmpfs "$1" && shift && exec "$@"' sh "$(dirname "$dump")" "$0" "$@"
fi
# One server for every run: one that ends between two runs fails the next one's start.
"$wineserver" -p
work=$(mktemp -d)
trap '"$wineserver" -k 2>/dev/null || true; rm -rf "$work"' EXIT
failures=0
compared=0
same() {  # name, then the two outputs
  compared=$((compared + 1))
  if [ "$2" != "$3" ]; then
    echo "differs: $1"; diff <(printf '%s' "$2") <(printf '%s' "$3") | head -5 || true
    failures=$((failures + 1))
  fi
}
run() {  # out, err and status of one run, in one text
  local out status=0
  out=$("$@" 2>"$work/err") || status=$?
  printf '%s\n--\n%s\n--\n%s' "$out" "$(cat "$work/err")" "$status"
}
mkdir -p "$(dirname "$dump")"
# A dump longer than any other stands in the way of each Windows run, which
# must replace it whole (or leave it, where Linux writes none).
awk 'BEGIN { for (i = 0; i < 100000; i++) print i, i }' >"$work/long.prof"
"$linux/nuvek" "$work/long.prof" >/dev/null
mv "$dump" "$work/dump.long"
for profile in tests/fixtures/golden/*.prof tests/fixtures/*.prof; do
  for extra in "" --threshold; do
    rm -f "$dump" "$work/dump.linux"
    want=$(run "$linux/nuvek" "$profile" $extra)
    if [ -e "$dump" ]; then mv "$dump" "$work/dump.linux"; else cp "$work/dump.long" "$work/dump.linux"; fi
    cp "$work/dump.long" "$dump"
    got=$(run "$wine" "$windows/nuvek.exe" "$profile" $extra)
    same "nuvek $profile $extra" "$want" "$got"
    compared=$((compared + 1))
    cmp -s "$dump" "$work/dump.linux" || { echo "dump differs: $profile $extra"; failures=$((failures + 1)); }
  done
done
same "usage" "$(run "$linux/nuvek")" "$(run "$wine" "$windows/nuvek.exe")"
same "missing file" "$(run "$linux/nuvek" no-such.prof)" "$(run "$wine" "$windows/nuvek.exe" no-such.prof)"
# Ł (U+0141) is narrowed to its low byte, A.
cp tests/fixtures/small_surface.prof "$work/Ax.prof"
(cd "$work" && run "$wine" "$OLDPWD/$windows/nuvek.exe" "Łx.prof") >"$work/narrowed"
grep -q '^Ax.prof	' "$work/narrowed" || { echo "Łx was not narrowed to Ax: $(cat "$work/narrowed")"; failures=$((failures + 1)); }
# A non-ASCII name through the companion programs.
mkdir -p "$work/mésure"
cp tests/fixtures/golden/surf_dx0.005_4.prof "$work/mésure/profil №1.prof"
cp tests/fixtures/small_surface.prof "$work/mésure/b.prof"
for format in tsv csv jsonl; do
  same "batch $format" "$(cd "$work" && run "$OLDPWD/$linux/nuvek-batch" --format "$format" mésure)" \
    "$(cd "$work" && run "$wine" "$OLDPWD/$windows/nuvek-batch.exe" --format "$format" mésure)"
done
same "batch file list" "$(run "$linux/nuvek-batch" tests/fixtures/golden/surf_dx0.005_4.prof no-such.prof)" \
  "$(run "$wine" "$windows/nuvek-batch.exe" tests/fixtures/golden/surf_dx0.005_4.prof no-such.prof)"
for format in summary json csv; do
  same "explain $format" "$(run "$linux/nuvek-explain" --format "$format" "$work/mésure/profil №1.prof" | sed "s|$work||g")" \
    "$(run "$wine" "$windows/nuvek-explain.exe" --format "$format" "$work/mésure/profil №1.prof" | sed "s|$work||g")"
done
# What the Windows build leaves out says so, as a Linux build without its libraries does.
python3 -c 'import sys; sys.path.insert(0, "tests/python"); from x3p_writer import write_x3p
write_x3p(sys.argv[1], [0.5e-6, 1.5e-6, -2.0e-6, 0.25e-6], step=1e-5)' "$work/profile.x3p"
not_built() {  # name, expected part of the message, then the command
  local name=$1 wanted=$2 got
  shift 2
  got=$(run "$@")
  compared=$((compared + 1))
  grep -q -F -e "$wanted" <<<"$got" || { echo "differs: $name: $got"; failures=$((failures + 1)); }
}
not_built "x3p not built" "X3P files are not read by this build of nuvek (it was built without libzip" \
  "$wine" "$windows/nuvek-batch.exe" --format tsv "$work/profile.x3p"
not_built "record not built" "--db: this nuvek-batch was built without the record" \
  "$wine" "$windows/nuvek-batch.exe" --db "$work/record.sqlite" tests/fixtures/small_surface.prof
# A profile of 10M samples: the same result line and dump; both times.
awk 'BEGIN { for (i = 0; i < 10000000; i++) { x = i * 0.1; printf "%.6f %.9g\n", x, 0.3 * sin(x / 7) + 0.02 * sin(x * 3.1) } }' \
  >"$work/ten_million.prof"
rm -f "$dump"
linux_started=$EPOCHREALTIME
want=$(run "$linux/nuvek" "$work/ten_million.prof")
linux_ended=$EPOCHREALTIME
mv "$dump" "$work/dump.linux"
got=$(run "$wine" "$windows/nuvek.exe" "$work/ten_million.prof")
wine_ended=$EPOCHREALTIME
same "10M samples" "$want" "$got"
compared=$((compared + 1))
cmp -s "$dump" "$work/dump.linux" || { echo "dump differs: 10M samples"; failures=$((failures + 1)); }
awk -v a="$linux_started" -v b="$linux_ended" -v c="$wine_ended" \
  'BEGIN { printf "10M samples: Linux %.2f s, Wine %.2f s\n", b - a, c - b }'
rm -f "$work/ten_million.prof"
echo "end to end: $compared compared, $failures failed"
[ "$failures" = 0 ]
