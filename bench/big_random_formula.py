#!/usr/bin/env python3
"""Writes the large reading benchmark: random 3-literal clauses over two quantifier blocks.

    big_random_formula.py [--clauses 1000000] [--vars 300000] [--universals U] [--seed 12]
        > big.qdimacs

The prefix is "a 1 .. U 0" and "e U+1 .. V 0" (U is V/2 unless given); each clause has three
distinct variables with random signs; the units "2000 0" and "-2000 0" close the file, so that
a solver's search ends at once and a run measures reading and the set-up of the search. With
U below 2000 the units are existential: the formula is false by a conflict of the first
propagation while most of the small outermost universal block is unassigned, which is where
a solver that completes the outermost block's values after the search pays for it. The same
arguments give the same bytes (Python's seeded random).
"""

import argparse
import random
import sys


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--clauses", type=int, default=1000000)
    ap.add_argument("--vars", type=int, default=300000)
    ap.add_argument("--universals", type=int, help="size of the outermost universal block")
    ap.add_argument("--seed", type=int, default=12)
    opts = ap.parse_args()
    if opts.vars < 4000:
        ap.error("--vars must be at least 4000 (the closing units name variable 2000)")
    if opts.universals is not None and not 1 <= opts.universals < opts.vars:
        ap.error("--universals must be at least 1 and below --vars")
    rng = random.Random(opts.seed)
    n = opts.vars
    half = n // 2 if opts.universals is None else opts.universals
    out = sys.stdout
    out.write("p cnf %d %d\n" % (n, opts.clauses + 2))
    out.write("a " + " ".join(map(str, range(1, half + 1))) + " 0\n")
    out.write("e " + " ".join(map(str, range(half + 1, n + 1))) + " 0\n")
    lines = []
    for _ in range(opts.clauses):
        vs = rng.sample(range(1, n + 1), 3)
        lines.append(" ".join(str(v if rng.random() < 0.5 else -v) for v in vs) + " 0\n")
        if len(lines) == 10000:
            out.write("".join(lines))
            lines = []
    out.write("".join(lines))
    out.write("2000 0\n-2000 0\n")


if __name__ == "__main__":
    main()
