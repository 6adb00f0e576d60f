#!/usr/bin/env python3
"""Holds the README, docs/ and the man pages to what the programs do.

Every fenced block of the Markdown files is run in a folder of sample files
with the installed programs on PATH (see docs/hacking.md, "The docs check"):
`console` blocks are sessions whose output is compared byte for byte, `sh`,
`bash` and `python` blocks must succeed, `cpp` blocks are compiled against
the installed package and run. Every example of the man pages is run too.
Beside them: every message of nuvek's man page is produced with its status,
the usage, version and help texts are compared, the dump is checked, the
options of each synopsis are those of the program's --help, and each refusal
that formats.md lists is produced.

Usage: .ci/docs.py [build folder, default build/release, already built]
It runs with the interpreter the build found (Python_EXECUTABLE).
"""

import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

REPO = Path(__file__).resolve().parent.parent
DUMP_DIR = Path("/Users/jorby/tmp")
BLOCK_START = re.compile(r"^(\s*)```(\S*)\s*$")
DIRECTIVE = re.compile(r"^\s*<!-- docs: (.*?) -->\s*$")
MAN_DIRECTIVE = re.compile(r'^\.\\" docs: (.*)$')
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
    heights = [2e-7 * math.sin(i / 40) for i in range(4000)]
    (folder / "measurements").mkdir()
    write_x3p(str(folder / "measurements" / "a.x3p"), heights, step=1e-5)
    write_x3p(str(folder / "surface.x3p"), heights * 2, feature="SUR", rows=2)
    with open(folder / "export.csv", "w") as out:
        out.write("index,x (mm),t (s),height (um)\n")
        out.writelines(f"{i},{i * 0.05:.2f},{i},{math.sin(i / 9):.6f}\n" for i in range(600))
    (folder / "exports").mkdir()
    for name in ("a", "b"):
        rows = "".join(f"{i * 0.05:.2f};{math.cos(i / 7):.5f}\n".replace(".", ",") for i in range(500))
        (folder / "exports" / f"{name}.txt").write_text("x;y\n" + rows)


# A stand-in for Slurm's sbatch: the tasks of --array run here, one after the other.
SBATCH = r"""#!/usr/bin/env bash
wait= array= cpus=1
while [ $# -gt 0 ]; do
  case $1 in
    --wait) wait=1 ;;
    --array=*) array=${1#--array=} ;;
    --cpus-per-task=*) cpus=${1#--cpus-per-task=} ;;
    -*) echo "sbatch stand-in: $1 not understood" >&2; exit 2 ;;
    *) break ;;
  esac
  shift
done
[ -n "$wait" ] && [ -n "$array" ] || { echo "sbatch stand-in: needs --wait --array=A-B" >&2; exit 2; }
first=${array%-*} last=${array#*-} highest=0
for ((task = first; task <= last; task++)); do
  status=0
  SLURM_ARRAY_TASK_ID=$task SLURM_ARRAY_TASK_COUNT=$((last - first + 1)) SLURM_CPUS_PER_TASK=$cpus \
    bash "$@" || status=$?
  [ $status -le $highest ] || highest=$status
done
exit $highest
"""


class Runner:
    def __init__(self, build, work):
        self.build, self.work = build, work
        self.prefix = work / "prefix"
        subprocess.run(["cmake", "--install", str(build), "--prefix", str(self.prefix)], check=True,
                       stdout=subprocess.DEVNULL)
        shims = work / "shims"
        shims.mkdir()
        for name in ("python3", "python"):
            (shims / name).symlink_to(sys.executable)
        (shims / "sbatch").write_text(SBATCH)
        (shims / "sbatch").chmod(0o755)
        self.samples = work / "samples"
        self.samples.mkdir()
        make_samples(self.samples)
        (work / "home").mkdir()
        self.env = dict(os.environ)
        self.env.update({
            "PATH": f"{shims}:{self.prefix}/bin:{os.environ['PATH']}",
            "PYTHONPATH": str(build / "python"),
            "MPLBACKEND": "Agg",
            "HOME": str(work / "home"),
            "PKG_CONFIG_PATH": str(self.prefix / "lib" / "pkgconfig"),
            "PIP_NO_INDEX": "1",  # the recipes work offline
            "PYTHONDONTWRITEBYTECODE": "1",
        })
        self.plain_path = f"{self.prefix}/bin:{os.environ['PATH']}"
        self.nuvek = str(self.prefix / "bin" / "nuvek")

    def folder(self, name):
        """A fresh copy of the sample files for one document."""
        target = self.work / "run" / name
        shutil.copytree(self.samples, target)
        return target

    # ---- Markdown ------------------------------------------------------
    def markdown(self, path):
        where = self.folder(path.name if path.parent == REPO else "docs-" + path.name)
        lines = path.read_text().splitlines()
        directive, i = {}, 0
        while i < len(lines):
            match = DIRECTIVE.match(lines[i])
            if match:
                directive = parse_directive(match.group(1))
                i += 1
                continue
            start = BLOCK_START.match(lines[i])
            if not start:
                if lines[i].strip():
                    directive = {}
                i += 1
                continue
            indent, kind = len(start.group(1)), start.group(2)
            body, i = [], i + 1
            while i < len(lines) and lines[i].strip() != "```":
                body.append(lines[i][indent:])
                i += 1
            i += 1
            self.block(f"{path.relative_to(REPO)}:{i - len(body) - 1}", kind, body, directive, where)
            directive = {}

    def block(self, name, kind, body, directive, where):
        text = "\n".join(body) + "\n"
        cwd = REPO if directive.get("cwd") == "repo" else where
        env = dict(self.env)
        if directive.get("python3") == "from PATH":  # an interpreter of the user's, with nothing of the build's
            env["PATH"] = self.plain_path
            env.pop("PYTHONPATH")
        if "skip" in directive:
            counts["skipped"] += 1
            skipped.append(f"{name}: {directive['skip']}")
            return
        if "file" in directive:
            (where / directive["file"]).write_text(text)
            return
        if "synopsis" in directive:
            self.synopsis(name, directive["synopsis"], text)
            return
        if "before" in directive:
            status, out, err = run(directive["before"], cwd, env)
            if status != 0:
                fail(f"{name}: {directive['before']}: status {status}, {err[-300:]}")
        if kind == "text" and "crontab" in directive:
            counts["blocks"] += 1
            where = self.folder(f"{name}-crontab".replace("/", "-"))
            for line in body:
                command = re.sub(r"^(\S+\s+){5}", "", line).replace("\\%", "%")
                command = command.replace(directive["crontab"], str(where))
                status, out, err = run(command, cwd, env)
                if status != 0:
                    fail(f"{name}: the crontab line: status {status}, {err[-300:]}")
            return
        if kind not in ("console", "sh", "bash", "python", "cpp"):
            return
        if "apt" in directive:
            self.apt(name, text, env)
            return
        counts["blocks"] += 1
        if kind == "console":
            self.session(name, body, cwd, env)
        elif kind in ("sh", "bash"):
            check = directive.get("check")
            if check == "many":
                for paragraph in text.split("\n\n"):
                    self.many(f"{name} ({paragraph.strip().splitlines()[0]})", paragraph, cwd, env)
                return
            status, out, err = run(text, cwd, env)
            want = int(directive.get("status", "0"))
            if status != want:
                fail(f"{name}: status {status}, not {want}: {(out + err)[-600:]}")
            then = directive.get("then") or check
            if then:
                getattr(self, "then_" + then.replace("-", "_"))(name, cwd, env, out)
        elif kind == "python":
            if directive.get("check") == "readback":
                text += READBACK
            script = where / "block.py"
            script.write_text(text)
            status, out, err = run([sys.executable, str(script)], cwd, env, shell=False)
            if status != 0:
                fail(f"{name}: the Python block failed: {err[-800:]}")
        elif kind == "cpp":
            self.cpp(name, body, where, env)

    def apt(self, name, text, env):
        """An install line, simulated: apt-get finds every package it names."""
        counts["blocks"] += 1
        for line in text.splitlines():
            words = line.split()
            if "install" not in words:
                continue
            packages = [w for w in words[words.index("install") + 1:] if not w.startswith("-")]
            status, out, err = run(["apt-get", "install", "-s", "-q"] + packages, None, env, shell=False)
            if status != 0:
                fail(f"{name}: apt-get does not install {packages}: {err[-300:]}")

    def session(self, name, body, cwd, env):
        """A console block: commands after `$ ` (with their here-documents), each followed by its output."""
        commands, outputs = [], []
        lines = iter(body)
        for line in lines:
            if line.startswith("$ "):
                command = line[2:]
                while command.endswith("\\"):
                    command = command[:-1] + "\n" + next(lines)
                here = re.search(r"<<-?\s*'?(\w+)'?", command)
                if here:  # a here-document: its lines, up to the word, belong to the command
                    for more in lines:
                        command += "\n" + more
                        if more == here.group(1):
                            break
                commands.append(command)
                outputs.append([])
            elif commands:
                outputs[-1].append(line)
            else:
                fail(f"{name}: a console block must start with a command")
                return
        # Each command's marker keeps the status of the command before it, for `echo $?`.
        script = "exec 2>&1\n" + "".join(f"s__=$?; printf '\\036%d\\n' {n}; (exit $s__)\n{c}\n"
                                         for n, c in enumerate(commands))
        _, out, _ = run(script, cwd, env)
        parts = re.split(r"\x1e\d+\n", out)[1:]
        counts["sessions"] += 1
        counts["commands"] += len(commands)
        for command, want, got in zip(commands, outputs, parts + [""] * (len(commands) - len(parts))):
            if not matches(want, got):
                fail(f"{name}: $ {command}\n  shown:\n{indent(want)}\n  printed:\n{indent(got.splitlines())}")

    def synopsis(self, name, program, text):
        help_options = long_options_of_help(run([program, "--help"], None, self.env, shell=False)[1])
        shown = set(re.findall(r"--[a-z][a-z-]*", text))
        if shown != help_options:
            fail(f"{name}: the synopsis of {program} lists {sorted(shown ^ help_options)} unlike --help")

    def cpp(self, name, body, where, env):
        includes = [line for line in body if line.startswith("#include")]
        code = "\n".join(line for line in body if not line.startswith("#include"))
        source = where / "fragment.cpp"
        source.write_text("\n".join(includes + ["#include <iostream>", "#include <string>", "",
                                                "int main() {", code, "}", ""]))
        status, _, err = run("g++ -std=c++20 fragment.cpp $(pkg-config --static --cflags --libs nuvek) -o fragment",
                             where, env)
        if status != 0:
            fail(f"{name}: the C++ fragment does not compile: {err[-800:]}")
            return
        status, _, err = run("./fragment", where, env)
        if status != 0:
            fail(f"{name}: the C++ fragment ran with status {status}: {err[-300:]}")

    # ---- checks of what a block made ------------------------------------
    def expected_scores(self, where):
        paths = sorted(str(p.relative_to(where)) for p in (where / "profiles").rglob("*.prof"))
        return sorted(run([self.nuvek, p], where, self.env, shell=False)[1] for p in paths if "refused" not in p)

    def many(self, name, script, cwd, env):
        """One run per file into scores.tsv; then again with a refused file, which is named."""
        want = self.expected_scores(cwd)
        for refused in (False, True):
            bad = cwd / "profiles" / "refused one.prof"
            if refused:
                bad.write_text("0 1\n")
            status, _, err = run(script, cwd, env)
            rows = sorted(line.removeprefix("./") + "\n" for line in (cwd / "scores.tsv").read_text().splitlines())
            if status != 0 or rows != want:
                fail(f"{name}: status {status}, scored {rows}, not {want}: {err[-300:]}")
            if refused and "refused one.prof: not scored" not in err:
                fail(f"{name} does not name the refused file: {err[-300:]}")
            bad.unlink(missing_ok=True)

    def then_consumer(self, name, cwd, env, out):
        if out.splitlines()[-1:] != [f"examples/surface.prof\t{RESULT}"]:
            fail(f"{name}: the consumer printed {out[-200:]}")
        shutil.rmtree(REPO / "build" / "consumer", ignore_errors=True)

    def then_pkg_config(self, name, cwd, env, out):
        status, got, err = run("./score_profile examples/surface.prof", cwd, env)
        if got != f"examples/surface.prof\t{RESULT}\n":
            fail(f"{name}: the pkg-config build prints {got!r}, {err[-200:]}")

    def then_prefix(self, name, cwd, env, out):
        if not out.rstrip().endswith("/opt/nuvek/lib/python3/dist-packages/nuvek/__init__.py"):
            fail(f"{name}: nuvek is imported from {out.strip()!r}, not from the prefix")

    def then_venv(self, name, cwd, env, out):
        if "/venvs/nuvek-pyenv/" not in (out.splitlines() or [""])[-1]:
            fail(f"{name}: nuvek is imported from {out.strip()[-200:]!r}, not from the environment")

    def then_slurm(self, name, cwd, env, out):
        _, single, _ = run("nuvek-batch --quiet --files-from files.txt", cwd, env)
        if (cwd / "scores.tsv").read_text() != single:
            fail(f"{name}: the joined table differs from one nuvek-batch run")

    # ---- man pages -----------------------------------------------------
    def man_examples(self, page):
        where = self.folder("man-" + page.stem)
        lines = page.read_text().splitlines()
        start = lines.index(".SH EXAMPLES")
        directive, block, examples, shown = {}, None, [], False
        for line in lines[start + 1:]:
            if line.startswith(".SH "):
                break
            if line in (".RS", ".RE"):
                shown = line == ".RS"
                continue
            match = MAN_DIRECTIVE.match(line)
            if match:
                directive = parse_directive(match.group(1))
            elif line == ".nf":
                block = []
            elif line == ".fi":
                examples.append(("\n".join(block), directive))
                block, directive = None, {}
            elif line.startswith(".B ") and shown:
                command = unroff(line[3:])
                if command.startswith('"') and command.endswith('"'):
                    command = command[1:-1]
                if block is not None:
                    block.append(command)
                else:
                    examples.append((command, directive))
                    directive = {}
        # Standard input as the pages show it elsewhere, too.
        for line in lines[:start]:
            if line.startswith('.B "gzip '):
                examples.append((unroff(line[3:]).strip('"'), {}))
        for command, directive in examples:
            name = f"{page.relative_to(REPO)}: {command.splitlines()[0]}"
            if "skip" in directive:
                counts["skipped"] += 1
                skipped.append(f"{name}: {directive['skip']}")
                continue
            counts["man examples"] += 1
            if "xargs" in command:
                self.many(name, command, where, self.env)
                continue
            if re.match(r"^([0-9*]\S*\s+){5}", command):  # a crontab line
                command = re.sub(r"^(\S+\s+){5}", "", command).replace("/srv/station", str(where))
            status, out, err = run(command, where, self.env)
            if status != 0:
                fail(f"{name}: status {status}: {err[-300:]}")
            if command.startswith("gzip"):
                if "nuvek-explain" in command:
                    if "<title>nuvek-explain: -</title>" not in (where / "part42.html").read_text():
                        fail(f"{name}: no page of standard input")
                elif out.split("\t", 1)[-1] != RESULT + "\n":
                    fail(f"{name}: printed {out!r}")
            if command.startswith("sqlite3") and not out:
                fail(f"{name} printed nothing")
            if "--verify" in command and "verified the record station.db: 3 checked, 0 missing, " \
                                         "0 changed on disk, 0 different" not in err:
                fail(f"{name}: {err}")


READBACK = """
import subprocess
for path, value in exact.items():
    line = subprocess.run(["nuvek", path], capture_output=True, text=True).stdout.split("\\t")
    assert f"{value:.6g}" == line[2].strip(), (path, value, line)
    recorded = float(frame.loc[frame["path"] == path, "score_exact"].iloc[0])
    assert recorded.hex() == value.hex(), path
assert len(exact) == 3, exact
"""


def parse_directive(text):
    out = {}
    for part in text.split(";"):
        key, _, value = part.strip().partition(" ")
        out[key] = value
    return out


def matches(want, got):
    """The output shown (lines, a line `…` standing for any lines) against what was printed."""
    expression = "".join("(?:.*\n)*?" if line == "…" else re.escape(line) + "\n" for line in want)
    return re.fullmatch(expression, got) is not None


def indent(lines):
    return "\n".join("    " + line for line in lines)


def long_options_of_help(text):
    options = set()
    for line in text.splitlines():
        match = re.match(r"^  (?:-h,)?(--[a-z][a-z-]*)", line)
        if match:
            options.add(match.group(1))
    return options


# ---- nuvek's messages, statuses and fixed texts ---------------------------
def template_pattern(template):
    expression = re.escape(template)
    expression = re.sub(r"\b(PATH|ARG)\b", ".*", expression)
    expression = re.sub(r"\b(N|K|L|P)\b", "[0-9]+", expression)
    return re.sub(r"\b(X|E)\b", r"-?([0-9.]+(e[-+]?[0-9]+)?|inf|nan)", expression)


def write_cases(folder):
    def pairs(name, xs, ys):
        (folder / name).write_text("".join(f"{x} {y}\n" for x, y in zip(xs, ys)))

    good = [(f"{i * 0.05:.6f}", f"{0.3 * math.sin(i * 0.05 / 7):.9g}") for i in range(600)]
    (folder / "good.prof").write_text("".join(f"{x} {y}\n" for x, y in good))
    (folder / "folder").mkdir()
    (folder / "single.prof").write_text("0 1\n")
    (folder / "equal.prof").write_text("2.5 1\n2.5 2\n2.5 3\n")
    pairs("extent5.prof", [repr(5 * i / 29) for i in range(30)], [f"{math.sin(i):g}" for i in range(30)])
    pairs("extent148.prof", [repr(5.0 if i == 147 else 5 * i / 147) for i in range(148)],
          [f"{math.sin(i):g}" for i in range(148)])
    lines = [f"{x} {y}\n" for x, y in good]
    (folder / "nan.prof").write_text("".join(lines[:2] + [good[2][0] + " nan\n"] + lines[3:]))
    (folder / "huge.prof").write_text("".join(lines[:149] + [good[149][0] + " 3.4e38\n"] + lines[150:]))
    (folder / "cut.prof").write_text("".join(lines[:300]) + "end of data\n")
    (folder / "swapped.prof").write_text("".join(lines[:299] + [lines[300], lines[299]] + lines[301:]))
    (folder / "million.prof").write_text(
        "".join(f"{i * 0.01:.6f} {0.3 * math.sin(i * 0.01 / 7):.9g}\n" for i in range(1000000)))


MESSAGES = [  # template, status, the whole standard error, the command line
    ("Exception: Could not open profile file: PATH", 255,
     "Exception: Could not open profile file: no/such.prof", "nuvek no/such.prof"),
    ("Exception: Could not read profile file: PATH", 255,
     "Exception: Could not read profile file: folder", "nuvek folder"),
    ("Exception: Profile needs at least 2 samples, found N", 255,
     "Exception: Profile needs at least 2 samples, found 1", "nuvek single.prof"),
    ("Exception: Profile x spacing must be a positive number, found X", 255,
     "Exception: Profile x spacing must be a positive number, found 0", "nuvek equal.prof"),
    ("Exception: Profile is too short: its x extent E is not larger than the edge margin 5", 255,
     "Exception: Profile is too short: its x extent 5 is not larger than the edge margin 5", "nuvek extent5.prof"),
    ("Exception: Profile is too short: its x extent E is not larger than the edge margin 5", 255,
     "Exception: Profile is too short: its x extent 5.000000000000001 is not larger than the edge margin 5",
     "nuvek extent148.prof"),
    ("Exception: Profile height at pair K is not a finite number", 255,
     "Exception: Profile height at pair 3 is not a finite number", "nuvek nan.prof"),
    ("Exception: Profile heights are too large to analyse", 255,
     "Exception: Profile heights are too large to analyse", "nuvek huge.prof"),
    ("Exception: Could not write the result line", 255,
     "Exception: Could not write the result line", "nuvek good.prof >/dev/full"),
    ("Exception.", 255, "Exception.", "ulimit -v 60000 && exec nuvek million.prof"),
    ('Warning: ignored the second argument "ARG": only --threshold is understood', 0,
     'Warning: ignored the second argument "-t": only --threshold is understood', "nuvek good.prof -t"),
    ("Warning: profile reading stopped at line L: kept P pairs, ignored the rest of the file", 0,
     "Warning: profile reading stopped at line 301: kept 300 pairs, ignored the rest of the file",
     "nuvek cut.prof"),
    ("Warning: profile x values are not evenly spaced: pair K has x = X, expected E", 0,
     "Warning: profile x values are not evenly spaced: pair 300 has x = 15, expected 14.95", "nuvek swapped.prof"),
    ("Warning: profile x values are not evenly spaced: pair K has x = X, expected E", 255,
     "Warning: profile x values are not evenly spaced: pair 2 has x = 2, expected 0.5\n"
     "Exception: Profile is too short: its x extent 1 is not larger than the edge margin 5",
     "printf '0 1\\n2 1\\n1 1\\n' | nuvek -"),
]
# 766,958,446 samples or more (several GB of memory): too large to run here;
# the unit tests of the padded length check where it reaches 2^31.
NOT_RUN = {"Exception: Profile is too long: N samples"}


def check_nuvek(runner):
    page = (REPO / "man" / "nuvek.1").read_text()
    documented = {unroff(m) for m in re.findall(r'^\.B "((?:Exception|Warning).*)"$', page, re.M)}
    folder = runner.work / "messages"
    folder.mkdir()
    write_cases(folder)
    covered = set(NOT_RUN)
    for template, want_status, want_err, command in MESSAGES:
        covered.add(template)
        status, out, err = run(command, folder, runner.env)
        ok = status == want_status and err.rstrip("\n") == want_err
        ok = ok and (re.fullmatch(r"[^\t]+\t[^\t]+\t[^\t]+\n", out) if want_status == 0 else not out)
        ok = ok and any(re.fullmatch(template_pattern(template), line) for line in want_err.splitlines())
        if not ok:
            fail(f"{template}: status {status}, stdout {out[:200]!r}, stderr {err[:300]!r}")
        counts["messages"] += 1
    if documented != covered:
        fail(f"man/nuvek.1 lists other messages than are checked: {sorted(documented ^ covered)}")
    # The usage line, the version and the help text.
    usage = unroff(re.search(r'^\.B "(Usage: nuvek [^"]*)"$', page, re.M).group(1))
    for args in ("", "a b c"):
        status, out, err = run(f"nuvek {args}", folder, runner.env)
        if status != 255 or out != usage + "\n" or err:
            fail(f"usage with '{args}': status {status}, {out}{err}")
    help_text = run("nuvek --help", folder, runner.env)
    if help_text[0] != 0 or help_text[2] or not help_text[1].startswith(usage + "\n"):
        fail(f"nuvek --help: status {help_text[0]}, {help_text[2]}")
    if run("nuvek -h", folder, runner.env) != help_text:
        fail("nuvek -h differs from nuvek --help")
    status, out, _ = run("nuvek examples/surface.prof --threshold", runner.samples, runner.env)
    if status != 0 or not out.endswith("\tthresholded\n"):
        fail(f"--threshold: {out}")


def check_front_ends(runner):
    """The companions' help, version and usage error, as their man pages and docs/ give them."""
    docs = "".join(p.read_text() for p in sorted((REPO / "docs").glob("*.md")))
    for program, valued in (("nuvek-explain", "--html"), ("nuvek-batch", "--output")):
        page = (REPO / "man" / f"{program}.1").read_text()
        status, out, err = run([program, "--help"], None, runner.env, shell=False)
        if status != 0 or err or not re.search(rf"^Usage: {program} \[OPTIONS\]", out, re.M):
            fail(f"{program} --help: status {status}, {err[:300]}")
        synopsis = page[page.index(".SH SYNOPSIS"):page.index(".SH DESCRIPTION")]
        shown = set(re.findall(r"--[a-z][a-z-]*", unroff(synopsis)))
        if shown != long_options_of_help(out):
            fail(f"man/{program}.1's synopsis lists {sorted(shown ^ long_options_of_help(out))} unlike --help")
        version = re.search(r'^\.TH .*"nuvek ([^"]*)"', page, re.M).group(1)
        status, out, _ = run([program, "--version"], None, runner.env, shell=False)
        if status != 0 or out != f"{program} version {version}\n":
            fail(f"{program} --version: status {status}, {out}")
        status, out, err = run([program, "part42.prof", valued], runner.samples, runner.env, shell=False)
        want = f"{program}: {valued}: 1 required FILE missing\nTry '{program} --help' for more information.\n"
        if status != 2 or out or err != want:
            fail(f"{program}'s usage error: status {status}, {err}")
        for line in want.splitlines():
            if line not in docs:
                fail(f"docs/ lacks {program}'s usage error line {line}")
            if line not in unroff(page):
                fail(f"man/{program}.1 lacks the usage error line {line}")
    message = re.search(r"^(nuvek-batch: no file in txtdir/ .*)$", docs, re.M)
    if not message or message.group(1) not in unroff((REPO / "man" / "nuvek-batch.1").read_text()):
        fail("man/nuvek-batch.1 lacks docs/batch.md's message of a folder without a matching file")


def check_readme(runner):
    """The README's first set-up command, run as written, prints the result line the README shows."""
    readme = (REPO / "README.md").read_text()
    setup = [line[6:] for line in readme.splitlines() if line.startswith("    $ ")]
    if len(setup) != 2:
        fail(f"the README has {len(setup)} set-up commands, not 2")
        return
    status, out, err = run(setup[0], REPO, runner.env)
    last = out.splitlines()[-1:] or [""]
    if status != 0 or last[0] not in readme.splitlines():
        fail(f"the README lacks the result line of its set-up command: {last[0]!r} (status {status})")


FORMAT_REFUSALS = [  # the template formats.md lists, the arguments that give it
    ("Profile file PATH has no row of numbers after a header of at most 200 lines", ["header_only.txt"]),
    ("Profile file PATH has N columns (...) and which are x and y is not clear: choose them with --columns X,Y",
     ["unclear.csv"]),
    ("--units U needs a file that declares its units, and PATH declares none for ...", ["plain.csv", "--units", "mm"]),
    ("Profile file PATH is an X3P file, whose lengths are in metres: choose the unit to score in with --units "
     "(--units mm, for example)", ["measurements/a.x3p"]),
    ("Profile file PATH is an X3P surface of N rows: choose one with --row K (0 to N-1)",
     ["surface.x3p", "--units", "mm"]),
]


def check_formats(runner):
    folder = runner.folder("format-refusals")
    (folder / "header_only.txt").write_text("a b c\n1 2 3 x\n" + "".join(f"note {i}\n" for i in range(1, 251)))
    (folder / "unclear.csv").write_text("a,b,c\n5,2,3\n7,3,4\n")
    (folder / "plain.csv").write_text("x,y\n0,1\n1,2\n")
    section = " ".join((REPO / "docs" / "formats.md").read_text().split())
    for template, arguments in FORMAT_REFUSALS:
        if f"`{template}`" not in section:
            fail(f"docs/formats.md lacks {template}")
        status, _, err = run(["nuvek-explain"] + arguments, folder, runner.env, shell=False)
        got = "\n".join(line[len("Exception: "):] for line in err.splitlines() if line.startswith("Exception: "))
        expression = re.escape(template).replace(re.escape("..."), ".*").replace("N\\-1", "[0-9]+")
        expression = re.sub(r"\b(PATH|U)\b", ".*", expression)
        expression = re.sub(r"\bN\b", "[0-9]+", expression)
        if status == 0 or not re.fullmatch(expression, got):
            fail(f"{template}: nuvek-explain says {got!r} (status {status})")
    status, out, _ = run("nuvek-batch --quiet --units mm --pattern '*.x3p' measurements/", folder, runner.env)
    if "\tscored\t" not in out:
        fail(f"nuvek-batch scores none of the X3P measurements: {out}")


def slug(heading):
    """The anchor a Markdown renderer gives a heading."""
    text = re.sub(r"[^\w\- ]", "", heading.strip().lower().replace("`", ""))
    return text.replace(" ", "-")


def check_links():
    """Every relative link of the README and docs/ reaches a file, and its anchor a heading there."""
    documents = [REPO / "README.md"] + sorted((REPO / "docs").glob("*.md"))
    for document in documents:
        for target in re.findall(r"\]\(([^)\s]+)\)", document.read_text()):
            if re.match(r"[a-z]+:", target):
                continue
            path, _, anchor = target.partition("#")
            linked = (document.parent / path).resolve() if path else document
            if not linked.exists():
                fail(f"{document.relative_to(REPO)}: the link {target} reaches no file")
            elif anchor and linked.suffix == ".md":
                headings = {slug(h) for h in re.findall(r"^#+ (.*)$", linked.read_text(), re.M)}
                if anchor not in headings:
                    fail(f"{document.relative_to(REPO)}: the link {target} reaches no heading")


# ---- the dump -------------------------------------------------------------
def check_dump(env):
    """What the dump holds; run where the dump's folder is this run's own."""
    work = Path(tempfile.mkdtemp())
    dump = DUMP_DIR / "nuvek.prof"
    problems = []

    def nuvek(*args, stdin=None):
        return subprocess.run(["nuvek", *args], cwd=work, env=env, input=stdin, capture_output=True).returncode

    rows = [(3 + i * 0.0625 + (0.05 if i == 200 else 0), (i % 37 - 18) / 256) for i in range(400)]
    (work / "dumped.prof").write_text("".join(f"{x:.4f} {y:.8f}\n" for x, y in rows))
    x0, step = rows[0][0], (float(f"{rows[-1][0]:.4f}") - rows[0][0]) / 399
    expected = "".join(f"{i * step + x0:10.8f}\t{y:.8f}\n" for i, (_, y) in enumerate(rows))
    nuvek("dumped.prof")
    if not dump.exists() or dump.read_text() != expected:
        problems.append("the dump is not the profile on its grid")
    elif not dump.read_text().splitlines()[200].startswith("15.50000000"):
        problems.append("the dump should hold the grid's x, not the file's")
    long_rows = "".join(f"{i * 0.0625:.4f} {(i % 37 - 18) / 256:.8f}\n" for i in range(70000))
    (work / "long.prof").write_text(long_rows)
    nuvek("long.prof")
    want = "".join(f"{i * 0.0625:10.8f}\t{(i % 37 - 18) / 256:.8f}\n" for i in range(70000))
    if dump.read_text() != want:
        problems.append("the dump of a long profile differs")
    dump.unlink()
    nuvek("-", stdin=(work / "dumped.prof").read_bytes())
    if dump.read_text() != expected:
        problems.append("the dump from standard input differs")
    (work / "short.prof").write_text("".join((work / "dumped.prof").read_text().splitlines(True)[:20]))
    short = "".join(expected.splitlines(True)[:20])
    if nuvek("short.prof") != 255 or dump.read_text() != short:
        problems.append("a refused profile leaves no dump")
    nuvek("no/such.prof")
    if dump.read_text() != short:
        problems.append("a file that cannot be opened replaced the dump")
    shutil.rmtree(work)
    return problems


def dump_in_own_folder(runner):
    """check_dump in a mount namespace of its own, with a private folder on the dump's path."""
    made = None
    for folder in (Path("/Users"), Path("/Users/jorby"), DUMP_DIR):
        if not folder.exists():
            try:
                DUMP_DIR.mkdir(parents=True)
                made = folder
            except OSError:
                pass
            break
    try:
        private = runner.work / "dumps"
        private.mkdir()
        if DUMP_DIR.is_dir() and subprocess.run(["unshare", "--mount", "--propagation", "private", "true"],
                                                capture_output=True).returncode == 0:
            done = subprocess.run(
                ["unshare", "--mount", "--propagation", "private", "sh", "-c",
                 'mount --bind "$1" "$2" && exec "$3" "$4" --dump-check', "_", str(private), str(DUMP_DIR),
                 sys.executable, __file__], env=runner.env, capture_output=True, text=True)
            problems = done.stdout.splitlines() if done.returncode == 1 else [f"dump check: {done.stderr}"]
            if done.returncode != 0:
                for problem in problems:
                    fail(problem)
        elif os.access(DUMP_DIR, os.W_OK):
            print("docs: no mount namespace here; the dump is checked where other runs may write it too")
            for problem in check_dump(runner.env):
                fail(problem)
        else:
            print(f"docs: {DUMP_DIR} cannot be made here; the dump is not checked")
    finally:
        if made:
            shutil.rmtree(made, ignore_errors=True)


def main():
    if sys.argv[1:] == ["--dump-check"]:
        problems = check_dump(dict(os.environ))
        print("\n".join(problems))
        sys.exit(1 if problems else 0)
    build = Path(sys.argv[1] if len(sys.argv) > 1 else REPO / "build" / "release").resolve()
    interpreter = cached(build, "Python_EXECUTABLE")
    if interpreter and Path(interpreter).resolve() != Path(sys.executable).resolve():
        os.execv(interpreter, [interpreter, __file__, str(build)])
    work = Path(tempfile.mkdtemp(prefix="nuvek-docs-"))
    try:
        runner = Runner(build, work)
        check_links()
        check_readme(runner)
        check_nuvek(runner)
        check_front_ends(runner)
        check_formats(runner)
        dump_in_own_folder(runner)
        for document in [REPO / "README.md"] + sorted((REPO / "docs").glob("*.md")):
            runner.markdown(document)
        for page in sorted((REPO / "man").glob("*.1")):
            runner.man_examples(page)
    finally:
        shutil.rmtree(work, ignore_errors=True)
        shutil.rmtree(REPO / "build" / "consumer", ignore_errors=True)
    for line in skipped:
        print(f"docs: not run: {line}")
    summary = ", ".join(f"{count} {what}" for what, count in counts.items())
    if failures:
        print(f"docs: {len(failures)} failed; {summary}")
        sys.exit(1)
    print(f"docs: the programs agree with the README, docs/ and the man pages: {summary}")


if __name__ == "__main__":
    main()
