#!/usr/bin/env python3
"""Runs a command-line case table and compares exit status, stdout and stderr exactly.

A table is a text file of cases. Each case starts with a line "=== <name>" and holds fields:

  cmd: <program> <args...>      program is a name given with --program (tessik, morvane)
                                or a path; words are split like a shell would (shlex).
                                "@input" is replaced by the path of the case's input file,
                                "@fixtures/NAME" by a fixture file, "@tmp" by a fresh folder.
  input <<END ... END           contents of the case's input file (each line ends in "\\n")
  stdin <<END ... END           standard input (default: empty)
  status: N | abort | signal:N  expected exit status (abort = killed by SIGABRT)
  stdout <<END ... END          expected standard output, byte for byte
  stderr <<END ... END          expected standard error, byte for byte
  workfiles <<END ... END       the names in the folder the command runs in (@tmp) after the
                                run, one a line in sorted order, hidden ones too
  timeout: SECONDS              (default 60)

A block marker "<<END!" leaves out the newline after the last line; "~<<END" makes the block
a list of regular expressions, one per line, each matching one whole output line (the output
must have exactly as many lines). A field that is not given is not checked, except status,
which defaults to 0. Within blocks, "\\xHH" stands for the byte HH when the marker is "<<END%".
Lines starting with "#" outside blocks are comments.
"""
import argparse
import os
import re
import shlex
import signal
import subprocess
import sys
import tempfile


class Case:
    def __init__(self, name, line):
        self.name = name
        self.line = line
        self.cmd = None
        self.fields = {}        # name -> (bytes or list of regex, kind)
        self.status = "0"
        self.timeout = 60.0


def decode_escapes(text):
    return re.sub(rb"\\x([0-9a-fA-F]{2})", lambda m: bytes([int(m.group(1), 16)]), text)


def parse_table(path):
    cases = []
    with open(path, "rb") as f:
        lines = f.read().split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    i = 0
    case = None
    while i < len(lines):
        raw = lines[i]
        line = raw.decode("utf-8", "surrogateescape")
        i += 1
        if line.startswith("=== "):
            case = Case(line[4:].strip(), i)
            cases.append(case)
            continue
        if not line.strip() or line.startswith("#"):
            continue
        if case is None:
            raise SystemExit(f"{path}:{i}: field outside a case")
        m = re.match(r"^(\w+)\s*(~?)<<(\w+)([!%]*)\s*$", line)
        if m:
            field, regex, end, flags = m.groups()
            body = []
            while i < len(lines) and lines[i] != end.encode():
                body.append(lines[i])
                i += 1
            if i >= len(lines):
                raise SystemExit(f"{path}:{case.line}: block {field} not closed by {end}")
            i += 1
            if regex:
                case.fields[field] = ([b.decode("utf-8", "surrogateescape") for b in body], "regex")
            else:
                data = b"\n".join(body)
                if body and "!" not in flags:
                    data += b"\n"
                if "%" in flags:
                    data = decode_escapes(data)
                case.fields[field] = (data, "exact")
            continue
        m = re.match(r"^(\w+):\s?(.*)$", line)
        if not m:
            raise SystemExit(f"{path}:{i}: cannot read line: {line}")
        key, value = m.groups()
        if key == "cmd":
            case.cmd = value
        elif key == "status":
            case.status = value.strip()
        elif key == "timeout":
            case.timeout = float(value)
        else:
            raise SystemExit(f"{path}:{i}: unknown field {key}")
    return cases


def status_matches(expected, returncode):
    if expected == "abort":
        return returncode == -signal.SIGABRT
    if expected.startswith("signal:"):
        return returncode == -int(expected[7:])
    if expected == "nonzero":
        return returncode != 0
    return returncode == int(expected)


def compare(field, expected, actual):
    data, kind = expected
    if kind == "exact":
        if data == actual:
            return None
        return f"{field} differs\n--- expected\n{data.decode('utf-8', 'replace')}--- actual\n{actual.decode('utf-8', 'replace')}---"
    lines = actual.decode("utf-8", "surrogateescape").split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    if len(lines) != len(data):
        return f"{field}: expected {len(data)} lines, got {len(lines)}\n--- actual\n" + "\n".join(lines)
    for n, (pat, got) in enumerate(zip(data, lines), 1):
        if not re.fullmatch(pat, got):
            return f"{field} line {n}: {got!r} does not match {pat!r}"
    return None


def run_case(case, programs, fixtures):
    with tempfile.TemporaryDirectory() as tmp:
        input_path = os.path.join(tmp, "input.qdimacs")
        if "input" in case.fields:
            with open(input_path, "wb") as f:
                f.write(case.fields["input"][0])
        work = os.path.join(tmp, "work")
        os.mkdir(work)
        words = shlex.split(case.cmd)
        argv = []
        for w in words:
            w = w.replace("@input", input_path).replace("@fixtures", fixtures).replace("@tmp", work)
            argv.append(w)
        argv0 = programs.get(argv[0], argv[0])
        argv = [argv0] + argv[1:]
        stdin = case.fields.get("stdin", (b"", "exact"))[0]
        try:
            proc = subprocess.run(argv, input=stdin, capture_output=True, timeout=case.timeout,
                                  cwd=work)
        except subprocess.TimeoutExpired:
            return f"timed out after {case.timeout} s"
        problems = []
        if not status_matches(case.status, proc.returncode):
            problems.append(f"status {proc.returncode}, expected {case.status}")
        names = "".join(name + "\n" for name in sorted(os.listdir(work))).encode()
        for field, actual in (("stdout", proc.stdout), ("stderr", proc.stderr),
                              ("workfiles", names)):
            if field in case.fields:
                msg = compare(field, case.fields[field], actual)
                if msg:
                    problems.append(msg)
        return "\n".join(problems) if problems else None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", action="append", default=[], help="NAME=PATH")
    ap.add_argument("--fixtures", default=os.path.join(os.path.dirname(__file__), "fixtures"))
    ap.add_argument("tables", nargs="+")
    args = ap.parse_args()
    programs = dict(p.split("=", 1) for p in args.program)
    passed = failed = 0
    for table in args.tables:
        for case in parse_table(table):
            if case.cmd is None:
                print(f"FAIL {table}:{case.line} {case.name}: no cmd")
                failed += 1
                continue
            problem = run_case(case, programs, args.fixtures)
            if problem:
                failed += 1
                print(f"FAIL {os.path.basename(table)}:{case.line} {case.name}\n{problem}\n")
            else:
                passed += 1
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
