#!/usr/bin/env bash
# The Windows programs under wine64 against the Linux ones, byte for byte:
# result lines, messages, statuses, the dump, a narrowed UTF-16 argument and
# a non-ASCII file name. Usage: endtoend.sh LINUX_BIN WINDOWS_BIN
set -euo pipefail
linux=$1
windows=$2
wine=/usr/lib/wine/wine64
export WINEDEBUG=-all
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
same() {  # name, then the two outputs
  if [ "$2" != "$3" ]; then
    echo "differs: $1"; diff <(printf '%s' "$2") <(printf '%s' "$3") | head -5; failures=$((failures + 1))
  fi
}
run() {  # out, err and status of one run, in one text
  local out status=0
  out=$("$@" 2>"$work/err") || status=$?
  printf '%s\n--\n%s\n--\n%s' "$out" "$(cat "$work/err")" "$status"
}
dump=/Users/jorby/tmp/nuvek.prof
mkdir -p "$(dirname "$dump")"
for profile in tests/fixtures/golden/*.prof tests/fixtures/*.prof; do
  for extra in "" --threshold; do
    want=$(run "$linux/nuvek" "$profile" $extra); cp "$dump" "$work/dump.linux" 2>/dev/null || true
    got=$(run "$wine" "$windows/nuvek.exe" "$profile" $extra)
    same "nuvek $profile $extra" "$want" "$got"
    cmp -s "$dump" "$work/dump.linux" || { echo "dump differs: $profile"; failures=$((failures + 1)); }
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
same "x3p not built" "$(run "$linux/nuvek-batch" --format tsv tests/fixtures/golden/surf_dx0.005_4.prof | tail -1)" \
  "$(run "$wine" "$windows/nuvek-batch.exe" --format tsv tests/fixtures/golden/surf_dx0.005_4.prof | tail -1)"
echo "end to end: $failures failed"
[ "$failures" = 0 ]
