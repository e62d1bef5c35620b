#!/usr/bin/env python3
"""Checks `morvane --deps-only` on generated formulas.

For each seed S, S+1, ...: the generator writes a formula and morvane prints it normalised
(--pretty-print); from that prefix and those clauses this script computes the dependencies
itself. Then
  - with --dep-man=qdag, the graph printer and the search printer (--qdag-print-deps-by-search)
    both list exactly the standard dependency scheme: for each variable x, the variables of the
    other type in deeper blocks linked to x by a chain of clauses in which consecutive clauses
    share an existential variable deeper than x;
  - with the simple manager, the listing is the prefix order: every variable of the other type
    in a deeper block;
  - variables that the clean-up removed are listed as "unused", the listing ends with an empty
    line, and the graph dump (--dump-dep-graph) names every remaining variable once as a node.

    deps_check.py --morvane M --gen G --seed S --count N [--model M] [--max-vars N] [--budget SEC]

QBF_LONG=N replaces the count by N and lifts the budget. Exit status 1 on any failure.
"""
import argparse
import os
import re
import subprocess
import sys
import time


def run(cmd, data):
    return subprocess.run(cmd, input=data, capture_output=True, timeout=120)


def parse_pretty(text):
    """Returns (max id, block index per variable, type per block, clauses)."""
    lines = text.decode().split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    max_id = int(lines[0].split()[2])
    block_of, types, clauses = {}, [], []
    i = 1
    while i < len(lines) and lines[i][:1] in ("a", "e"):
        words = lines[i].split()
        types.append(words[0])
        for w in words[1:-1]:
            block_of[int(w)] = len(types) - 1
        i += 1
    for line in lines[i:]:
        # Variables outside the prefix only come from the two units an empty clause prints as.
        clauses.append([abs(int(w)) for w in line.split()[:-1] if abs(int(w)) in block_of])
    return max_id, block_of, types, clauses


def scheme(block_of, types, clauses, simple):
    """deps[x]: the variables that depend on x."""
    exists = {v: types[b] == "e" for v, b in block_of.items()}
    occs = {v: [] for v in block_of}
    for i, c in enumerate(clauses):
        for v in c:
            occs[v].append(i)
    deps = {}
    for x, bx in block_of.items():
        if simple:
            deps[x] = {y for y, by in block_of.items() if by > bx and exists[y] != exists[x]}
            continue
        out, seen_clause, seen_var = set(), set(occs[x]), set()
        todo = list(occs[x])
        while todo:
            for w in clauses[todo.pop()]:
                if block_of[w] <= bx:
                    continue
                if exists[w] != exists[x]:
                    out.add(w)
                if exists[w] and w not in seen_var:
                    seen_var.add(w)
                    for j in occs[w]:
                        if j not in seen_clause:
                            seen_clause.add(j)
                            todo.append(j)
        deps[x] = out
    return deps


def expected_listing(max_id, block_of, deps):
    lines = []
    for v in range(1, max_id + 1):
        if v in block_of:
            lines.append(f"{v}: " + "".join(f"{y} " for y in sorted(deps[v])) + "0")
        else:
            lines.append(f"{v}: unused")
    return ("\n".join(lines) + "\n" if lines else "") + "\n"


def check_seed(args, seed):
    gen = [args.gen, "--seed", str(seed), "--model", args.model]
    if args.max_vars:
        gen += ["--max-vars", str(args.max_vars)]
    formula = run(gen, b"").stdout
    pretty = run([args.morvane, "--pretty-print"], formula)
    if pretty.returncode != 0:
        return [f"pretty-print failed: {pretty.stderr.decode()[:200]}"]
    max_id, block_of, types, clauses = parse_pretty(pretty.stdout)
    problems = []
    for options, simple in ((["--dep-man=qdag"], False),
                            (["--qdag-print-deps-by-search", "--dep-man=qdag"], False),
                            ([], True)):
        got = run([args.morvane, "--deps-only", "--print-deps"] + options, formula)
        # The listing covers the ids up to the largest declared one. The printed header has
        # that number too, except for a formula with an empty clause, whose two printed units
        # of variable 1 may raise it to 1; so the listing's length is taken as given when it
        # lies between the largest remaining variable and the header's count.
        listed = got.stdout.decode().count("\n") - 1
        if not max(block_of, default=0) <= listed <= max_id:
            problems.append(f"listing with {' '.join(options) or 'simple'} has {listed} lines")
            continue
        want = expected_listing(listed, block_of, scheme(block_of, types, clauses, simple))
        if got.returncode != 0 or got.stdout.decode() != want:
            problems.append(f"listing with {' '.join(options) or 'simple'} differs:\n"
                            f"got:\n{got.stdout.decode()}{got.stderr.decode()}want:\n{want}")
    dump = run([args.morvane, "--deps-only", "--dump-dep-graph", "--dep-man=qdag"], formula)
    text = dump.stdout.decode()
    nodes = re.findall(r"^    [ae](\d+)\[shape=", text, re.M)
    if (dump.returncode != 0 or not text.startswith("digraph qdag {\n")
            or not text.endswith("}\n") or sorted(map(int, nodes)) != sorted(block_of)):
        problems.append("graph dump does not name every variable once")
    return problems


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--morvane", required=True)
    ap.add_argument("--gen", required=True)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--count", type=int, default=300)
    ap.add_argument("--model", default="mixed")
    ap.add_argument("--max-vars", type=int, default=0)
    ap.add_argument("--budget", type=float, default=60.0)
    args = ap.parse_args()
    count, budget = args.count, args.budget
    if os.environ.get("QBF_LONG"):
        count, budget = int(os.environ["QBF_LONG"]), float("inf")
    start = time.time()
    failures = checked = 0
    for seed in range(args.seed, args.seed + count):
        if time.time() - start > budget:
            break
        checked += 1
        for p in check_seed(args, seed):
            failures += 1
            print(f"seed {seed} ({args.model}): {p}")
        if failures >= 5:
            break
    print(f"{checked} formulas checked, {failures} failures")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
