#!/usr/bin/env python3
"""Tests of qbf_gen over many seeds: headers are right, every model yields both answers in
useful proportions, the fuzz model produces each oddity it promises, --no-empty-clauses holds,
and the random model spans 1 to 8 alternations.

Usage: test_generator.py QBF_GEN QBF_EVAL
"""
import subprocess
import sys
import tempfile


def parse(text):
    """(V, C, blocks as (type, vars), clauses) of a QDIMACS text; clauses may span lines."""
    header, blocks, clauses, cur = None, [], [], []
    for line in text.split("\n"):
        t = line.split()
        if not t or t[0] == "c":
            continue
        if t[0] == "p":
            header = (int(t[2]), int(t[3]))
        elif t[0] in ("a", "e"):
            blocks.append((t[0], [int(x) for x in t[1:-1]]))
        else:
            for x in map(int, t):
                if x == 0:
                    clauses.append(cur)
                    cur = []
                else:
                    cur.append(x)
    return header[0], header[1], blocks, clauses


def main():
    gen, ev = sys.argv[1], sys.argv[2]
    problems = []
    seeds = range(1, 101)

    def generate(seed, *extra):
        return subprocess.run([gen, "--seed", str(seed)] + list(extra), capture_output=True,
                              text=True, check=True).stdout

    with tempfile.NamedTemporaryFile("w", suffix=".qdimacs") as tmp:
        def answer(text):
            tmp.seek(0)
            tmp.truncate()
            tmp.write(text)
            tmp.flush()
            return subprocess.run([ev, tmp.name], capture_output=True).returncode

        for model in ("random", "fuzz", "crafted", "gates"):
            sat = unsat = 0
            for seed in seeds:
                text = generate(seed, "--model", model)
                v, c, blocks, clauses = parse(text)
                used = max([abs(x) for cl in clauses for x in cl] +
                           [x for _, b in blocks for x in b] + [0])
                if c != len(clauses) or used > v:
                    problems.append(f"{model} seed {seed}: header p cnf {v} {c} but {len(clauses)}"
                                    f" clauses over variables up to {used}")
                rc = answer(text)
                sat += rc == 10
                unsat += rc == 20
            if min(sat, unsat) < len(seeds) // 4:
                problems.append(f"{model}: answers too one-sided: {sat} SAT, {unsat} UNSAT")

    # What the fuzz model promises, each seen at least once over the seeds.
    seen = set()
    for seed in seeds:
        v, c, blocks, clauses = parse(generate(seed, "--model", "fuzz"))
        quantified = {x for _, b in blocks for x in b}
        universal = {x for t, b in blocks if t == "a" for x in b}
        occurring = {abs(x) for cl in clauses for x in cl}
        if occurring - quantified:
            seen.add("free variable")
        if set(range(1, v + 1)) - occurring:
            seen.add("variable that occurs nowhere")
        if any(not b for _, b in blocks):
            seen.add("empty block")
        if any(blocks[i][0] == blocks[i + 1][0] for i in range(len(blocks) - 1)):
            seen.add("adjacent same-type blocks")
        for cl in clauses:
            if not cl:
                seen.add("empty clause")
            if len(set(cl)) == 1:
                seen.add("unit clause")
            if len(set(cl)) < len(cl):
                seen.add("duplicate literal")
            if any(-x in cl for x in cl):
                seen.add("tautology")
            if cl and all(abs(x) in universal for x in cl):
                seen.add("all-universal clause")
        v2, c2, _, clauses2 = parse(generate(seed, "--model", "fuzz", "--no-empty-clauses"))
        if any(not cl for cl in clauses2):
            problems.append(f"fuzz seed {seed}: empty clause despite --no-empty-clauses")
        if [cl for cl in clauses if cl] != clauses2 or c2 != len(clauses2):
            problems.append(f"fuzz seed {seed}: --no-empty-clauses changed more than the empty "
                            "clauses")
    for oddity in ("free variable", "variable that occurs nowhere", "empty block",
                   "adjacent same-type blocks", "empty clause", "unit clause",
                   "duplicate literal", "tautology", "all-universal clause"):
        if oddity not in seen:
            problems.append(f"fuzz: no {oddity} in {len(seeds)} seeds")

    # The random model alternates 1 to 8 times.
    alternations = set()
    for seed in seeds:
        _, _, blocks, _ = parse(generate(seed, "--model", "random"))
        types = [t for t, b in blocks if b]
        alternations.add(sum(types[i] != types[i + 1] for i in range(len(types) - 1)))
    if min(alternations) != 1 or max(alternations) != 8:
        problems.append(f"random: alternations seen {sorted(alternations)}, want 1 to 8")

    # --max-vars bounds the random, fuzz and gates models.
    for seed in seeds:
        for model in ("random", "fuzz", "gates"):
            v, _, _, _ = parse(generate(seed, "--model", model, "--max-vars", "6"))
            if v > 6:
                problems.append(f"{model} seed {seed}: {v} variables with --max-vars 6")

    for p in problems:
        print("FAIL", p)
    print("all checks passed" if not problems else f"{len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
