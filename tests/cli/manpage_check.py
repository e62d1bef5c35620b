#!/usr/bin/env python3
"""The manual pages against the programs: each page's OPTIONS section lists exactly the options
of the program's usage text, the options it adds under "Further options" are accepted by the
program, every page has its sections, and groff renders each page without a warning.

  manpage_check.py --pages DIR --program NAME=PATH ... [--groff GROFF]

For each program of the table below (each must be given with --program) the usage text is taken
from the program itself and its options are compared with DIR/NAME.1. Options are compared by
their form: "--max-dec=<val>" in a usage text and "\\-\\-max\\-dec=\\fIN\\fR" on a page are
the same option "--max-dec=*" (a placeholder, whatever its name, is "*"). Every difference is
reported with the program, the side it is missing on and the option as written there. Without
groff (--groff not given or not found) the rendering check is skipped, and said so.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys

SECTIONS = ["NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "INPUT", "OUTPUT", "EXIT STATUS",
            "EXAMPLES"]
FURTHER = "Further options"  # the page's subsection of options the usage text leaves out


# ---------------------------------------------------------------------------------------------
# Usage texts: each program's own layout.
# ---------------------------------------------------------------------------------------------

def placeholders(text):
    """"<val>" and "<format>" are placeholders."""
    return re.sub(r"<[^<>]*>", "*", text)


def tessik_usage(text):
    """Option lines after "Possible options:", the option and its value names before a tab."""
    out = {}
    body = text.split("Possible options:", 1)[1] if "Possible options:" in text else ""
    for line in body.splitlines():
        if line.startswith("-"):
            words = line.split("\t", 1)[0].split()
            form = " ".join([words[0]] + ["*"] * (len(words) > 1))
            out[form] = line.split("\t", 1)[0]
    return out


def column_usage(text):
    """Lines "  -x, --long=<val>   description": the option column, alternatives split."""
    out = {}
    for line in text.splitlines():
        m = re.match(r"  (-\S.*?)(?:\s{2,}|$)", line)
        if m:
            for alt in m.group(1).split(", "):
                out[placeholders(alt.strip())] = alt.strip()
    return out


def synopsis_usage(text):
    """"usage: prog [--a] [--b] FILE ...": every word that begins with a dash."""
    out = {}
    for word in re.findall(r"(?<![\w-])(-{1,2}[A-Za-z][-\w]*(?:=\S+?)?)(?=[\]\s]|$)", text):
        out[placeholders(word)] = word
    return out


# ---------------------------------------------------------------------------------------------
# Whether a program accepts an option it does not list: run it so that it stops right after
# taking its arguments, and look for its word for an unknown option.
# ---------------------------------------------------------------------------------------------

def instance(form):
    """An argument of the option's form: optional parts left out, placeholders given 1."""
    return re.sub(r"\[[^\]]*\]", "", form).replace("*", "1")


def probe_morvane(path, form):
    # -h ends the run once every argument is taken; --deps-only lets the printers pass.
    proc = subprocess.run([path, "--deps-only", instance(form), "-h"], capture_output=True,
                          text=True, timeout=60)
    return "unknown option" not in proc.stderr, proc.stderr.strip()


def probe_qbfcert(path, form):
    # -h ends the run where it stands; an unknown option before it gives the usage error.
    proc = subprocess.run([path, instance(form), "-h"], capture_output=True, text=True,
                          timeout=60)
    return proc.returncode == 0, proc.stderr.strip()


# name: arguments that print the usage text, the stream it is on, its layout, the probe for
# options the usage text leaves out (None: the program has none).
PROGRAMS = {
    "tessik": (["-t"], "stdout", tessik_usage, None),
    "morvane": (["-h"], "stdout", column_usage, probe_morvane),
    "qbfcert": (["-h"], "stdout", synopsis_usage, probe_qbfcert),
    "qrpcheck": ([], "stderr", synopsis_usage, None),
}


# ---------------------------------------------------------------------------------------------
# Manual pages: the OPTIONS section's tags.
# ---------------------------------------------------------------------------------------------

FONT_MACROS = {"B": "B", "I": "I", "R": "R", "BI": "BI", "IB": "IB", "BR": "BR", "RB": "RB",
               "IR": "IR", "RI": "RI"}


def macro_args(rest):
    return [a[1:-1] if a.startswith('"') else a for a in re.findall(r'"[^"]*"|\S+', rest)]


def runs(line):
    """A tag line as (text, italic) pieces: font macros and in-line font escapes."""
    if line.startswith("."):
        name, _, rest = line[1:].partition(" ")
        fonts = FONT_MACROS.get(name)
        if fonts is None:
            return []
        args = macro_args(rest)
        if len(fonts) == 1:
            args, fonts = [" ".join(args)], fonts
        pieces = []
        for i, arg in enumerate(args):
            pieces += escapes(arg, fonts[i % len(fonts)] == "I")
        return pieces
    return escapes(line, False)


def escapes(text, italic):
    out = []
    for part in re.split(r"(\\f[BIRP])", text):
        if re.fullmatch(r"\\f[BIRP]", part):
            italic = part == "\\fI"
            continue
        part = part.replace("\\-", "-").replace("\\(aq", "'").replace("\\&", "")
        if part:
            out.append((part, italic))
    return out


def option_form(pieces):
    """(form, as written): an italic run is a placeholder "*", shown as <name>."""
    form = shown = ""
    for text, italic in pieces:
        if italic:
            lead, core, tail = re.match(r"(\s*)(.*?)(\s*)$", text).groups()
            form += lead + "*" + tail
            shown += lead + "<" + core + ">" + tail
        else:
            form += text
            shown += text
    return form, shown


def page_options(path):
    """The page's sections, and the OPTIONS tags: {form: as written} above the further
    subsection and in it."""
    lines = open(path, encoding="utf-8").read().splitlines()
    sections, listed, further = [], {}, {}
    section = subsection = None
    for i, line in enumerate(lines):
        if line.startswith(".SH"):
            section = " ".join(macro_args(line[3:]))
            sections.append(section)
            subsection = None
        elif line.startswith(".SS"):
            subsection = " ".join(macro_args(line[3:]))
        elif line.startswith(".TP") and section == "OPTIONS" and i + 1 < len(lines):
            form, shown = option_form(runs(lines[i + 1]))
            target = further if subsection and subsection.startswith(FURTHER) else listed
            for f, s in zip(form.split(", "), shown.split(", ")):
                target[f.strip()] = s.strip()
    return sections, listed, further


# ---------------------------------------------------------------------------------------------

def usage_of(name, path):
    argv, stream, layout, _ = PROGRAMS[name]
    proc = subprocess.run([path] + argv, capture_output=True, text=True, timeout=60)
    return layout(proc.stdout if stream == "stdout" else proc.stderr)


def check(name, path, page, groff):
    problems = []
    page_name = os.path.basename(page)
    usage = usage_of(name, path)
    if not usage:
        return [f"{name}: no options found in its usage text "
                f"({name} {' '.join(PROGRAMS[name][0])})"]
    sections, listed, further = page_options(page)
    if [s for s in sections if s in SECTIONS] != SECTIONS:
        problems.append(f"{page_name}: sections {sections}; wanted {', '.join(SECTIONS)}, each "
                        f"once and in this order (others may come between and after them)")
    usage_cmd = f"{name} {' '.join(PROGRAMS[name][0])}".strip()
    only_usage = [usage[f] for f in usage if f not in listed and f not in further]
    if only_usage:
        problems.append(f"{name}: in the usage text ({usage_cmd}) but not in {page_name} "
                        f"OPTIONS: {', '.join(only_usage)}")
    only_page = [listed[f] for f in listed if f not in usage]
    if only_page:
        problems.append(f"{name}: in {page_name} OPTIONS but not in the usage text "
                        f"({usage_cmd}): {', '.join(only_page)} (an option the usage text "
                        f"leaves out belongs under .SS \"{FURTHER} ...\")")
    moved = [further[f] for f in further if f in usage]
    if moved:
        problems.append(f"{name}: under \"{FURTHER}\" in {page_name} but listed by the usage "
                        f"text ({usage_cmd}), so above it: {', '.join(moved)}")
    probe = PROGRAMS[name][3]
    for form in further:
        if form in usage:
            continue
        if probe is None:
            problems.append(f"{name}: {page_name} has \"{FURTHER}\" ({further[form]}), but "
                            f"{name} has no options beyond its usage text")
            continue
        accepted, err = probe(path, form)
        if not accepted:
            problems.append(f"{name}: {page_name} documents {further[form]}, which {name} does "
                            f"not accept ({instance(form)}: {err[:200]!r})")
    if groff:
        proc = subprocess.run([groff, "-man", "-ww", "-z", page], capture_output=True,
                              text=True, timeout=60)
        if proc.returncode or proc.stderr:
            problems.append(f"{page_name}: groff -man -ww -z warns:\n{proc.stderr}")
    return problems


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--pages", required=True)
    ap.add_argument("--program", action="append", default=[], metavar="NAME=PATH")
    ap.add_argument("--groff", default=shutil.which("groff"))
    args = ap.parse_args()
    paths = dict(p.split("=", 1) for p in args.program)
    missing = [n for n in PROGRAMS if n not in paths]
    if missing:
        print(f"not given: {', '.join('--program ' + n + '=PATH' for n in missing)}")
        return 1
    groff = args.groff if args.groff and shutil.which(args.groff) else None
    if not groff:
        print("groff not found: the pages' rendering is not checked")
    problems = []
    for name in PROGRAMS:
        problems += check(name, paths[name], os.path.join(args.pages, name + ".1"), groff)
    for p in problems:
        print("FAIL " + p)
    print(f"{len(PROGRAMS)} pages, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
