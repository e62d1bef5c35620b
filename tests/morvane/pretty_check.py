#!/usr/bin/env python3
"""Checks `morvane --pretty-print` on generated formulas.

For each seed S, S+1, ...: the generator writes a formula; morvane prints it normalised. The
printed formula must
  - keep the truth value of the original (both decided by the evaluator),
  - have alternating blocks and no variable quantified twice or left unused by its clauses,
  - have every clause ordered by block (outermost first), without repeated variables or
    trailing universal literals,
  - print again to the same prefix and clauses (normalising is idempotent; literals of one
    block may come in another order, since merged blocks keep each clause's order, and the
    header's variable count may drop to the largest variable left). Not checked when the
    formula holds an empty clause, which prints as the two unit clauses of variable 1.

    pretty_check.py --morvane M --gen G --eval E --seed S --count N [--model M] [--budget SEC]

QBF_LONG=N replaces the count by N and lifts the budget. Exit status 1 on any failure.
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time


def run(cmd, data=None):
    return subprocess.run(cmd, input=data, capture_output=True, timeout=120)


def structure_problems(text):
    """Returns a list of problems with the printed formula's shape."""
    problems = []
    lines = text.decode().split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    if not lines or not lines[0].startswith("p cnf "):
        return ["no header"], False
    block_of = {}
    types = []
    i = 1
    while i < len(lines) and lines[i][:1] in ("a", "e"):
        words = lines[i].split()
        if words[-1] != "0" or len(words) < 3:
            problems.append(f"bad block line {lines[i]!r}")
        if types and types[-1] == words[0]:
            problems.append(f"adjacent blocks of one type at line {i + 1}")
        types.append(words[0])
        for w in words[1:-1]:
            v = int(w)
            if v in block_of:
                problems.append(f"variable {v} quantified twice")
            block_of[v] = len(types) - 1
        i += 1
    used = set()
    empty_pair = 0
    for line in lines[i:]:
        lits = [int(w) for w in line.split()]
        if not lits or lits[-1] != 0:
            problems.append(f"bad clause line {line!r}")
            continue
        lits = lits[:-1]
        if lits in ([1], [-1]):
            empty_pair += 1  # an empty clause prints as the units 1 and -1
        for l in lits:
            used.add(abs(l))
        keys = [block_of.get(abs(l), -1) for l in lits]
        if keys != sorted(keys) or len(set(abs(l) for l in lits)) != len(lits):
            problems.append(f"clause {line!r} not sorted or with a repeated variable")
        if lits and abs(lits[-1]) in block_of and types[block_of[abs(lits[-1])]] == "a":
            if lits not in ([1], [-1]):
                problems.append(f"clause {line!r} ends in a universal literal")
    unused = set(block_of) - used
    if unused:
        problems.append(f"quantified but unused: {sorted(unused)[:5]}")
    return problems, empty_pair > 0


def canonical(text):
    """The printed formula with the literals of each clause in a fixed order."""
    out = []
    for line in text.decode().split("\n"):
        words = line.split()
        if words and words[0] == "p":
            words = words[:2] + words[3:]
        elif words and words[0] not in ("a", "e"):
            words = sorted(words[:-1], key=lambda w: (abs(int(w)), int(w))) + words[-1:]
        out.append(" ".join(words))
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--morvane", required=True)
    ap.add_argument("--gen", required=True)
    ap.add_argument("--eval", required=True)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--count", type=int, default=100)
    ap.add_argument("--model", default="fuzz")
    ap.add_argument("--max-vars", type=int, default=16)
    ap.add_argument("--budget", type=float, default=0)
    args = ap.parse_args()
    count, budget = args.count, args.budget
    if os.environ.get("QBF_LONG"):
        count, budget = int(os.environ["QBF_LONG"]), 0
    start = time.time()
    failed = checked = 0
    with tempfile.TemporaryDirectory() as tmp:
        for seed in range(args.seed, args.seed + count):
            if budget and time.time() - start > budget:
                break
            gen = run([args.gen, "--seed", str(seed), "--model", args.model,
                       "--max-vars", str(args.max_vars)])
            original = gen.stdout
            first = run([args.morvane, "--pretty-print"], original)
            problems = []
            if first.returncode != 0 or first.stderr:
                problems.append(f"status {first.returncode}, stderr {first.stderr[:200]!r}")
            else:
                shape, has_empty = structure_problems(first.stdout)
                problems += shape
                again = run([args.morvane, "--pretty-print"], first.stdout)
                if not has_empty and canonical(again.stdout) != canonical(first.stdout):
                    problems.append("printing the printed formula changes it")
                paths = []
                for name, data in (("orig", original), ("printed", first.stdout)):
                    path = os.path.join(tmp, f"{name}.qdimacs")
                    with open(path, "wb") as f:
                        f.write(data)
                    paths.append(path)
                answers = [run([args.eval, p]) for p in paths]
                if answers[0].returncode not in (10, 20):
                    problems.append(f"evaluator cannot read the original: {answers[0].stderr!r}")
                elif answers[1].returncode != answers[0].returncode:
                    problems.append(f"truth value changed: {answers[0].stdout!r} became "
                                    f"{answers[1].stdout!r} {answers[1].stderr!r}")
            checked += 1
            if problems:
                failed += 1
                print(f"FAIL seed {seed} (model {args.model}):")
                for p in problems:
                    print("  " + p)
    print(f"{checked - failed} passed, {failed} failed")
    return 1 if failed or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
