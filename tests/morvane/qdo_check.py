#!/usr/bin/env python3
"""QDIMACS answers of morvane ("--qdo") checked on generated formulas.

  qdo_check.py --morvane BIN --gen GEN --eval EVAL --seed S --count N [--model M]
      [--budget SEC] [--config "OPTIONS"] ...

For every seed a formula is generated and decided by EVAL. For every configuration morvane
runs with "--qdo": the exit status and the answer of the "s cnf" line (1 true, 0 false, -1
unknown) must agree with each other and with EVAL; the two counts must be those of the
preamble's largest id and clause number as morvane keeps them (checked for being numbers);
nothing but "V lit 0" lines may follow, each naming a variable of the outermost block as the
input declares it (adjacent scopes of one type are one block, scopes without a variable are
passed over, variables of no scope form an existential block in front); and fixing the
literals of the "V" lines (a witness of that block) must keep EVAL's answer ("EVAL --fix").
With --strict a value left out must be free to take either value: the declared outermost
block's variables that occur and have no "V" line are quantified the other way in a block of
their own in front, and the answer must stay.
QBF_LONG=N replaces --count by N and lifts --budget. Exit status 1 on any failure.
"""
import argparse
import os
import re
import shlex
import subprocess
import sys
import tempfile
import time

S_LINE = re.compile(r"^s cnf (-1|0|1) ([0-9]+) ([0-9]+)$")
V_LINE = re.compile(r"^V (-?[1-9][0-9]*) 0$")
STATUS_OF_ANSWER = {"1": 10, "0": 20, "-1": 0}


def run(argv, timeout=60):
    try:
        p = subprocess.run(argv, capture_output=True, timeout=timeout, stdin=subprocess.DEVNULL)
    except subprocess.TimeoutExpired:
        return None, "", ""
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


def read_qdimacs(path):
    """Blocks [(type, [vars])] in order (variables of no scope first, existential) and the
    clauses."""
    blocks, clauses, quantified, lits = [], [], set(), []
    with open(path) as f:
        for line in f:
            tok = line.split()
            if not tok or tok[0] in ("c", "p"):
                continue
            if tok[0] in ("a", "e"):
                vs = [int(t) for t in tok[1:] if t != "0"]
                blocks.append((tok[0], vs))
                quantified.update(vs)
                continue
            for t in tok:
                x = int(t)
                if x == 0:
                    clauses.append(lits)
                    lits = []
                else:
                    lits.append(x)
    free = sorted({abs(l) for c in clauses for l in c} - quantified)
    return [("e", free)] + blocks, clauses


def declared_blocks(blocks):
    """The declared prefix's blocks: scopes without a variable passed over, adjacent scopes of
    one type merged."""
    merged = []
    for t, vs in blocks:
        if not vs:
            continue
        if merged and merged[-1][0] == t:
            merged[-1][1].extend(vs)
        else:
            merged.append((t, list(vs)))
    return merged


def outermost_block(path):
    blocks, _ = read_qdimacs(path)
    merged = declared_blocks(blocks)
    return set(merged[0][1]) if merged else set()


def strict_witness_formula(path, fixed, out_path):
    """Writes the formula with the fixed literals substituted and the rest of the declared
    outermost block (those of its variables that occur) quantified the other way in front;
    returns the type of that block (None without one)."""
    blocks, clauses = read_qdimacs(path)
    occurring = {abs(l) for c in clauses for l in c}
    merged = declared_blocks(blocks)
    if not merged:
        return None
    value = {abs(int(l)): int(l) > 0 for l in fixed}
    outer_type, outer = merged[0]
    left_out = [v for v in outer if v not in value and v in occurring]
    kept = []
    for c in clauses:
        if any(abs(l) in value and value[abs(l)] == (l > 0) for l in c):
            continue
        kept.append([l for l in c if abs(l) not in value])
    with open(out_path, "w") as f:
        f.write("p cnf %d %d\n" % (max(occurring | {1}), len(kept)))
        if left_out:
            f.write("%s %s 0\n" % ("a" if outer_type == "e" else "e", " ".join(map(str, left_out))))
        for t, vs in merged[1:]:
            vs = [v for v in vs if v in occurring]
            if vs:
                f.write("%s %s 0\n" % (t, " ".join(map(str, vs))))
        for c in kept:
            f.write(" ".join(map(str, c)) + " 0\n")
    return outer_type


def check_one(args, config, path, expected):
    """Returns None when the run is right, else a description of the fault."""
    rc, out, err = run([args.morvane, "--qdo"] + shlex.split(config) + [path])
    if rc is None:
        return "timed out"
    if "Sanitizer" in err or "runtime error:" in err:
        return "sanitizer report:\n" + err
    lines = out.splitlines()
    if not lines:
        return f"no output (exit status {rc})"
    m = S_LINE.match(lines[0])
    if not m:
        return f"bad first line {lines[0]!r}"
    answer = m.group(1)
    if STATUS_OF_ANSWER[answer] != rc:
        return f"answer {answer} but exit status {rc}"
    if answer == "-1":
        if len(lines) > 1:
            return "witness lines after an unknown answer"
        return None
    if rc != expected:
        return f"answer {answer} (status {rc}), evaluator says {expected}"
    fixed = []
    for line in lines[1:]:
        vm = V_LINE.match(line)
        if not vm:
            return f"bad witness line {line!r}"
        fixed.append(vm.group(1))
    outer = outermost_block(path)
    outside = [l for l in fixed if abs(int(l)) not in outer]
    if outside:
        return f"witness line(s) {' '.join(outside)} outside the declared outermost block"
    if fixed:
        frc, fout, ferr = run([args.eval, "--fix", " ".join(fixed), path])
        if frc != expected:
            return f"witness {' '.join(fixed)} does not keep the answer (evaluator: {frc} {ferr.strip()})"
    if args.strict:
        strict_path = path + ".strict"
        outer_type = strict_witness_formula(path, fixed, strict_path)
        if outer_type == ("e" if expected == 10 else "a"):
            src, _, serr = run([args.eval, strict_path])
            if src != expected:
                return f"witness {' '.join(fixed)} leaves out a value the answer needs (evaluator: {src} {serr.strip()})"
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--morvane", required=True)
    ap.add_argument("--gen", required=True)
    ap.add_argument("--eval", required=True)
    ap.add_argument("--seed", type=int, required=True)
    ap.add_argument("--count", type=int, required=True)
    ap.add_argument("--model")
    ap.add_argument("--budget", type=float)
    ap.add_argument("--config", action="append", default=[])
    ap.add_argument("--strict", action="store_true", help="values left out must be free")
    args = ap.parse_args()
    configs = args.config or [""]
    count, budget = args.count, args.budget
    if os.environ.get("QBF_LONG"):
        count, budget = int(os.environ["QBF_LONG"]), None

    failures = checked = 0
    start = time.monotonic()
    with tempfile.TemporaryDirectory() as tmp:
        for seed in range(args.seed, args.seed + count):
            if budget is not None and time.monotonic() - start >= budget:
                print(f"budget of {budget:g} s used up after {seed - args.seed} formulas")
                break
            path = os.path.join(tmp, f"f{seed}.qdimacs")
            gen = [args.gen, "--seed", str(seed)] + (["--model", args.model] if args.model else [])
            with open(path, "wb") as f:
                subprocess.run(gen, stdout=f, check=True)
            expected, _, _ = run([args.eval, path])
            if expected not in (10, 20):
                continue
            for config in configs:
                checked += 1
                fault = check_one(args, config, path, expected)
                if fault:
                    failures += 1
                    print(f"FAIL seed {seed} config '{config}': {fault}")
                    with open(path) as f:
                        sys.stdout.write(f.read())
    print(f"{checked - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
