"""The docs check's fixed checks: nuvek's messages, statuses and texts, the companions' command lines,
the readers' refusals, the README's set-up command, the links, and the dump."""

import math
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

from docs_support import DUMP_DIR, REPO, counts, fail, long_options_of_help, run, unroff

def template_pattern(template):
    expression = re.escape(template)
    expression = re.sub(r"\b(PATH|ARG)\b", ".*", expression)
    expression = re.sub(r"\bFORMAT\b", "[a-z0-9]+", expression)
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
    (folder / "export.csv").write_text("x,y\n" + "".join(f"{i / 10},{math.sin(i)}\n" for i in range(200)))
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
    ("Warning: PATH is read as FORMAT by nuvek-batch and nuvek-explain; nuvek reads only x y pairs", 255,
     "Warning: profile reading stopped at line 1: kept 0 pairs, ignored the rest of the file\n"
     "Warning: export.csv is read as text by nuvek-batch and nuvek-explain; nuvek reads only x y pairs\n"
     "Exception: Profile needs at least 2 samples, found 0", "nuvek export.csv"),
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
                 sys.executable, str(Path(__file__).with_name("docs.py"))], env=runner.env, capture_output=True,
                text=True)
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
