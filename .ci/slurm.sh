#!/usr/bin/env bash
# The manual's Slurm job arrays, run for real: munged, slurmctld and slurmd for
# one node on this machine with a configuration written here, docs/batch.md's
# job script and commands with 4 tasks over 200 generated profiles (some bad),
# and the joined table compared row for row with one nuvek-batch run; then
# docs/record.md's array, every task writing one PostgreSQL record on a
# server started here (tests/postgres.sh), which must hold each file's row once,
# tagged, with its absolute path and measured time, one measurement a content.
# Usage: .ci/slurm.sh [build folder, default build/release]
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build/release}" && pwd)
manual=("$PWD/docs/batch.md" "$PWD/docs/record.md")
repo=$PWD
work=$(mktemp -d)
pids=()
server=
stop_daemons() {
  [ -z "$server" ] || "$repo/tests/postgres.sh" stop "$server" || true
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap stop_daemons EXIT
fail() {
  echo "slurm: $*" >&2
  tail -n 20 "$work"/*.log "$work"/run/*.log >&2 || true
  exit 1
}

# Munge with a key and socket of its own, so that nothing of the machine's is used.
dd if=/dev/urandom of="$work/munge.key" bs=1024 count=1 status=none
chmod 400 "$work/munge.key"
munged --foreground --force --key-file="$work/munge.key" --socket="$work/munge.sock" \
  --log-file="$work/munged.log" --pid-file="$work/munged.pid" --seed-file="$work/munged.seed" \
  >"$work/munged.out.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -S "$work/munge.sock" ] && break; sleep 0.1; done
[ -S "$work/munge.sock" ] || fail "munged did not start"

read -r ctld_port slurmd_port < <(python3 -c '
import socket
s = [socket.socket() for _ in range(2)]
for x in s: x.bind(("127.0.0.1", 0))
print(*[x.getsockname()[1] for x in s])')
node=$(hostname -s)
mkdir -p "$work/state" "$work/spool" "$work/run"
cat >"$work/slurm.conf" <<CONF
ClusterName=nuvekci
SlurmctldHost=$node(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$work/munge.sock
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/slurmctld.log
SlurmdLogFile=$work/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU
SchedulerType=sched/builtin
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
ReturnToService=2
NodeName=$node NodeAddr=127.0.0.1 CPUs=$(nproc) State=UNKNOWN
PartitionName=ci Nodes=$node Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF=$work/slurm.conf
slurmctld -D -i >"$work/slurmctld.out.log" 2>&1 &
pids+=($!)
slurmd -D >"$work/slurmd.out.log" 2>&1 &
pids+=($!)
state=
for _ in $(seq 100); do
  state=$(sinfo -h -o %t 2>/dev/null || true)
  [ "$state" = idle ] && break
  sleep 0.2
done
[ "$state" = idle ] || fail "the node did not become idle (state: ${state:-none})"

# 200 profiles, 36 of them bad and 12 cut short, some names with spaces; the
# list also names a missing file and a folder.
cd "$work/run"
python3 - <<'PY'
import math, os, random
os.makedirs("profiles/folder", exist_ok=True)
rnd = random.Random(11)
bad = []
def write(name, lines):
    with open(os.path.join("profiles", name), "w") as out:
        out.write(lines)
for k in range(200):
    name = f"part {k:03d}.prof" if k % 7 == 0 else f"part_{k:03d}.prof"
    n = rnd.randrange(600, 2000)
    good = "".join(f"{i * 0.05:.4f} {math.sin(i * 0.02 + k) * 0.3 + rnd.gauss(0, 0.05):.6f}\n" for i in range(n))
    kind = k % 17
    if kind == 3:
        write(name, "".join(f"{i * 0.05:.4f} 0.1\n" for i in range(50)))  # shorter than the edge margins
    elif kind == 5:
        write(name, good.replace("\n", "\n0.0 nan\n", 1))  # a height that is not a number
    elif kind == 9:
        write(name, "x y\n")  # a header and no row of numbers (a header and rows is read as text)
    elif kind == 11:
        write(name, good + "end of data\n1 2\n")  # cut short: scored, with a warning
        continue
    else:
        write(name, good)
        continue
    bad.append("profiles/" + name)
bad += ["profiles/absent.prof", "profiles/folder"]
with open("../bad.txt", "w") as out:
    out.write("\n".join(bad) + "\n")
PY

# The manual's job script named `NAME` (the first bash block after its name)
# and the commands that follow it (the first block that sets tasks=).
job_script() {
  awk -v name="\`$1\`" 'index($0, name) { found = 1 } found && /^```bash$/ { inside = 1; next }
    inside && /^```$/ { exit } inside' "${manual[@]}"
}
submit_commands() {
  awk -v name="\`$1\`" 'index($0, name) { found = 1 } found && /^tasks=/ { inside = 1 }
    inside && /^```$/ { exit } inside' "${manual[@]}" |
    sed -e 's/^tasks=[0-9]* cpus=[0-9]*$/tasks=4 cpus=1/' \
      -e '/^find /a printf "%s\\n" profiles/absent.prof profiles/folder >> files.txt'
}

# The manual's job script and commands, with 4 tasks of one processor, and the
# two odd entries added to the list its find command writes.
job_script score.sbatch >score.sbatch
submit_commands score.sbatch >submit.sh
grep -q '^tasks=4 cpus=1$' submit.sh && grep -q '^sbatch --wait --array=' submit.sh &&
  grep -q -- '--files-from -' score.sbatch || fail "the manual's Slurm recipe was not found"
PATH=$build/bin:$PATH bash submit.sh || fail "the manual's commands failed (status $?)"

[ "$(ls scores.*.tsv | wc -l)" = 4 ] || fail "expected 4 slice tables: $(ls)"
status=0
"$build/bin/nuvek-batch" --quiet --files-from files.txt --output single.tsv || status=$?
[ "$status" = 1 ] || fail "the single run ended with status $status, not 1"
[ "$(wc -l <scores.tsv)" = 203 ] || fail "the joined table has $(wc -l <scores.tsv) lines, not 203"
cmp scores.tsv single.tsv || { diff scores.tsv single.tsv | head; fail "the joined table differs from one run"; }
[ "$(grep -c '^path	' scores.tsv)" = 1 ] || fail "the joined table has more than one header"
while IFS= read -r path; do
  awk -F'\t' -v p="$path" '$1 == p && $2 != "scored" { found = 1 } END { exit !found }' scores.tsv ||
    fail "no row saying that $path was not scored"
done <../bad.txt
echo "slurm: 4 tasks over $(($(wc -l <files.txt))) inputs joined into one table equal to a single run;" \
  "$(wc -l <../bad.txt) bad inputs each have their row"

# Once more into one PostgreSQL record: the manual's record.sbatch and its
# commands, the record's connection string that of the server started here.
server=$work/postgres.target
"$repo/tests/postgres.sh" start "$server" || fail "the PostgreSQL server did not start"
base=$(cat "$server")
psql -q -X "$base" -c "CREATE DATABASE slurm_record" || fail "no database for the record"
record="postgresql:///slurm_record?${base#*\?}"
rm -f scores.*.tsv
job_script record.sbatch >record.sbatch
submit_commands record.sbatch | sed "s|^NUVEK_RECORD=[^ ]* |NUVEK_RECORD='${record//&/\\&}' |" >submit-record.sh
grep -q -- '--db "$NUVEK_RECORD"' record.sbatch && grep -q "^NUVEK_RECORD='postgresql:///slurm_record" submit-record.sh ||
  fail "the manual's record recipe was not found"
status=0
PATH=$build/bin:$PATH bash submit-record.sh || status=$?
[ "$status" = 1 ] || fail "the record's array ended with status $status, not 1"
query() { psql -X -A -t "$record" -c "$1"; }
[ "$(query "SELECT count(*) FROM runs WHERE state = 'completed'")" = 4 ] ||
  fail "runs: $(query "SELECT run_id, state, inputs FROM runs")"
[ "$(query "SELECT count(*) FROM scores")" = "$(wc -l <files.txt)" ] ||
  fail "the record holds $(query "SELECT count(*) FROM scores") rows for $(wc -l <files.txt) inputs"
query "SELECT path FROM scores" | LC_ALL=C sort >recorded.txt
LC_ALL=C sort files.txt | cmp - recorded.txt || fail "the record's rows are not the listed files, each once"
# Each row as the table of the single run has it, the score bit for bit.
query "SELECT path || '|' || status || '|' || coalesce(format, '') || '|' || coalesce(units, '') || '|' ||
  coalesce(score_exact::text, '') FROM scores" | LC_ALL=C sort >record.rows
tail -n +2 single.tsv | awk -F'\t' '{ print $1 "|" $2 "|" $12 "|" $13 "|" $6 }' | LC_ALL=C sort >single.rows
python3 - record.rows single.rows <<'PY' || fail "the record's scores differ from the single run's"
import sys
def rows(name):
    out = []
    for line in open(name):
        path, status, format, units, score = line.rstrip("\n").rsplit("|", 4)
        out.append((path, status, format, units, float(score).hex() if score else ""))
    return sorted(out)
sys.exit(rows(sys.argv[1]) != rows(sys.argv[2]))
PY
# What a chart reads: every row tagged with the job, an absolute path, a
# measurement time for every file that was read, and one measurement a file.
inputs=$(wc -l <files.txt)
[ "$(query "SELECT count(*) FROM scores WHERE tags::json->>'job' ~ '^[0-9]+$'")" = "$inputs" ] ||
  fail "rows without the job's tag: $(query "SELECT path, tags FROM scores LIMIT 3")"
[ "$(query "SELECT count(*) FROM scores WHERE abs_path = '$PWD/' || regexp_replace(path, '^\./', '')")" = "$inputs" ] ||
  fail "rows without their absolute path: $(query "SELECT path, abs_path FROM scores LIMIT 3")"
[ "$(query "SELECT count(*) FROM scores WHERE measured IS NULL")" = 2 ] ||
  fail "rows without a measured time: $(query "SELECT path FROM scores WHERE measured IS NULL")"
# Files of the same bytes (some bad ones) are one measurement.
distinct=$(query "SELECT count(DISTINCT sha256) + count(*) FILTER (WHERE sha256 IS NULL) FROM scores")
[ "$(query "SELECT count(*) FROM measurements")" = "$distinct" ] ||
  fail "the measurements view holds $(query "SELECT count(*) FROM measurements") rows for $distinct contents"
echo "slurm: 4 tasks wrote $(wc -l <recorded.txt) rows into one PostgreSQL record, each input's row once"
