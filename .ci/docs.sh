#!/usr/bin/env bash
# Holds the README and the man page to what the tool does: every message they
# list is produced and compared, every status and fixed text is checked, the
# help text and the sample result line are compared byte for byte, what the
# dump holds is checked, and the examples (scoring many files, standard input,
# the consumer build) are run as written.
# Usage: .ci/docs.sh [build folder, default build/release, already built]
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
build=$(realpath "${1:-build/release}")
work=$(mktemp -d)
dumpdir=/Users/jorby/tmp
made_dumpdir=  # the topmost folder of the dump's path that this script made, if any
cleanup() {
  rm -rf "$work"
  [ -z "$made_dumpdir" ] || rm -rf "$made_dumpdir"
}
trap cleanup EXIT

# GNU parallel runs one of the README's examples.
if ! command -v parallel >/dev/null; then
  apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q -o DPkg::Lock::Timeout=600 parallel >/dev/null
fi

# The examples call nuvek from PATH, as after the README's install step.
cmake --install "$build" --prefix "$work/prefix" >/dev/null
export PATH="$work/prefix/bin:$PATH"
cd "$work"

failed=0
fail() {
  echo "FAIL: $*"
  failed=1
}

# Runs a command; leaves its output in out.txt, err.txt and its status in $status.
run() {
  status=0
  "$@" >out.txt 2>err.txt || status=$?
}

unroff() { sed 's/\\-/-/g; s/\\(dq/"/g; s/\\(aq/'"'"'/g; s/\\e/\\/g'; }

# The message templates as each document lists them.
sed -n 's/^- `\(\(Exception\|Warning\)[^`]*\)`.*/\1/p' "$repo/README.md" | sort -u >readme.messages
sed -n 's/^\.B "\(\(Exception\|Warning\).*\)"$/\1/p' "$repo/man/nuvek.1" | unroff | sort -u >man.messages
diff readme.messages man.messages >/dev/null ||
  fail "README and man page list different messages: $(diff readme.messages man.messages | tr '\n' ' ')"

# A template with its placeholders as patterns: PATH and ARG any text, counts
# digits, X and E a number as the tool prints it.
pattern() {
  sed -E 's/[][\.*^$+?(){}|/]/\\&/g' <<<"$1" |
    sed -E 's/\b(PATH|ARG|FORMAT)\b/.*/g; s/\b(N|K|L|P)\b/[0-9]+/g; s/\b(X|E)\b/-?([0-9.]+(e[-+]?[0-9]+)?|inf|nan)/g'
}

# message TEMPLATE STATUS STDERR -- command...: the command prints nothing on
# standard output (a result line for status 0), exactly STDERR on standard
# error, one of whose lines is TEMPLATE filled in.
: >covered.messages
message() {
  local template=$1 want_status=$2 want_err=$3
  shift 4
  run "$@"
  echo "$template" >>covered.messages
  local ok=1
  [ "$status" = "$want_status" ] || ok=0
  [ "$(cat err.txt)" = "$want_err" ] || ok=0
  if [ "$want_status" = 0 ]; then
    grep -qE $'^[^\t]+\t[^\t]+\t[^\t]+$' out.txt || ok=0
  else
    [ ! -s out.txt ] || ok=0
  fi
  grep -qxE "$(pattern "$template")" <<<"$want_err" || ok=0
  [ $ok = 1 ] || fail "$template: status $status, stdout $(head -c 200 out.txt), stderr $(head -c 300 err.txt)"
}

surface() {  # surface N DX: a smooth profile of N pairs spaced by DX
  awk -v n="$1" -v dx="$2" 'BEGIN { for (i = 0; i < n; i++) printf "%.6f %.9g\n", i * dx, 0.3 * sin(i * dx / 7) }'
}
surface 600 0.05 >good.prof
mkdir folder
printf '0 1\n' >single.prof
printf '2.5 1\n2.5 2\n2.5 3\n' >equal.prof
awk 'BEGIN { for (i = 0; i < 30; i++) printf "%.17g %g\n", 5 * i / 29, sin(i) }' >extent5.prof
awk 'BEGIN { for (i = 0; i < 148; i++) printf "%.17g %g\n", (i == 147 ? 5 : 5 * i / 147), sin(i) }' >extent148.prof
sed '3s/ .*/ nan/' good.prof >nan.prof
sed '150s/ .*/ 3.4e38/' good.prof >huge.prof
{ head -n 300 good.prof; echo "end of data"; } >cut.prof
awk 'NR == 300 { held = $0; next } { print } NR == 301 { print held }' good.prof >swapped.prof
surface 1000000 0.01 >million.prof

message "Exception: Could not open profile file: PATH" 255 \
  "Exception: Could not open profile file: no/such.prof" -- nuvek no/such.prof
message "Exception: Could not read profile file: PATH" 255 \
  "Exception: Could not read profile file: folder" -- nuvek folder
message "Exception: Profile needs at least 2 samples, found N" 255 \
  "Exception: Profile needs at least 2 samples, found 1" -- nuvek single.prof
message "Exception: Profile x spacing must be a positive number, found X" 255 \
  "Exception: Profile x spacing must be a positive number, found 0" -- nuvek equal.prof
message "Exception: Profile is too short: its x extent E is not larger than the edge margin 5" 255 \
  "Exception: Profile is too short: its x extent 5 is not larger than the edge margin 5" -- nuvek extent5.prof
message "Exception: Profile is too short: its x extent E is not larger than the edge margin 5" 255 \
  "Exception: Profile is too short: its x extent 5.000000000000001 is not larger than the edge margin 5" -- \
  nuvek extent148.prof
message "Exception: Profile height at pair K is not a finite number" 255 \
  "Exception: Profile height at pair 3 is not a finite number" -- nuvek nan.prof
message "Exception: Profile heights are too large to analyse" 255 \
  "Exception: Profile heights are too large to analyse" -- nuvek huge.prof
message "Exception: Could not write the result line" 255 \
  "Exception: Could not write the result line" -- sh -c 'nuvek good.prof >/dev/full'
message "Exception." 255 "Exception." -- sh -c 'ulimit -v 60000 && exec nuvek million.prof'
message 'Warning: ignored the second argument "ARG": only --threshold is understood' 0 \
  'Warning: ignored the second argument "-t": only --threshold is understood' -- nuvek good.prof -t
message "Warning: profile reading stopped at line L: kept P pairs, ignored the rest of the file" 0 \
  "Warning: profile reading stopped at line 301: kept 300 pairs, ignored the rest of the file" -- nuvek cut.prof
message "Warning: profile x values are not evenly spaced: pair K has x = X, expected E" 0 \
  "Warning: profile x values are not evenly spaced: pair 300 has x = 15, expected 14.95" -- nuvek swapped.prof
message "Warning: profile x values are not evenly spaced: pair K has x = X, expected E" 255 \
  "Warning: profile x values are not evenly spaced: pair 2 has x = 2, expected 0.5
Exception: Profile is too short: its x extent 1 is not larger than the edge margin 5" -- \
  sh -c 'printf "0 1\n2 1\n1 1\n" | nuvek -'
awk 'BEGIN { print "x,height"; for (i = 0; i < 600; i++) printf "%.6f,%.9g\n", i * 0.05, 0.3 * sin(i * 0.05 / 7) }' >header.csv
message "Warning: PATH is read as FORMAT by nuvek-batch and nuvek-explain; nuvek reads only x y pairs" 255 \
  "Warning: profile reading stopped at line 1: kept 0 pairs, ignored the rest of the file
Warning: header.csv is read as text by nuvek-batch and nuvek-explain; nuvek reads only x y pairs
Exception: Profile needs at least 2 samples, found 0" -- nuvek header.csv
# 766,958,446 samples or more (several GB of memory): too large to run here; the
# unit tests of the padded length check where it reaches 2^31.
echo "Exception: Profile is too long: N samples" >>covered.messages

sort -u covered.messages >covered.sorted
missing=$(comm -23 readme.messages covered.sorted)
[ -z "$missing" ] || fail "documented but not checked: $missing"
unknown=$(comm -13 readme.messages covered.sorted)
[ -z "$unknown" ] || fail "checked but not documented: $unknown"

# Statuses and fixed texts of the README's table and the man page.
usage=$(sed -n 's/.*`\(Usage: [^`]*\)`.*/\1/p' "$repo/README.md" | head -n 1)
grep -qF ".B \"$(sed 's/-/\\-/g' <<<"$usage")\"" "$repo/man/nuvek.1" || fail "man page lacks the usage line $usage"
for args in "" "a b c"; do
  # shellcheck disable=SC2086
  run nuvek $args
  [ "$status" = 255 ] && [ "$(cat out.txt)" = "$usage" ] && [ ! -s err.txt ] ||
    fail "usage with '$args': status $status, $(cat out.txt err.txt)"
done
version=$(sed -n 's/.*`\(NUVEK version [^`]*\)`.*/\1/p' "$repo/README.md" | head -n 1)
run nuvek --version
[ "$status" = 0 ] && [ "$(cat out.txt)" = "$version" ] || fail "version: status $status, $(cat out.txt)"
# The help text is the text block right after the README's sentence on --help.
awk '/^`nuvek --help`/ { found = 1 } found && /^```text$/ { inside = 1; next } inside && /^```$/ { exit }
  inside { print }' "$repo/README.md" >help.readme
for option in --help -h; do
  run nuvek "$option"
  [ "$status" = 0 ] && [ ! -s err.txt ] && cmp -s out.txt help.readme || fail "$option differs from the README"
done
[ "$(head -n 1 help.readme)" = "$usage" ] || fail "the help text does not start with the usage line"
# nuvek-explain and nuvek-batch, whose command lines follow one set of
# conventions: the options their help lists are those of the README's synopsis
# and of the man page's synopsis and options, the version line is that of the
# man page, and a usage error gets the two lines that both documents give.
long_options() { grep -oE -- '--[a-z][a-z-]*' | sort -u; }
for program in nuvek-explain nuvek-batch; do
  case $program in
    nuvek-explain) section='## Why a score is high' valued=--html ;;
    nuvek-batch) section='## `nuvek-batch`' valued=--output ;;
  esac
  page=$repo/man/$program.1
  run "$program" --help
  [ "$status" = 0 ] && [ ! -s err.txt ] && grep -q "^Usage: $program \[OPTIONS\]" out.txt ||
    fail "$program --help: status $status, $(head -c 300 err.txt)"
  grep -E '^  (-h,)?--' out.txt | sed -E 's/^  (-h,)?//; s/ .*//' | sort -u >help.options
  awk -v section="$section" 'index($0, section) == 1 { found = 1 } found && /^```text$/ { inside = 1; next }
    inside && /^```$/ { exit } inside' "$repo/README.md" | long_options >readme.options
  sed -n '/^\.SH SYNOPSIS/,/^\.SH DESCRIPTION/p' "$page" | unroff | long_options >synopsis.options
  awk '/^\.SH / { on = $0 == ".SH OPTIONS" } on && previous == ".TP" { print } { previous = $0 }' "$page" |
    unroff | long_options >man.options
  for document in readme synopsis man; do
    cmp -s help.options "$document.options" ||
      fail "$program: --help and the $document list other options: $(diff help.options "$document.options" | tr '\n' ' ')"
  done
  run "$program" --version
  [ "$status" = 0 ] && [ "$(cat out.txt)" = "$program version $(sed -n 's/^\.TH .*"nuvek \([^"]*\)".*/\1/p' "$page")" ] ||
    fail "$program --version: status $status, $(cat out.txt)"
  while read -r documented; do
    [ "$documented" = "$(cat out.txt)" ] || fail "the README gives $program's version line as $documented"
  done < <(sed -n "s/.*\`\($program version [^\`]*\)\`.*/\1/p" "$repo/README.md")
  run "$program" part42.prof "$valued"
  printf '%s: %s: 1 required FILE missing\nTry %s for more information.\n' "$program" "$valued" "'$program --help'" >usage.expected
  [ "$status" = 2 ] && [ ! -s out.txt ] && cmp -s err.txt usage.expected ||
    fail "$program's usage error: status $status, $(cat err.txt)"
  while read -r line; do
    grep -qF "$line" "$repo/README.md" || fail "the README lacks $program's usage error line $line"
    grep -qF "$line" <<<"$(unroff <"$page")" || fail "man/$program.1 lacks the usage error line $line"
  done <usage.expected
done
# The README's examples of a front end's usage error, run as written.
awk '/^```text$/ { inside = 1; next } /^```$/ { inside = 0; shown = 0 } inside && /^\$ nuvek-(explain|batch) / { shown = 1 }
  shown' "$repo/README.md" >usage.examples
while IFS= read -r line; do
  case $line in
    '$ '*) [ -z "${example:-}" ] || fail "$example: no usage error follows in the README"
      example=${line#\$ } want= ;;
    *) want+=$line$'\n'
      if [[ $line == Try* ]]; then
        run bash -c "$example"
        [ "$status" = 2 ] && [ "$(cat err.txt)"$'\n' = "$want" ] || fail "$example: status $status, $(cat err.txt)"
        example=
      fi ;;
  esac
done <usage.examples
[ -s usage.examples ] || fail "the README shows no usage error of a front end"

# The README's sample result line, from its own set-up command.
(cd "$repo" && bash -c "$(sed -n 's/^    \$ //p' README.md | sed -n 1p)") >setup.out 2>/dev/null
grep -qxF "$(tail -n 1 setup.out)" "$repo/README.md" || fail "README lacks the result line $(tail -n 1 setup.out)"
run nuvek "$repo/examples/surface.prof" --threshold
[ "$status" = 0 ] && grep -qE $'\tthresholded$' out.txt || fail "--threshold: $(cat out.txt)"

# Standard input, as the documents show it: nuvek's result line, and
# nuvek-explain's page of the profile it names -.
gzip -c "$repo/examples/surface.prof" >part42.prof.gz
want=$(nuvek "$repo/examples/surface.prof" | cut -f 2- | sed 's/^/-\t/')
examples=0
while IFS= read -r example; do
  [ -n "$example" ] || continue
  examples=$((examples + 1))
  rm -f part42.html
  case $example in
    *nuvek-explain*) bash -c "$example" && grep -qF '<title>nuvek-explain: -</title>' part42.html ||
      fail "$example: no page of standard input" ;;
    *) [ "$(bash -c "$example")" = "$want" ] || fail "$example: $(bash -c "$example")" ;;
  esac
done < <(sed -n 's/.*(`\(gzip [^`]*\)`).*/\1/p' "$repo/README.md"
  sed -n 's/^\.B "\(gzip .*\)"$/\1/p' "$repo/man/nuvek.1" "$repo/man/nuvek-explain.1" | unroff)
[ $examples = 4 ] || fail "expected the gzip examples of the README (2) and the man pages (2), found $examples"

# A folder without a matching file, named as the README and the man page say.
mkdir -p txtdir
printf '0 1\n1 2\n' >txtdir/a.txt
cp txtdir/a.txt txtdir/b.TXT
run nuvek-batch txtdir/
message=$(sed -n 's/.*(`\(nuvek-batch: no file in txtdir[^`]*\)`).*/\1/p' "$repo/README.md")
[ "$status" = 1 ] && [ -n "$message" ] && [ "$(cat err.txt)" = "$message" ] ||
  fail "nuvek-batch txtdir/: status $status, $(cat err.txt); the README says ${message:-nothing}"
grep -qF "$message" <<<"$(unroff <"$repo/man/nuvek-batch.1")" || fail "man/nuvek-batch.1 lacks $message"

# What the dump holds. Every run of the tool on this machine writes the same
# path, so where it can the check runs in a mount namespace of its own, with a
# private folder mounted on the dump's.
check_dump() {
  local dump=$dumpdir/nuvek.prof
  # Heights in 1/256 steps are exact in single precision, so awk can print them as the dump does.
  awk 'BEGIN { for (i = 0; i < 400; i++)
    printf "%.4f %.8f\n", 3 + i * 0.0625 + (i == 200 ? 0.05 : 0), (i % 37 - 18) / 256 }' >dumped.prof
  awk 'NR == 1 { x0 = $1 } { x[NR] = $1; y[NR] = $2 } END {
    step = (x[NR] - x0) / (NR - 1); for (i = 0; i < NR; i++) printf "%10.8f\t%.8f\n", i * step + x0, y[i + 1] }' \
    dumped.prof >dump.expected
  nuvek dumped.prof >/dev/null 2>&1
  cmp -s "$dump" dump.expected || fail "the dump is not the profile on its grid: $(diff "$dump" dump.expected | head -n 4)"
  [ "$(sed -n 201p dumped.prof | cut -d ' ' -f 1)" = 15.5500 ] && sed -n 201p "$dump" | grep -q '^15.50000000' ||
    fail "the dump should hold the grid's x, not the file's"
  # Long enough to be written while the profile is scored.
  awk 'BEGIN { for (i = 0; i < 70000; i++) printf "%.4f %.8f\n", i * 0.0625, (i % 37 - 18) / 256 }' >long.prof
  awk '{ printf "%10.8f\t%.8f\n", $1, $2 }' long.prof >long.expected
  nuvek long.prof >/dev/null 2>&1
  cmp -s "$dump" long.expected || fail "the dump of a long profile differs: $(diff "$dump" long.expected | head -n 4)"
  rm -f "$dump"
  nuvek - <dumped.prof >/dev/null 2>&1
  cmp -s "$dump" dump.expected || fail "the dump from standard input differs"
  head -n 20 dumped.prof >short.prof
  head -n 20 dump.expected >short.expected
  run nuvek short.prof
  [ "$status" = 255 ] && cmp -s "$dump" short.expected || fail "a refused profile leaves no dump"
  run nuvek no/such.prof
  cmp -s "$dump" short.expected || fail "a file that cannot be opened replaced the dump"
}
for folder in /Users /Users/jorby "$dumpdir"; do
  if [ ! -e "$folder" ]; then
    mkdir -p "$dumpdir" 2>/dev/null && made_dumpdir=$folder
    break
  fi
done
mkdir dumps
if [ -d "$dumpdir" ] && unshare --mount --propagation private true 2>/dev/null; then
  export -f check_dump run fail
  export dumpdir work
  unshare --mount --propagation private bash -c \
    'mount --bind "$work/dumps" "$dumpdir" && failed=0 && check_dump && [ $failed = 0 ]' || failed=1
elif [ -w "$dumpdir" ]; then
  echo "docs: no mount namespace here; the dump is checked where other runs may write it too"
  check_dump
else
  echo "docs: $dumpdir cannot be made here; the dump is not checked"
fi

# Scoring many files: the README's and the man page's examples, on names with
# a space, in a subfolder, and with a refused file among them.
mkdir -p batch/profiles/sub
surface 500 0.05 >"batch/profiles/with space.prof"
surface 700 0.04 >batch/profiles/sub/b.prof
surface 900 0.03 >batch/profiles/c.prof
printf '0 1\n' >"batch/profiles/refused one.prof"
(cd batch && find profiles -name '*.prof' ! -name 'refused*' | sort | while read -r f; do nuvek "$f"; done) >batch.want
batch_example() {  # batch_example NAME SCRIPT
  rm -f batch/scores*.tsv
  (cd batch && bash -c "$2") 2>batch.err || fail "$1 failed: $(cat batch.err)"
  [ "$(sed 's|^\./||' batch/scores.tsv | sort)" = "$(sort batch.want)" ] ||
    fail "$1 scored $(cat batch/scores.tsv)"
  grep -qF "refused one.prof: not scored" batch.err || fail "$1 does not name the refused file: $(cat batch.err)"
}
# The fenced sh blocks of the README's section, one file each; a block's
# paragraphs are examples of their own, the Slurm recipe is one.
awk '/^## Scoring many files at once/ { on = 1; next } /^## / { on = 0 }
  on && /^```sh$/ { n++; inside = 1; next } on && /^```$/ { inside = 0; next }
  on && inside { print > ("block" n ".sh") }' "$repo/README.md"
# A stand-in sbatch that runs every task of the array here, one after the other.
mkdir stand-in
cat >stand-in/sbatch <<'EOF'
#!/usr/bin/env bash
range=${1#--array=}
[ "$2" = --wrap ] || exit 2
for ((task = ${range%-*}; task <= ${range#*-}; task++)); do
  SLURM_ARRAY_TASK_ID=$task SLURM_CPUS_PER_TASK=2 sh -c "$3" || exit 1
done
EOF
chmod +x stand-in/sbatch
count=0
for block in block*.sh; do
  [ -e "$block" ] || continue
  if grep -q sbatch "$block"; then
    PATH="$work/stand-in:$PATH" batch_example "the Slurm recipe" "$(cat "$block")"
    count=$((count + 1))
    continue
  fi
  rm -f paragraph*.sh
  awk 'BEGIN { RS = "" } { print > ("paragraph" NR ".sh") }' "$block"
  for paragraph in paragraph*.sh; do
    batch_example "$(head -n 1 "$paragraph")" "$(cat "$paragraph")"
    count=$((count + 1))
  done
done
man_batch=$(awk '/^\.SH EXAMPLES/ { on = 1 } on && /^\.nf$/ { inside = 1; next } inside && /^\.fi$/ { inside = 0 }
  inside' "$repo/man/nuvek.1" | sed -n 's/^\.B "\(.*\)"$/\1/p' | unroff)
if [ -n "$man_batch" ]; then
  batch_example "the man page's example" "$man_batch"
  count=$((count + 1))
fi

# Input formats: the README's examples run as written on files of each kind,
# and each refusal it lists produced by nuvek-explain.
mkdir -p formats/measurements formats/exports
python3 - "$work/formats" "$repo" <<'PYTHON'
import math, sys
sys.path.insert(0, sys.argv[2] + "/tests/python")
from x3p_writer import write_x3p
out = sys.argv[1]
heights = [2e-7 * math.sin(i / 40) for i in range(4000)]
write_x3p(f"{out}/measurements/a.x3p", heights, step=1e-5)
write_x3p(f"{out}/surface.x3p", heights * 2, feature="SUR", rows=2)
with open(f"{out}/export.csv", "w") as f:
    f.write("index,x (mm),t (s),height (um)\n")
    f.writelines(f"{i},{i * 0.05:.2f},{i},{math.sin(i / 9):.6f}\n" for i in range(600))
for name in ("a", "b"):
    with open(f"{out}/exports/{name}.txt", "w") as f:
        f.write("x;y\n" + "".join(f"{i * 0.05:.2f};{math.cos(i / 7):.5f}\n".replace(".", ",") for i in range(500)))
PYTHON
awk '/^## Input formats/ { on = 1; next } /^## / { on = 0 } on && /^```sh$/ { inside = 1; next }
  on && /^```$/ { inside = 0 } on && inside' "$repo/README.md" >formats.examples
[ -s formats.examples ] || fail "the README's Input formats section shows no example"
while IFS= read -r example; do
  status=0
  (cd formats && bash -c "$example") >formats.out 2>formats.err || status=$?
  [ "$status" = 0 ] || fail "$example: status $status, $(head -c 300 formats.err)"
done <formats.examples
grep -q $'\tscored\t' <(cd formats && nuvek-batch --quiet --units mm --pattern '*.x3p' measurements/) ||
  fail "nuvek-batch scores none of the X3P measurements"
# Each refusal of the section: the template, then the arguments that give it.
printf 'a b c\n1 2 3 x\n' >formats/header_only.txt
for i in $(seq 250); do echo "note $i"; done >>formats/header_only.txt
printf 'a,b,c\n5,2,3\n7,3,4\n' >formats/unclear.csv
printf 'x,y\n0,1\n1,2\n' >formats/plain.csv
refusals=(
  "Profile file PATH has no row of numbers after a header of at most 200 lines|header_only.txt"
  "Profile file PATH has N columns (...) and which are x and y is not clear: choose them with --columns X,Y|unclear.csv"
  "--units U needs a file that declares its units, and PATH declares none for ...|plain.csv --units mm"
  "Profile file PATH is an X3P file, whose lengths are in metres: choose the unit to score in with --units (--units mm, for example)|measurements/a.x3p"
  "Profile file PATH is an X3P surface of N rows: choose one with --row K (0 to N-1)|surface.x3p --units mm"
)
section=$(awk '/^## Input formats/ { on = 1; next } /^## / { on = 0 } on' "$repo/README.md" | tr '\n' ' ' | tr -s ' ')
for refusal in "${refusals[@]}"; do
  template=${refusal%%|*}
  read -r -a arguments <<<"${refusal#*|}"
  grep -qF -- "\`$template\`" <<<"$section" || fail "the README's Input formats section lacks $template"
  (cd formats && nuvek-explain "${arguments[@]}") >formats.out 2>formats.err && fail "$template: not refused"
  got=$(sed -n 's/^Exception: //p' formats.err)
  expression=$(sed -E 's/[][\.*^$+?(){}|/]/\\&/g' <<<"$template" |
    sed -E 's/\\\.\\\.\\\./.*/g; s/N-1/[0-9]+/g; s/\b(PATH|U)\b/.*/g; s/\bN\b/[0-9]+/g')
  grep -qxE -- "$expression" <<<"$got" || fail "$template: nuvek-explain says $got"
done
# The record's examples: the README's sqlite3 session, then the man page's
# sqlite3 and --verify lines, on the record it makes of the folder above.
awk '/^### The record/ { on = 1; next } /^##/ { on = 0 } on && /^```sh$/ { n++; inside = 1; next }
  on && /^```$/ { inside = 0; next } on && inside { print > ("record" n ".sh") }' "$repo/README.md"
record_blocks=0
for block in record*.sh; do
  [ -e "$block" ] || continue
  ! grep -q -E 'psql|sbatch' "$block" || continue  # need a server, a cluster
  record_blocks=$((record_blocks + 1))
  rm -f batch/station.db*
  (cd batch && bash "$work/$block") >record.out 2>record.err
  grep -qE '^1 \| [-0-9T:.]+Z \| completed \| 4 \| 3 \| 1 \| 0$' record.out && grep -q '^profiles/' record.out &&
    [ ! -s record.err ] || fail "the README's record example: $(cat record.out record.err)"
  while read -r line; do
    (cd batch && bash -c "$line") >record.out 2>record.err || fail "$line: $(cat record.err)"
    [ -s record.out ] || fail "$line printed nothing"
  done < <(sed -n '/^\.SH EXAMPLES/,$p' "$repo/man/nuvek-batch.1" | sed -n 's/^\.B "\(\(sqlite3\|nuvek\\-batch \\-\\-db\) .*\)"$/\1/p' | unroff)
  grep -q "verified the record station.db: 3 checked, 0 missing, 0 changed on disk, 0 different" record.err ||
    fail "the man page's --verify example: $(cat record.err)"
done
[ "$record_blocks" = 1 ] || fail "the README's record section has $record_blocks sqlite3 examples, not 1"
# Reading the exact columns back, as the README's Python block does it, on a
# table of the batch's files; pandas' part runs where pandas is installed.
(cd batch && nuvek-batch --quiet --format csv --output scores.csv profiles/) || true
awk '/^The exact columns read back/ { found = 1 } found && /^```python$/ { inside = 1; next }
  inside && /^```$/ { exit } inside' "$repo/README.md" >readback.py
[ -s readback.py ] || fail "the README lacks its Python block for the exact columns"
(cd batch && python3 - "$work/readback.py" "$(command -v nuvek)") <<'PY' || fail "the README's Python block: $?"
import subprocess, sys
source = open(sys.argv[1]).read()
try:
    import pandas  # noqa: F401
except ImportError:
    print("docs: pandas is not installed; its line of the README's Python block is not run")
    source = "\n".join(line for line in source.splitlines() if "pandas" not in line)
scope = {}
exec(source, scope)
for path, score in scope["exact"].items():
    line = subprocess.run([sys.argv[2], path], capture_output=True, text=True).stdout.split("\t")
    assert f"{score:.6g}" == line[2].strip(), (path, score, line)
if "frame" in scope:
    frame = scope["frame"]
    for path, score in scope["exact"].items():
        assert float.hex(float(frame.loc[frame["path"] == path, "score_exact"].iloc[0])) == float.hex(score), path
assert len(scope["exact"]) == 3, scope["exact"]
PY

# The consumer build, as the README gives it, into a home folder of its own.
consumer=$(awk '/^`examples\/consumer\/` is a complete program/ { found = 1 } found && /^```sh$/ { inside = 1; next }
  inside && /^```$/ { exit } inside' "$repo/README.md")
rm -rf "$repo/build/consumer"
(cd "$repo" && HOME="$work/home" bash -ec "$consumer") >consumer.out 2>consumer.err ||
  fail "the consumer build failed: $(tail -n 5 consumer.err)"
[ "$(tail -n 1 consumer.out)" = "$(cd "$repo" && nuvek examples/surface.prof)" ] ||
  fail "the consumer prints $(tail -n 1 consumer.out)"
rm -rf "$repo/build/consumer"

[ $failed = 0 ] || exit 1
echo "docs: $(wc -l <readme.messages) messages, the statuses, the help texts, the dump, $count batch examples and the input formats agree with the tools"
