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

import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

from docs_checks import (check_dump, check_formats, check_front_ends, check_links, check_nuvek, check_readme,
                         dump_in_own_folder)
from docs_support import REPO, RESULT, cached, counts, fail, failures, long_options_of_help, make_samples, run, \
    skipped, unroff

BLOCK_START = re.compile(r"^(\s*)```(\S*)\s*$")
DIRECTIVE = re.compile(r"^\s*<!-- docs: (.*?) -->\s*$")
MAN_DIRECTIVE = re.compile(r'^\.\\" docs: (.*)$')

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
            if "--verify" in command and not re.search(r"verified the record station\.db: [1-9][0-9]* checked, "
                                                       r"0 missing, 0 changed on disk, 0 different", err):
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
