#!/usr/bin/env python3
"""Every command that README.md and the pages of doc/ show in a fenced block still runs.

  doc_commands_check.py --root REPO --program NAME=PATH ... [--python-path DIR] [--list]

The commands are taken from the fenced blocks: in a `console` block the lines after "$ ", the
lines that follow one up to the next "$ " being its output as shown; in a `sh` block or one
without a language every line (a trailing backslash joins the next one, a "# ..." after two
blanks is a comment, and so is a line that starts with "#"; a line that does not start with a
word that can name a program is shown output); a `python` block is one program. A command runs when it needs only the
repository and the programs given with --program: every program it calls is one of those, a
shell built-in or a decompressor, and every word that names a file (one with a slash or a
formula's suffix) is a file or folder of the repository, or is written by an earlier command
of the same block. Other commands (make targets, compilers, placeholders such as
`formula.qdimacs` or `path/to/formulas`) are listed as skipped, with the reason.

A command that runs must end with status 0, 10 or 20 (the solvers' answers) within 60 s, and
the output that a console block shows for it must appear in what it prints, line by line in
that order ("..." stands for any lines; the CPU time of tessik's RESULT line may differ). A
python block runs with the module's build folder (--python-path) on PYTHONPATH; without one
the python blocks are skipped.

Each block runs in a fresh folder that holds links to the top-level entries of the repository,
so that the commands find `examples/...` and the files they write stay out of the tree.
"""
import argparse
import glob
import os
import re
import shlex
import subprocess
import sys
import tempfile

FENCE = re.compile(r"^\s*```(\S*)\s*$")
# Programs a shown command may call besides the ones given with --program.
SHELL_WORDS = {"echo", "cat", "case", "esac", "true", "false", "test", "printf"}
DECOMPRESSORS = {"zcat", "gzip", "bzip2", "bzcat", "xz", "xzcat", "zstd", "zstdcat"}
FILE_SUFFIX = re.compile(r"\.(qdimacs|qcnf|cnf|dimacs|qcir|qrp|bqrp|aag|aig|py|tsv|md|c|cpp)"
                         r"(\.(gz|bz2|xz|zst))?$")
OK_STATUS = {0, 10, 20}


def blocks(path):
    """(language, first line number, lines) of every fenced block of a page."""
    found = []
    lines = open(path, encoding="utf-8").read().split("\n")
    i = 0
    while i < len(lines):
        m = FENCE.match(lines[i])
        if not m:
            i += 1
            continue
        lang, start, body = m.group(1), i + 2, []
        i += 1
        while i < len(lines) and not FENCE.match(lines[i]):
            body.append(lines[i])
            i += 1
        found.append((lang, start, body))
        i += 1
    return found


def strip_comment(line):
    """The line without a comment that starts after two blanks, outside quotes."""
    quote = None
    for j, ch in enumerate(line):
        if quote:
            if ch == quote:
                quote = None
        elif ch in "'\"":
            quote = ch
        elif ch == "#" and line[max(0, j - 2):j] == "  ":
            return line[:j].rstrip()
    return line.rstrip()


def commands_of(lang, body):
    """(command, shown output lines or None) of a console, sh or plain block."""
    cmds = []
    if lang == "console":
        for line in body:
            if line.startswith("$ "):
                cmds.append([line[2:], []])
            elif cmds:
                cmds[-1][1].append(line)
        return [(c, out) for c, out in cmds]
    pending = ""
    for line in body:
        if line.lstrip().startswith("#"):
            continue
        line = strip_comment(line)
        if line.endswith("\\"):
            pending += line[:-1] + " "
            continue
        line = pending + line
        pending = ""
        # Only a line that starts with a word that can name a program is a command (the
        # others are shown output or a grammar).
        if re.match(r"^([A-Z_]+=\S*\s+)*[a-z][a-z0-9_.+-]*(\s|$)", line.strip()):
            cmds.append((line.strip(), None))
    return cmds


def words_of(cmd):
    """The words of a command split as a shell splits them, or None when it cannot be."""
    try:
        lex = shlex.shlex(cmd, posix=True, punctuation_chars=";|&<>()")
        lex.whitespace_split = True
        return list(lex)
    except ValueError:
        return None


def skip_reason(cmd, programs, written, root):
    """Why the command cannot run here, or None when it can."""
    if "<" in cmd.replace("2>", "").replace("<(", "") and re.search(r"<[a-z-]+>", cmd):
        return "a placeholder"
    words = words_of(cmd)
    if words is None:
        return "not a shell command"
    if any(w.startswith("[") for w in words):
        return "a synopsis"
    first_of_segment = True
    after_redirect = False
    for w in words:
        if w in (";", "|", "&&", "||", "(", ")", ";;"):
            first_of_segment = True
            continue
        if w in (">", ">>", "<", "2>", "&"):
            after_redirect = w != "&"
            continue
        if after_redirect:
            after_redirect = False
            if w.startswith("/dev/"):
                continue
            written.add(w)
            continue
        if first_of_segment:
            first_of_segment = False
            if re.match(r"^[A-Z_]+=", w):
                first_of_segment = True
                continue
            if w not in programs and w not in SHELL_WORDS and w not in DECOMPRESSORS \
                    and w != "python3":
                return "calls %s" % w
            continue
        if w.startswith("-") and "=" in w:
            w = w.split("=", 1)[1]
        elif w.startswith("-"):
            continue
        if "/" in w or FILE_SUFFIX.search(w):
            if w.startswith("/dev/") or w in written:
                continue
            if not os.path.exists(os.path.join(root, w)):
                return "names %s, which the repository lacks" % w
    return None


def without_times(line):
    """The line with its run time masked: the CPU seconds of tessik's RESULT line."""
    line = line.rstrip()
    words = line.split(" ")
    if words[0] == "RESULT:" and len(words) > 3:
        words[3] = "TIME"
    return " ".join(words)


def shown_output_found(shown, actual):
    """True when the shown lines appear in the actual output in order ("..." for any lines),
    run times masked."""
    got = [without_times(l) for l in actual.split("\n")]
    pos = 0
    for line in shown:
        line = without_times(line)
        if line == "..." or not line:
            continue
        while pos < len(got) and got[pos] != line:
            pos += 1
        if pos == len(got):
            return False
        pos += 1
    return True


def fresh_folder(root, tmp, n):
    folder = os.path.join(tmp, "block%d" % n)
    os.makedirs(folder)
    for entry in os.listdir(root):
        if entry.startswith(".") or entry == "build":
            continue
        os.symlink(os.path.join(root, entry), os.path.join(folder, entry))
    return folder


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--program", action="append", default=[], help="NAME=PATH")
    ap.add_argument("--python-path")
    ap.add_argument("--list", action="store_true", help="say what runs and what is skipped")
    args = ap.parse_args()
    root = os.path.abspath(args.root)
    programs = {}
    for name_path in args.program:
        name, path = name_path.split("=", 1)
        programs[name] = os.path.abspath(path)
    pages = [os.path.join(root, "README.md")] + sorted(glob.glob(os.path.join(root, "doc", "*.md")))

    with tempfile.TemporaryDirectory() as tmp:
        bindir = os.path.join(tmp, "bin")
        os.makedirs(bindir)
        for name, path in programs.items():
            os.symlink(path, os.path.join(bindir, name))
        env = dict(os.environ)
        env["PATH"] = bindir + os.pathsep + env.get("PATH", "")
        if args.python_path:
            env["PYTHONPATH"] = os.path.abspath(args.python_path)
        failures, ran, skipped, n = [], 0, 0, 0
        for page in pages:
            rel = os.path.relpath(page, root)
            for lang, start, body in blocks(page):
                where = "%s:%d" % (rel, start)
                if lang == "python":
                    if not args.python_path or "import vexl" not in "\n".join(body):
                        skipped += 1
                        continue
                    n += 1
                    folder = fresh_folder(root, tmp, n)
                    p = subprocess.run([sys.executable, "-"], input="\n".join(body) + "\n",
                                       cwd=folder, env=env, capture_output=True, text=True,
                                       timeout=60)
                    ran += 1
                    if p.returncode != 0:
                        failures.append("%s: the python block ends with status %d:\n%s"
                                        % (where, p.returncode, p.stderr[-2000:]))
                    elif args.list:
                        print("ran %s: python block" % where)
                    continue
                if lang not in ("", "sh", "console"):
                    continue
                folder = None
                written = set()
                for cmd, shown in commands_of(lang, body):
                    reason = skip_reason(cmd, programs, written, root)
                    if reason:
                        skipped += 1
                        if args.list:
                            print("skipped %s: %s (%s)" % (where, cmd, reason))
                        continue
                    if folder is None:
                        n += 1
                        folder = fresh_folder(root, tmp, n)
                    try:
                        p = subprocess.run(["sh", "-c", cmd], cwd=folder, env=env,
                                           capture_output=True, text=True, timeout=60)
                    except subprocess.TimeoutExpired:
                        failures.append("%s: %s: no end within 60 s" % (where, cmd))
                        continue
                    ran += 1
                    if args.list:
                        print("ran %s: %s (status %d)" % (where, cmd, p.returncode))
                    if p.returncode not in OK_STATUS:
                        failures.append("%s: %s: status %d\n%s" % (where, cmd, p.returncode,
                                                                   p.stderr[-2000:]))
                    elif shown and not shown_output_found(shown, p.stdout + p.stderr):
                        failures.append("%s: %s: the output shown is not what it prints:\n%s"
                                        % (where, cmd, p.stdout[-2000:]))
        print("doc commands: %d run, %d skipped" % (ran, skipped))
        if ran == 0:
            failures.append("no command ran: the pages or the programs were not found")
        for f in failures:
            print("FAIL " + f)
        return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
