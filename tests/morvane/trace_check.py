#!/usr/bin/env python3
"""Generator-driven checks of morvane's proof traces and QPUP learning.

For each of COUNT formulas (seeds SEED, SEED+1, ...) made by the generator, and for every
configuration given with --config, morvane runs once with "--trace" and once with
"--trace=bqrp". Then:

  - the exit code is 10, 20 or 0 and the answer agrees with the evaluator;
  - the QRP and the BQRP trace carry the same header, scopes, steps and result;
  - the trace is well formed: ids are increasing, antecedents are earlier steps (at most two),
    an empty constraint is written and the result line matches the exit code;
  - the proof checker accepts the trace (with --long-dist when the configuration uses
    "--long-dist-res", with --strict, prefix-order reductions only, unless it uses
    "--dep-man=qdag").

A configuration "answer:OPTIONS" runs without tracing and only requires the evaluator's
answer (for options that cannot be combined with tracing). A configuration "same:OPTIONS" runs without tracing at verbosity 2, next to a plain
run of the same formula with OPTIONS less every "--qpup-" option, and requires the same answer and the same learnt
constraints (the literal lists of the "Added learnt" lines, ids left out) and the same
resolution and reduced-literal counters in the statistics.

Usage:
  trace_check.py --morvane BIN --check QRPCHECK --gen GEN --eval EVAL --seed S --count N
                 [--model M] [--max-vars N] [--budget SEC] [--time-limit SEC]
                 --config "NAME:OPTIONS" [--config ...]

QBF_LONG=N overrides --count and lifts --budget. The last line is "N passed, M failed", one
count per formula and configuration; the exit status is 1 when anything failed.
"""
import argparse
import os
import re
import shlex
import subprocess
import sys
import tempfile
import time


class Bad(Exception):
    pass


def read_number(data, pos):
    value, shift = 0, 0
    while True:
        if pos >= len(data):
            raise Bad("BQRP number runs past the end")
        b = data[pos]
        pos += 1
        value |= (b & 127) << shift
        shift += 7
        if b < 128:
            return value, pos


def lit_of(code):
    return -(code >> 1) if code & 1 else code >> 1


def parse_bqrp(data):
    """Returns (header, scopes, steps, result) with steps as (id, lits, antes)."""
    m = re.match(rb"p bqrp (\d+) (\d+)\x00", data)
    if not m:
        raise Bad("BQRP header missing")
    header = (int(m.group(1)), int(m.group(2)))
    pos = m.end()
    scopes, steps, result = [], [], None
    while pos < len(data):
        if data[pos] == 0:
            kind = data[pos + 1:pos + 2]
            if kind == b"r":
                if data[pos + 2:pos + 3] != b" ":
                    raise Bad("BQRP result line malformed")
                result = data[pos + 3:].decode()
                break
            if kind not in (b"e", b"a"):
                raise Bad("BQRP scope malformed at byte %d" % pos)
            pos += 2
            vars_ = []
            while data[pos] != 0:
                v, pos = read_number(data, pos)
                vars_.append(v)
            pos += 1
            scopes.append((kind.decode(), vars_))
            continue
        sid, pos = read_number(data, pos)
        lits, antes = [], []
        while pos < len(data) and data[pos] != 0:
            code, pos = read_number(data, pos)
            lits.append(lit_of(code))
        pos += 1
        while pos < len(data) and data[pos] != 0:
            a, pos = read_number(data, pos)
            antes.append(a)
        if pos >= len(data):
            raise Bad("BQRP step %d not closed" % sid)
        pos += 1
        steps.append((sid, lits, antes))
    return header, scopes, steps, result


def parse_qrp(data):
    text = data.decode()
    lines = text.split("\n")
    m = re.match(r"p qrp (\d+) (\d+)$", lines[0])
    if not m:
        raise Bad("QRP header missing")
    header = (int(m.group(1)), int(m.group(2)))
    scopes, steps, result = [], [], None
    for i, line in enumerate(lines[1:], 1):
        if line.startswith("r "):
            result = "\n".join([line[2:]] + lines[i + 1:])
            break
        words = line.split()
        if not words:
            raise Bad("empty QRP line %d" % (i + 1))
        if words[0] in ("e", "a"):
            if words[-1] != "0":
                raise Bad("QRP scope line %d not closed" % (i + 1))
            scopes.append((words[0], [int(w) for w in words[1:-1]]))
            continue
        nums = [int(w) for w in words]
        if nums.count(0) != 2 or nums[-1] != 0:
            raise Bad("QRP step line %d malformed" % (i + 1))
        z = nums.index(0, 1)
        steps.append((nums[0], nums[1:z], nums[z + 1:-1]))
    return header, scopes, steps, result


def check_well_formed(trace, status):
    header, scopes, steps, result = trace
    seen = set()
    last = 0
    for sid, lits, antes in steps:
        if sid <= last:
            raise Bad("step id %d not above %d" % (sid, last))
        if len(antes) > 2:
            raise Bad("step %d has more than two antecedents" % sid)
        for a in antes:
            if a not in seen:
                raise Bad("step %d names %d, which was not written before" % (sid, a))
        seen.add(sid)
        last = sid
    if not any(not lits for _, lits, _ in steps):
        raise Bad("no empty constraint is written")
    want = {10: "SAT\n", 20: "UNSAT\n"}.get(status)
    if result != want:
        raise Bad("result line %r does not match exit status %d" % (result, status))


def run(cmd, timeout, **kw):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout, **kw)


# Counters that a statistics-only QPUP run leaves as plain learning has them.
UNCHANGED = re.compile(rb"^(?:Total sat\. res\.|Total unsat\. res\.|Total type-red\. lits):.*$", re.M)

LEARNT = re.compile(rb"^([CS]DCL: Added learnt (?:clause|cube)) \(\d+\): (.*)$", re.M)


def learnt_lines(stderr):
    return [m.group(1) + b": " + m.group(2) for m in LEARNT.finditer(stderr)]


def sanitizer_report(stderr):
    return b"runtime error:" in stderr or b"ERROR: AddressSanitizer" in stderr or \
        b"ERROR: LeakSanitizer" in stderr


def check_trace_config(args, path, options, expected):
    """Returns None or a failure text."""
    outs = {}
    for fmt in ("--trace", "--trace=bqrp"):
        cmd = [args.morvane] + options + [fmt, path]
        p = run(cmd, args.time_limit)
        if sanitizer_report(p.stderr):
            return "%s: sanitizer report\n%s" % (fmt, p.stderr.decode(errors="replace")[-2000:])
        if p.returncode not in (0, 10, 20):
            return "%s: exit %d\n%s" % (fmt, p.returncode, p.stderr.decode(errors="replace")[-2000:])
        outs[fmt] = (p.returncode, p.stdout)
    status = outs["--trace"][0]
    if outs["--trace=bqrp"][0] != status:
        return "QRP run exits %d, BQRP run %d" % (status, outs["--trace=bqrp"][0])
    if status == 0:
        return None
    if (status == 10) != expected:
        return "answer %s, evaluator says %s" % (status, "SAT" if expected else "UNSAT")
    try:
        qrp = parse_qrp(outs["--trace"][1])
        bqrp = parse_bqrp(outs["--trace=bqrp"][1])
        if qrp != bqrp:
            for i, (a, b) in enumerate(zip(qrp[2], bqrp[2])):
                if a != b:
                    return "QRP and BQRP differ at step %d: %r / %r" % (i, a, b)
            return "QRP and BQRP traces differ (header, scopes, length or result)"
        check_well_formed(qrp, status)
    except Bad as e:
        return "malformed trace: %s" % e
    with tempfile.NamedTemporaryFile(suffix=".qrp") as tf:
        tf.write(outs["--trace"][1])
        tf.flush()
        # Prefix-order runs are held to prefix order; dependency-scheme runs to the scheme.
        cmd = [args.check] + (["--long-dist"] if "--long-dist-res" in options else []) + \
            ([] if "--dep-man=qdag" in options else ["--strict"]) + [path, tf.name]
        p = run(cmd, args.time_limit * 4)
        if p.returncode != 0:
            return "checker: %s" % p.stdout.decode(errors="replace").strip()
    return None


def check_answer_config(args, path, options, expected):
    p = run([args.morvane] + options + [path], args.time_limit)
    if sanitizer_report(p.stderr):
        return "sanitizer report\n%s" % p.stderr.decode(errors="replace")[-2000:]
    if p.returncode not in (0, 10, 20):
        return "exit %d\n%s" % (p.returncode, p.stderr.decode(errors="replace")[-2000:])
    if p.returncode and (p.returncode == 10) != expected:
        return "answer %d, evaluator says %s" % (p.returncode, "SAT" if expected else "UNSAT")
    return None


def check_same_config(args, path, options, expected):
    runs = []
    plain = [o for o in options if not o.startswith("--qpup-")]
    for opts in (plain, options):
        p = run([args.morvane, "-v", "-v"] + opts + [path], args.time_limit)
        if sanitizer_report(p.stderr):
            return "%s: sanitizer report" % " ".join(opts)
        if p.returncode not in (0, 10, 20):
            return "%s: exit %d\n%s" % (" ".join(opts) or "plain", p.returncode,
                                        p.stderr.decode(errors="replace")[-2000:])
        runs.append((p.returncode, learnt_lines(p.stderr), UNCHANGED.findall(p.stderr)))
    (s0, l0, c0), (s1, l1, c1) = runs
    if s0 != s1:
        return "answer %d with the options, %d without" % (s1, s0)
    if s0 and (s0 == 10) != expected:
        return "answer %d, evaluator says %s" % (s0, "SAT" if expected else "UNSAT")
    if l0 != l1:
        for i, (a, b) in enumerate(zip(l0, l1)):
            if a != b:
                return "learnt constraint %d differs:\n  plain: %s\n  with:  %s" % (
                    i, a.decode(), b.decode())
        return "%d learnt constraints without the options, %d with" % (len(l0), len(l1))
    if c0 != c1:
        return "counters differ: %s / %s" % (c0, c1)
    return None


def main():
    ap = argparse.ArgumentParser()
    for name in ("morvane", "check", "gen", "eval"):
        ap.add_argument("--" + name, required=True)
    ap.add_argument("--seed", type=int, required=True)
    ap.add_argument("--count", type=int, required=True)
    ap.add_argument("--model", default=None)
    ap.add_argument("--max-vars", type=int, default=None)
    ap.add_argument("--budget", type=float, default=None)
    ap.add_argument("--time-limit", type=float, default=10.0)
    ap.add_argument("--config", action="append", required=True)
    args = ap.parse_args()

    count, budget = args.count, args.budget
    if os.environ.get("QBF_LONG"):
        count, budget = int(os.environ["QBF_LONG"]), None

    configs = []
    for c in args.config:
        name, _, opts = c.partition(":")
        if name in ("same", "answer"):
            configs.append((name, name, shlex.split(opts)))
        else:
            configs.append((name, "trace", shlex.split(opts)))

    passed = failed = skipped = 0
    began = time.monotonic()
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "f.qdimacs")
        for seed in range(args.seed, args.seed + count):
            if budget is not None and time.monotonic() - began > budget:
                print("budget of %g s used up after %d formulas" % (budget, seed - args.seed))
                break
            gen = [args.gen, "--seed", str(seed)]
            if args.model:
                gen += ["--model", args.model]
            if args.max_vars:
                gen += ["--max-vars", str(args.max_vars)]
            with open(path, "wb") as f:
                f.write(run(gen, 60, check=True).stdout)
            ev = run([args.eval, path], 120)
            if ev.returncode not in (10, 20):
                print("seed %d: evaluator exit %d, formula skipped" % (seed, ev.returncode))
                skipped += 1
                continue
            expected = ev.returncode == 10
            for name, kind, opts in configs:
                try:
                    if kind == "same":
                        err = check_same_config(args, path, opts, expected)
                    elif kind == "answer":
                        err = check_answer_config(args, path, opts, expected)
                    else:
                        err = check_trace_config(args, path, opts, expected)
                except subprocess.TimeoutExpired:
                    err = "timeout"
                if err:
                    failed += 1
                    print("FAIL seed %d config %s (%s): %s" % (seed, name, " ".join(opts), err))
                else:
                    passed += 1
    print("%d formulas skipped" % skipped)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
