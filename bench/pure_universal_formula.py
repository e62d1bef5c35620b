#!/usr/bin/env python3
"""Writes the pure-literal benchmark: n universals that occur only negated, in one long clause.

    pure_universal_formula.py [--vars 10000] [--qcir] > pure.qdimacs

QDIMACS (the default): the prefix "a 1 .. n 0" and "e n+1 0", the clause "-1 .. -n n+1 0" and
the unit "-(n+1) 0", which is what morvane's --pretty-print makes of the circuit that --qcir
writes: forall(x1 .. xn), output(-g), g = and(x1 .. xn). Every universal is pure, and all their
negative literals watch the one long clause: a pure-literal rule whose cost grows with the
number of literals watching a clause times its length shows at once (n = 10000: 10^8 literal
visits and 2 GB of watcher links), one that is linear in the formula takes milliseconds. The
formula is false.
"""

import argparse
import sys


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--vars", type=int, default=10000, help="number of universals (n)")
    ap.add_argument("--qcir", action="store_true", help="write the circuit (QCIR-G14)")
    opts = ap.parse_args()
    n = opts.vars
    if n < 1:
        ap.error("--vars must be at least 1")
    out = sys.stdout
    if opts.qcir:
        names = ", ".join("x%d" % i for i in range(1, n + 1))
        out.write("#QCIR-G14\n")
        out.write("forall(%s)\n" % names)
        out.write("output(-g)\n")
        out.write("g = and(%s)\n" % names)
        return 0
    out.write("p cnf %d 2\n" % (n + 1))
    out.write("a " + " ".join(map(str, range(1, n + 1))) + " 0\n")
    out.write("e %d 0\n" % (n + 1))
    out.write(" ".join("-%d" % i for i in range(1, n + 1)) + " %d 0\n" % (n + 1))
    out.write("-%d 0\n" % (n + 1))
    return 0


if __name__ == "__main__":
    sys.exit(main())
