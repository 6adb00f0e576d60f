"""Python threads score at the same time, and get the bits of a serial run."""

import subprocess
import sys
import threading
from concurrent.futures import ThreadPoolExecutor

import numpy as np

import nuvek
from conftest import EXAMPLES, GOLDEN

# Eight different profiles, short enough for the sanitizer build.
FILES = [EXAMPLES / "surface.prof"] + [
    GOLDEN / name
    for name in ("surf_dx0.05_3.prof", "surf_dx0.1_3.prof", "surf_dx0.3_3.prof", "surf_dx0.75_5.prof",
                 "surf_dx2.5_2.prof", "fmt_crlf.prof", "quirk_dangling_exponent.prof")
]


def fingerprint(profile, threshold):
    analysis = nuvek.analyse(profile, threshold=threshold)
    result = nuvek.score(profile, threshold=threshold)
    return (float.hex(result.mean), float.hex(result.score), float.hex(analysis.score),
            analysis.band3.tobytes(), analysis.ranking.tobytes())


def test_eight_threads_give_the_serial_bits():
    profiles = [nuvek.load(path) for path in FILES]
    assert len(profiles) == 8
    serial = [fingerprint(p, t) for p in profiles for t in (False, True)]
    start = threading.Barrier(8)

    def run(profile):
        start.wait()
        return [fingerprint(profile, t) for _ in range(3) for t in (False, True)]

    with ThreadPoolExecutor(max_workers=8) as pool:
        parallel = list(pool.map(run, profiles))
    for index, runs in enumerate(parallel):
        assert runs == serial[2 * index: 2 * index + 2] * 3, FILES[index].name


def test_the_gil_is_released_while_scoring():
    # A long profile scored on one thread: while it runs, another Python
    # thread gets on with its loop only if the GIL has been let go. On a busy
    # machine that thread may find no processor during one call, so each call
    # has a few tries; with the GIL held, no try lets it count.
    step = 0.05
    n = 200_000
    heights = np.sin(np.arange(n) * step / 3.0) + 0.01 * np.cos(np.arange(n) * 7.0)
    profile = nuvek.Profile(heights, step)
    counter = [0]
    done = threading.Event()

    def count():
        while not done.is_set():
            counter[0] += 1

    counting = threading.Thread(target=count)
    counting.start()
    try:
        for call in (nuvek.score, nuvek.analyse):
            counted = []
            for _ in range(5):
                before = counter[0]
                call(profile, threads=1)
                counted.append(counter[0] - before)
                if counted[-1] > 1000:
                    break
            assert counted[-1] > 1000, (call.__name__, counted)
    finally:
        done.set()
        counting.join()


HUGE_COUNTS = """
import sys
import nuvek
profile = nuvek.load(sys.argv[1])
for threads in (1, 10**6, 2**40):
    result = nuvek.score(profile, threads=threads)
    print(threads, float.hex(result.mean), float.hex(result.score), nuvek.analyse(profile, threads=threads).band3.tobytes().hex())
for jobs in (1, 10**6):
    print(jobs, [(r.status, r.score) for r in nuvek.score_files([sys.argv[1]] * 30, jobs=jobs)])
"""


def test_huge_thread_counts_are_capped_at_the_processors():
    # Uncapped, threads=10**6 would start a million threads and take minutes:
    # here it runs on the processors there are, within the time limit, with
    # the bits of one thread.
    run = subprocess.run([sys.executable, "-c", HUGE_COUNTS, str(FILES[1])], capture_output=True, text=True,
                         timeout=120, check=True)
    lines = run.stdout.splitlines()
    assert len(lines) == 5
    assert {line.split(" ", 1)[1] for line in lines[:3]} == {lines[0].split(" ", 1)[1]}
    assert lines[3].split(" ", 1)[1] == lines[4].split(" ", 1)[1]
