#!/usr/bin/env python3
"""Whole-process figures of `nuvek`, measured side by side in one run.

Usage: bench/whole.py NUVEK [BASELINE_NUVEK] [--rounds N]

Each round runs every case once, in an order of its own, so that a machine whose speed
drifts weighs on all of them alike; the table gives the medians of the wall
time and of the processor time (user + system of the process and its
threads). The cases: 1 and 10 million samples at dx 0.1 on all processors the
process may use and on one, and with the dump's folder present; 10 million
after a 5 s pause, as a station runs after an idle spell; the threads a run
starts at 10 million, without and with the dump's folder (strace, where
installed). The dump's folder is the
fixed one of the tool: where it does not exist, it is made for the run and
removed afterwards, which needs the right to make it (root); without it the
dump rows are left out.
"""
import argparse
import math
import os
import random
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

DUMP_FOLDER = "/Users/jorby/tmp"
PAUSE_SECONDS = 5


def surface(path, n, step):
    if os.path.exists(path):
        return
    rng = random.Random(42)
    with open(path + ".part", "w") as out:
        for i in range(n):
            x = i * step
            y = 0.5 * math.sin(x / 9.7) + 0.1 * math.sin(x / 1.3) + rng.gauss(0.0, 0.01)
            out.write(f"{x:.6f} {y:.9g}\n")
    os.rename(path + ".part", path)


def first_processor():
    return min(os.sched_getaffinity(0))


def run(command, one_processor=False):
    """Wall and processor seconds of one run, its output dropped."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    preexec = (lambda: os.sched_setaffinity(0, {first_processor()})) if one_processor else None
    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True, preexec_fn=preexec)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu


def threads_started(tool, profile):
    if shutil.which("strace") is None:
        return None
    with tempfile.NamedTemporaryFile() as log:
        subprocess.run(["strace", "-f", "-qq", "-e", "trace=clone,clone3", "-o", log.name, tool, profile],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        return sum(1 for line in open(log.name) if "clone" in line and "= ?" not in line)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tool")
    parser.add_argument("baseline", nargs="?")
    parser.add_argument("--rounds", type=int, default=7)
    args = parser.parse_args()
    work = tempfile.gettempdir()
    profiles = {}
    for n in (1_000_000, 10_000_000):
        profiles[n] = os.path.join(work, f"nuvek-whole-{n}.prof")
        surface(profiles[n], n, 0.1)

    # The dump's folder is made for the dump rows and removed for the others,
    # so only where it does not exist already (nobody's folder is touched)
    # and where this user may make it.
    preexisting = os.path.isdir(DUMP_FOLDER)
    dump_possible = False
    if not preexisting:
        try:
            os.makedirs(DUMP_FOLDER)
            shutil.rmtree(DUMP_FOLDER)
            dump_possible = True
        except OSError:
            pass

    tools = {"this tree": args.tool}
    if args.baseline:
        tools["baseline"] = args.baseline
    cases = []
    for name, tool in tools.items():
        for n, profile in profiles.items():
            cases.append((name, n, "all processors", [tool, profile], False, False))
            cases.append((name, n, "one processor", [tool, profile], True, False))
            if dump_possible:
                cases.append((name, n, "all processors, dump", [tool, profile], False, True))
        # A station runs after idle spells: memory given back meanwhile is fresh again.
        cases.append((name, 10_000_000, "all processors, after a 5 s pause", [tool, profiles[10_000_000]],
                      False, False))
    figures = {c[:3]: [] for c in cases}
    # Each round in its own order: what a run costs depends on the run before
    # it (memory it gave back, a dump it left to remove), so every case meets
    # every predecessor alike.
    order = random.Random(7)
    try:
        for _ in range(args.rounds):
            for name, n, label, command, one, dump in order.sample(cases, len(cases)):
                if dump:
                    os.makedirs(DUMP_FOLDER, exist_ok=True)
                elif dump_possible and os.path.isdir(DUMP_FOLDER):
                    shutil.rmtree(DUMP_FOLDER)
                if "pause" in label:
                    time.sleep(PAUSE_SECONDS)
                figures[(name, n, label)].append(run(command, one))
    finally:
        if dump_possible and os.path.isdir(DUMP_FOLDER):
            shutil.rmtree(DUMP_FOLDER)
    if preexisting:
        print(f"({DUMP_FOLDER} exists: every run wrote its dump, and the dump rows are left out)\n")
    elif not dump_possible:
        print(f"({DUMP_FOLDER} cannot be made by this user: the dump rows are left out)\n")

    def median(name, n, label, which):
        return statistics.median(f[which] for f in figures[(name, n, label)])

    print(f"| whole process ({args.rounds} rounds, medians) | samples | wall s | processor s |")
    print("|---|---|---|---|")
    for name, n, label in figures:
        print(f"| {name}, {label} | {n:,} | {median(name, n, label, 0):.3f} | {median(name, n, label, 1):.2f} |")

    me = "this tree"
    ten = median(me, 10_000_000, 'all processors', 0)
    rows = [
        ("10M dx 0.1, wall, back to back", f"{ten:.3f} s", "<= 0.14 s"),
        ("10M after a 5 s pause vs back to back",
         f"{median(me, 10_000_000, 'all processors, after a 5 s pause', 0) / ten:.2f}x", "<= 1.1x"),
        ("10M, all processors vs 1", f"{median(me, 10_000_000, 'one processor', 0) / ten:.1f}x", ">= 10x"),
        ("10M, processor time all threads / one thread",
         f"{median(me, 10_000_000, 'all processors', 1) / median(me, 10_000_000, 'one processor', 1):.2f}x", ""),
        ("1M dx 0.1, wall", f"{median(me, 1_000_000, 'all processors', 0) * 1000:.0f} ms", "<= 20 ms"),
        ("1M, all processors vs 1", f"{median(me, 1_000_000, 'one processor', 0) / median(me, 1_000_000, 'all processors', 0):.1f}x",
         ">= 7x"),
    ]
    if dump_possible:
        rows.append(("10M with the dump folder present vs absent",
                     f"{100 * (median(me, 10_000_000, 'all processors, dump', 0) / ten - 1):+.0f} %", ""))
    for name, tool in tools.items():
        for dump in ([False, True] if dump_possible else [False]):
            if dump:
                os.makedirs(DUMP_FOLDER, exist_ok=True)
            try:
                started = threads_started(tool, profiles[10_000_000])
            finally:
                if dump:
                    shutil.rmtree(DUMP_FOLDER)
            rows.append((f"threads started per run at 10M, {name}" + (", dump folder present" if dump else ""),
                         f"{started} ({len(os.sched_getaffinity(0))} processors)" if started is not None
                         else "not counted: strace is missing (Debian package strace)", "<= processors + 2"))
    if args.baseline:
        rows.append(("10M wall against the baseline",
                     f"{median('baseline', 10_000_000, 'all processors', 0) / ten:.2f}x faster", ""))
        rows.append(("10M after a pause against the baseline's",
                     f"{median('baseline', 10_000_000, 'all processors, after a 5 s pause', 0) / median(me, 10_000_000, 'all processors, after a 5 s pause', 0):.2f}x faster", ""))
    load = os.getloadavg()
    print(f"\n(load average at the end: {load[0]:.1f} {load[1]:.1f} {load[2]:.1f})")
    print(f"\n| case ({len(os.sched_getaffinity(0))} processors) | measured | target |\n|---|---|---|")
    for row in rows:
        print("| " + " | ".join(row) + " |")
    return 0


if __name__ == "__main__":
    sys.exit(main())
