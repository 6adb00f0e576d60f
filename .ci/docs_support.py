"""What the docs check's parts share: where things are, how a command is run, what failed, the samples."""

import math
import re
import shutil
import subprocess
import sys
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
DUMP_DIR = Path("/Users/jorby/tmp")
RESULT = "0.0497677\t1.55149"  # examples/surface.prof, which part42.prof copies

failures = []
counts = {"blocks": 0, "sessions": 0, "commands": 0, "man examples": 0, "messages": 0, "skipped": 0}
skipped = []


def fail(text):
    failures.append(text)
    print(f"FAIL: {text}", flush=True)


def cached(build, name):
    for line in (build / "CMakeCache.txt").read_text().splitlines():
        if line.startswith(name + ":"):
            return line.split("=", 1)[1]
    return ""


def unroff(text):
    return (text.replace("\\-", "-").replace("\\(dq", '"').replace("\\(aq", "'").replace("\\(mc", "µ")
            .replace("\\%", "").replace("\\e", "\\"))


def run(command, cwd, env, stdin=None, shell=True):
    """(status, stdout, stderr) of a bash command line or an argument list."""
    args = ["bash", "-c", command] if shell else command
    done = subprocess.run(args, cwd=cwd, env=env, input=stdin, capture_output=True, text=True,
                          errors="replace")
    return done.returncode, done.stdout, done.stderr


# The sample files every document's examples run on.
def long_options_of_help(text):
    options = set()
    for line in text.splitlines():
        match = re.match(r"^  (?:-h,)?(--[a-z][a-z-]*)", line)
        if match:
            options.add(match.group(1))
    return options


def surface(path, count, step):
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text("".join(f"{i * step:.6f} {0.3 * math.sin(i * step / 7):.9g}\n" for i in range(count)))


def make_samples(folder):
    sys.path.insert(0, str(REPO / "tests" / "python"))
    from x3p_writer import write_x3p

    shutil.copytree(REPO / "examples", folder / "examples")
    shutil.copy(REPO / "examples" / "surface.prof", folder / "part42.prof")
    subprocess.run(["gzip", "-k", "part42.prof"], cwd=folder, check=True)
    surface(folder / "profiles" / "with space.prof", 500, 0.05)
    surface(folder / "profiles" / "sub" / "b.prof", 700, 0.04)
    surface(folder / "profiles" / "c.prof", 900, 0.03)
    for part, steps in (("P-100", (0.05, 0.04, 0.03)), ("P-200", (0.06, 0.045, 0.035))):  # a station's folders
        for n, step in enumerate(steps):
            surface(folder / "parts" / part / f"{n}.prof", 600 + 100 * n, step)
    heights = [2e-7 * math.sin(i / 40) for i in range(4000)]
    (folder / "measurements").mkdir()
    write_x3p(str(folder / "measurements" / "a.x3p"), heights, step=1e-5)
    write_x3p(str(folder / "surface.x3p"), heights * 2, feature="SUR", rows=2)
    wafer = [h if i % 997 else float("nan") for i, h in enumerate(heights * 3)]  # a few invalid points a row
    write_x3p(str(folder / "wafer.x3p"), wafer, step=1e-5, feature="SUR", rows=3)
    with open(folder / "export.csv", "w") as out:
        out.write("index,x (mm),t (s),height (um)\n")
        out.writelines(f"{i},{i * 0.05:.2f},{i},{math.sin(i / 9):.6f}\n" for i in range(600))
    (folder / "exports").mkdir()
    for name in ("a", "b"):
        rows = "".join(f"{i * 0.05:.2f};{math.cos(i / 7):.5f}\n".replace(".", ",") for i in range(500))
        (folder / "exports" / f"{name}.txt").write_text("x;y\n" + rows)


# A stand-in for Slurm's sbatch: the tasks of --array run here, one after the other.
