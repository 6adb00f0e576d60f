#!/usr/bin/env bash
# Runs the built tool on hostile inputs and checks standard output, standard
# error and the exit status of each; nuvek-explain, nuvek-batch and the Python
# module too where they are beside it (a build folder, or one bin folder).
# Usage: tests/faults.sh [path/to/nuvek]
set -uo pipefail
tool=$(realpath "${1:-build/release/bin/nuvek}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
passed=0
failed=0

# expect NAME STATUS STDOUT STDERR -- command...   (STDOUT/STDERR: exact text, or ~REGEX)
expect() {
  local name=$1 status=$2 out=$3 err=$4
  shift 5
  "$@" >out.txt 2>err.txt
  local got=$?
  local ok=1
  [ "$got" = "$status" ] || ok=0
  matches "$(cat out.txt)" "$out" || ok=0
  matches "$(cat err.txt)" "$err" || ok=0
  if [ $ok = 1 ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAIL %s: status %s (want %s)\n  stdout: %s\n  stderr: %s\n' "$name" "$got" "$status" \
      "$(head -c 300 out.txt)" "$(head -c 300 err.txt)"
  fi
}

matches() {
  case $2 in
    "~"*) [[ $1 =~ ${2#"~"} ]] ;;
    *) [ "$1" = "$2" ] ;;
  esac
}

surface() {  # surface N DX [Y-OVERRIDES as awk statements]
  awk -v n="$1" -v dx="$2" "BEGIN { for (i = 0; i < n; i++) { x = i * dx; y = 0.3 * sin(x / 7) + 0.02 * sin(x * 3.1); ${3:-} printf \"%.6f %.9g\\n\", x, y } }"
}

too_few='Exception: Profile needs at least 2 samples, found 0'

: >empty.prof
expect "empty file" 255 "" "$too_few" -- "$tool" empty.prof
printf ' \n\t\r\n   \n' >blank.prof
expect "only white space" 255 "" "$too_few" -- "$tool" blank.prof
expect "/dev/null" 255 "" "$too_few" -- "$tool" /dev/null
mkdir folder
expect "a directory" 255 "" "Exception: Could not read profile file: folder" -- "$tool" folder

surface 3000 0.05 >normal.prof
"$tool" normal.prof >normal.out 2>/dev/null
line=$(cut -f2- normal.out)
mkfifo pipe.prof
(cat normal.prof >pipe.prof &)
expect "a FIFO fed by another process" 0 "pipe.prof	$line" "" -- "$tool" pipe.prof
timeout 2 cat pipe.prof >/dev/null 2>&1 || true  # frees the writer if the tool never read it

surface 10000000 0.1 >ten_million.prof
expect "10,000,000 pairs" 0 "~^ten_million.prof	[-0-9.e]+	[0-9.e+-]+$" "" -- "$tool" ten_million.prof

surface 5000000 0.01 | tr '\n' ' ' >one_line.prof
expect "one line of 100 MB" 0 "~^one_line.prof	[-0-9.e]+	[0-9.e+-]+$" "" -- "$tool" one_line.prof

# Reading is linear in the file's size: 100,000 pairs written with "%+d%+.3f",
# without white space between the numbers, read in a small multiple of the
# time the same pairs with spaces take, and give the same result.
awk 'BEGIN { for (i = 0; i < 100000; i++) printf "%+d%+.3f", i, 0.3 * sin(i / 7) + 0.02 * sin(i * 3.1) }' >glued.prof
awk 'BEGIN { for (i = 0; i < 100000; i++) printf "%+d %+.3f\n", i, 0.3 * sin(i / 7) + 0.02 * sin(i * 3.1) }' >spaced.prof
milliseconds() { local start; start=$(date +%s%N); "$@" >/dev/null 2>&1; echo $((($(date +%s%N) - start) / 1000000)); }
spaced_ms=$(milliseconds "$tool" spaced.prof)
glued_ms=$(milliseconds "$tool" glued.prof)
spaced_line=$("$tool" spaced.prof | cut -f2-)
expect "100,000 glued pairs, read in ${glued_ms} ms against ${spaced_ms} ms with spaces" 0 "glued.prof	$spaced_line" "" -- \
  "$tool" glued.prof
if [ "$glued_ms" -gt $((5 * spaced_ms + 1000)) ]; then
  failed=$((failed + 1))
  echo "FAIL glued pairs: ${glued_ms} ms, more than 5 times the ${spaced_ms} ms with spaces plus a second"
else
  passed=$((passed + 1))
fi

awk 'BEGIN { srand(11); for (i = 0; i < 65536; i++) printf "%c", int(rand() * 256) }' >garbage.bin
expect "binary garbage" 255 "" "~^(Warning: profile reading stopped at line [0-9]+: kept [0-9]+ pairs, ignored the rest of the file
)?Exception: Profile" -- "$tool" garbage.bin

surface 600 0.05 'if (i == 99) y = "1e39";' >plus_1e39.prof
expect "height 1e39" 255 "" "Exception: Profile height at pair 100 is not a finite number" -- "$tool" plus_1e39.prof
surface 600 0.05 'if (i == 0) y = "-1e39";' >minus_1e39.prof
expect "height -1e39" 255 "" "Exception: Profile height at pair 1 is not a finite number" -- "$tool" minus_1e39.prof

awk 'BEGIN { for (i = 0; i < 300; i++) print 2.5, sin(i) }' >equal_x.prof
expect "all x equal" 255 "" "Exception: Profile x spacing must be a positive number, found 0" -- "$tool" equal_x.prof

surface 600 0.05 | sed '600s/^[^ ]*/nan/' >nan_x.prof
expect "nan as the last x" 255 "" "Exception: Profile x spacing must be a positive number, found nan" -- "$tool" nan_x.prof
sed '600s/^[^ ]*/inf/' nan_x.prof >inf_x.prof
expect "inf as the last x" 255 "" "Exception: Profile x spacing must be a positive number, found inf" -- "$tool" inf_x.prof
sed '300s/^[^ ]*/nan/' normal.prof >nan_middle_x.prof
expect "nan as a middle x (only the first and last x count)" 0 "nan_middle_x.prof	$line" "" -- "$tool" nan_middle_x.prof
sed '42s/ .*/ nan/' normal.prof >nan_y.prof
expect "nan as a height" 255 "" "Exception: Profile height at pair 42 is not a finite number" -- "$tool" nan_y.prof
sed '7s/ .*/ -inf/' normal.prof >inf_y.prof
expect "inf as a height" 255 "" "Exception: Profile height at pair 7 is not a finite number" -- "$tool" inf_y.prof

awk 'BEGIN { for (i = 0; i < 30; i++) printf "%.17g %g\n", (i == 29 ? 5 : 5 * i / 29), sin(i) }' >extent_5.prof
expect "x extent exactly 5.0" 255 "" \
  "Exception: Profile is too short: its x extent 5 is not larger than the edge margin 5" -- "$tool" extent_5.prof
awk 'BEGIN { for (i = 0; i < 148; i++) printf "%.17g %g\n", (i == 147 ? 5 : 5 * i / 147), sin(i) }' >extent_148.prof
expect "x extent just above 5.0 whose scan would leave the band" 255 "" \
  "Exception: Profile is too short: its x extent 5.000000000000001 is not larger than the edge margin 5" -- "$tool" extent_148.prof
awk 'BEGIN { for (i = 0; i < 100; i++) printf "%.17g %g\n", (i == 99 ? 5.0000001 : 5 * i / 99), sin(i) }' >extent_above.prof
expect "x extent just above 5.0" 0 "~^extent_above.prof	[-0-9.e]+	[0-9.e+-]+$" "" -- "$tool" extent_above.prof

expect "standard output to /dev/full" 255 "" "Exception: Could not write the result line" -- \
  sh -c '"$0" normal.prof >/dev/full' "$tool"
expect "standard output closed" 255 "" "Exception: Could not write the result line" -- \
  sh -c '"$0" normal.prof >&-' "$tool"
expect "version to /dev/full" 255 "" "Exception: Could not write the result line" -- \
  sh -c '"$0" --version >/dev/full' "$tool"

expect "memory limit too small for the profile" 255 "" "Exception." -- \
  sh -c 'ulimit -v 150000 && exec "$0" ten_million.prof' "$tool"

# Where reading stops, nothing after the stop is kept, on a file, a stream and
# a device that never ends: 300 MB of address space (one malloc arena, so that
# the limit counts what the run uses) is well below what keeping the run takes.
limited() { sh -c 'ulimit -v 307200 && MALLOC_ARENA_MAX=1 exec "$@"' limited "$@"; }
surface 400 0.05 >four_hundred.prof
{ cat four_hundred.prof; head -c 134217728 /dev/zero; } >nul_run.prof
{ cat four_hundred.prof; head -c 134217728 /dev/zero | tr '\0' a; } >letter_run.prof
four_hundred=$("$tool" four_hundred.prof | cut -f2-)
stopped='Warning: profile reading stopped at line 401: kept 400 pairs, ignored the rest of the file'
expect "400 pairs, then 128 MiB of NUL bytes, in bounded memory" 0 "nul_run.prof	$four_hundred" "$stopped" -- \
  limited "$tool" nul_run.prof
expect "400 pairs, then 128 MiB of letters, in bounded memory" 0 "letter_run.prof	$four_hundred" "$stopped" -- \
  limited "$tool" letter_run.prof
expect "the same through a pipe" 0 "-	$four_hundred" "$stopped" -- \
  sh -c 'ulimit -v 307200 && cat nul_run.prof | MALLOC_ARENA_MAX=1 "$0" -' "$tool"
nothing='Warning: profile reading stopped at line 1: kept 0 pairs, ignored the rest of the file'
expect "/dev/zero in bounded memory and time" 255 "" "$nothing
$too_few" -- limited timeout 20 "$tool" /dev/zero

# The front ends beside the tool: in a build folder, or installed in one bin folder.
front_end() {
  local dir
  dir=$(dirname "$tool")
  for candidate in "$dir/$2/$1" "$dir/$1"; do
    [ -x "$candidate" ] && { echo "$candidate"; return; }
  done
}
explain=$(front_end nuvek-explain explain)
batch=$(front_end nuvek-batch batch)
check() {  # check NAME COMMAND...: a check whose command says what went wrong and fails
  local name=$1
  shift
  if "$@" >check.txt 2>&1; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    printf 'FAIL %s\n  %s\n' "$name" "$(head -c 600 check.txt)"
  fi
}
# Strict JSON: no NaN, Infinity or bare inf.
valid_json() { python3 -c 'import json, sys
json.load(open(sys.argv[1]), parse_constant=lambda c: sys.exit("not JSON: " + c))' "$1"; }

# The largest double as the last x: x rebuilt as first x + i * spacing
# overflows for the last sample. Every output of nuvek-explain ends, and is valid.
awk 'BEGIN { n = 400; for (i = 0; i < n; i++) printf "%s %.6f\n", (i == n - 1 ? "0x1.fffffffffffffp1023" : (i == 0 ? 0 : i * 4.505496578602295e305)), 0.3 * sin(i / 7) }' >largest_x.prof
expect "nuvek on the largest double as the last x" 0 "~^largest_x.prof	[-0-9.e]+	0$" "~^Warning: profile x values" -- "$tool" largest_x.prof
if [ -n "$explain" ]; then
  explained() {
    timeout 20 "$explain" largest_x.prof --uneven score --html largest.html --json largest.json --csv largest 2>/dev/null &&
      timeout 20 "$explain" largest_x.prof --uneven score >largest.txt 2>/dev/null && valid_json largest.json &&
      ! grep -qE '="[^"]*(inf|nan)' largest.html && [ "$(grep -c . largest.signals.csv)" = 401 ] &&
      [ "$(head -n 1 largest.txt | cut -f 3)" = 0 ]
  }
  check "nuvek-explain on the largest double as the last x: every output, in bounded time, valid" explained
fi

if [ -n "$batch" ]; then
  surface 600 0.05 >b.prof
  # --output onto a device of this run's own (as root; else the system's,
  # only written into) and through links: never replaced.
  if mknod full_device c 1 7 2>/dev/null; then full=full_device; else full=/dev/full; fi
  expect "nuvek-batch --output onto a full device" 2 "" \
    "nuvek-batch: cannot write the output: No space left on device: 1 of 1 inputs not finished" -- \
    "$batch" --output "$full" b.prof
  check "the device is still a device" test -c "$full"
  echo "an earlier table" >table.tsv
  ln -s table.tsv link.tsv
  expect "nuvek-batch --output through a link" 0 "" "" -- "$batch" --output link.tsv b.prof
  check "the link stays and its file holds the rows" sh -c \
    'test -L link.tsv && [ "$(cut -f 2 table.tsv | tail -n 1)" = scored ] && [ "$(ls -a | grep -c "^\.table")" = 0 ]'
  ln -s /proc/self/fd/1 stdout_link
  expect "nuvek-batch --output onto standard output by name" 0 "~	scored	" "" -- "$batch" --output stdout_link b.prof
  check "that link stays a link" test -L stdout_link

  # A FIFO with no writer among the inputs, and as the file list: SIGTERM ends the run at once.
  mkfifo silent.prof
  interrupted() {  # interrupted STDERR ARGS...: SIGTERM after a second ends the run with STDERR
    local want=$1 pid status
    shift
    timeout -s KILL 30 "$batch" "$@" >fifo.out 2>fifo.err &
    pid=$!
    sleep 1
    kill -TERM "$pid"
    wait "$pid"
    status=$?
    [ "$status" = 143 ] && [ "$(cat fifo.err)" = "$want" ] || { echo "status $status: $(cat fifo.err)"; return 1; }
  }
  check "a FIFO with no writer among the inputs, then SIGTERM" interrupted \
    "nuvek-batch: interrupted by SIGTERM: 2 of 3 inputs not finished" b.prof silent.prof b.prof
  check "the same with one job" interrupted \
    "nuvek-batch: interrupted by SIGTERM: 2 of 3 inputs not finished" --jobs 1 b.prof silent.prof b.prof
  check "a file list from a FIFO with no writer, then SIGTERM" interrupted \
    "nuvek-batch: interrupted by SIGTERM: 1 of 1 inputs not finished" --files-from silent.prof b.prof

  # A huge thread count is capped at the processors: the rows of one job, at once.
  for _ in $(seq 40); do echo b.prof; done >forty.list
  "$batch" --jobs 1 --files-from forty.list >one_job.tsv
  expect "nuvek-batch --jobs 4096" 0 "$(cat one_job.tsv)" "" -- timeout 60 "$batch" --jobs 4096 --files-from forty.list
fi
# Inputs that grow without end, or hold one line or one header larger than
# any export: refused by the companion programs in bounded memory and time.
if [ -n "$batch" ]; then
  nul_refusal='~is not a text of rows: line 1 holds a NUL byte'
  expect "nuvek-batch /dev/zero under a memory limit" 1 "$nul_refusal" "nuvek-batch: 1 of 1 inputs not scored" -- \
    limited timeout 20 "$batch" /dev/zero
  yes_abc() {
    yes abc | limited timeout 20 "$batch" - >yes.out 2>/dev/null
    grep -q 'has no row of numbers after a header of at most 200 lines' yes.out
  }
  check "yes abc | nuvek-batch - under a memory limit" yes_abc
  head -c 100000000 /dev/zero | tr '\0' , >commas.csv
  printf '\n0,1\n10,2\n' >>commas.csv
  expect "nuvek-batch on a header line of 100 MB of commas" 1 "~has a line 1 longer than 65536 bytes" \
    "nuvek-batch: 1 of 1 inputs not scored" -- limited timeout 20 "$batch" commas.csv
  yes 'a header line' | head -n 10000000 >header_lines.csv
  expect "nuvek-batch on ten million header lines" 1 "~after a header of at most 200 lines" \
    "nuvek-batch: 1 of 1 inputs not scored" -- limited timeout 20 "$batch" header_lines.csv
fi
if [ -n "$explain" ]; then
  expect "nuvek-explain /dev/zero under a memory limit" 1 "" \
    "Exception: Profile file /dev/zero is not a text of rows: line 1 holds a NUL byte" -- \
    limited timeout 20 "$explain" /dev/zero
fi
python_dir=$(dirname "$tool")/python
if [ -d "$python_dir/nuvek" ] && PYTHONPATH=$python_dir /usr/bin/python3 -c 'import nuvek' 2>/dev/null; then
  huge_threads() {
    PYTHONPATH=$python_dir timeout 120 /usr/bin/python3 -c 'import sys, nuvek
p = nuvek.load(sys.argv[1])
one, many = nuvek.score(p, threads=1), nuvek.score(p, threads=10**6)
sys.exit(0 if (one.mean, one.score) == (many.mean, many.score) else "different bits")' normal.prof
  }
  check "nuvek.score(p, threads=10**6): the bits of one thread, in bounded time" huge_threads
fi

echo "faults: $passed passed, $failed failed"
[ "$failed" = 0 ]
