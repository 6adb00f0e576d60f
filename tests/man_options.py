#!/usr/bin/env python3
"""A program's man page against its --help: the same options, values and exit statuses.

nuvek-batch and nuvek-explain build --help from the one definition of each
option (CLI11); their man pages are written by hand. This holds the two
together: every option of the OPTIONS section is one that --help lists, with
the same value name or the same accepted values, and the other way round; and
the EXIT STATUS section names the statuses that the help's footer names.
nuvek's help is prose: the options it names, with --help, are those of the page.

Usage: man_options.py PROGRAM MAN_PAGE
"""

import re
import subprocess
import sys


def unroff(text):
    text = re.sub(r"\\f[BIRP]", "", text)
    for escape, plain in (("\\-", "-"), ("\\(dq", '"'), ("\\(aq", "'"), ("\\e", "\\"), ("\\%", "")):
        text = text.replace(escape, plain)
    return text


def roff_words(line):
    """The words of a .B/.BI/.BR line, quotes joined and removed."""
    _, _, rest = line.partition(" ")
    return "".join(quoted or bare for quoted, bare in re.findall(r'"([^"]*)"|(\S+)', rest))


def sections(page):
    """Section name -> its lines."""
    out, name = {}, None
    for line in page.splitlines():
        if line.startswith(".SH "):
            name = line[4:].strip('"')
            out[name] = []
        elif name:
            out[name].append(line)
    return out


def values(shown):
    """An option's value: a name (N, FILE) or a set of accepted values."""
    shown = shown.strip()
    if not shown:
        return frozenset()
    return frozenset(shown.split("|")) if "|" in shown else frozenset([shown])


def man_options(lines):
    """--option -> the union of the values its .TP entries give."""
    options = {}
    for previous, line in zip(lines, lines[1:]):
        if previous != ".TP":
            continue
        entry = unroff(roff_words(line))
        match = re.match(r"^(?:-[a-z], )?(--[a-z][a-z-]*)(?: (.*?))?(?:, -[a-z])?$", entry)
        if match:
            options.setdefault(match.group(1), set()).update(values(match.group(2) or ""))
    return {name: frozenset(accepted) for name, accepted in options.items()}


def help_options(text):
    """--option -> its values, from CLI11's option lines."""
    options = {}
    for line in text.splitlines():
        match = re.match(r"^  (?:-h,)?(--[a-z][a-z-]*)(?: (\S+))?", line)
        if match:
            shown = (match.group(2) or "").split(":")[0]  # "N:UINT in [1 - 4096]": the name
            options[match.group(1)] = values(shown)
    return options


def statuses_of_help(text):
    footer = text[text.index("Exit status:"):] if "Exit status:" in text else ""
    paragraph = footer.split("\n\n")[0].replace("\n", " ")
    return set(re.findall(r"(?:Exit status:|;|\.) (\d+) ", paragraph))


def main():
    program, page_path = sys.argv[1], sys.argv[2]
    page = sections(open(page_path, encoding="utf-8").read())
    done = subprocess.run([program, "--help"], capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"{program} --help: status {done.returncode}")
    documented = man_options(page["OPTIONS"])
    problems = []
    if "[OPTIONS]" in done.stdout:
        listed = help_options(done.stdout)
        for name in sorted(set(documented) | set(listed)):
            if name not in listed:
                problems.append(f"{name}: in the man page, not in --help")
            elif name not in documented:
                problems.append(f"{name}: in --help, not in the man page's OPTIONS")
            elif documented[name] != listed[name]:
                problems.append(f"{name}: the man page gives {sorted(documented[name])}, "
                                f"--help {sorted(listed[name])}")
        status_lines = page["EXIT STATUS"]
        documented_statuses = {unroff(line[3:]) for prev, line in zip(status_lines, status_lines[1:])
                               if prev == ".TP" and line.startswith(".B ")}
        if statuses_of_help(done.stdout) != documented_statuses:
            problems.append(f"exit statuses: --help names {sorted(statuses_of_help(done.stdout))}, "
                            f"the man page {sorted(documented_statuses)}")
    else:
        named = set(re.findall(r"--[a-z][a-z-]*", done.stdout)) | {"--help"}
        if named != set(documented):
            problems.append(f"--help names {sorted(named)}, the man page's OPTIONS {sorted(documented)}")
    for problem in problems:
        print(f"{page_path}: {problem}")
    if problems:
        sys.exit(1)
    print(f"{page_path}: {len(documented)} options agree with {program} --help")


if __name__ == "__main__":
    main()
