#!/usr/bin/env python3
"""Enumerates every assignment of the outermost existential block that makes a true formula
true: solve, read the witness, add a clause that excludes it, and solve again.

    enumerate_witnesses.py [FILE]   (default: a small formula built here)
"""
import sys

import vexl


def small_formula():
    # exists x1 x2, for all y3, exists z4:  z4 = y3 xor x1, and (x1 or x2).
    s = vexl.Solver(["--dep-man=qdag"])
    s.new_scope("e", [1, 2])
    s.new_scope("a", [3])
    s.new_scope("e", [4])
    for clause in ([-4, 3, 1], [-4, -3, -1], [4, -3, 1], [4, 3, -1], [1, 2]):
        s.add_clause(clause)
    return s


solver = vexl.read_qdimacs(sys.argv[1]) if len(sys.argv) > 1 else small_formula()
count = 0
while solver.solve():
    block = solver.witness()
    if block is None:
        print("the outermost block is universal: no witnesses to enumerate")
        break
    count += 1
    # Unassigned variables may take either value; the blocking clause leaves them out.
    lits = [v if value else -v for v, value in block.items() if value is not None]
    print("witness %d: %s" % (count, " ".join(map(str, lits)) or "(any)"))
    if not lits:
        break
    solver.add_clause([-lit for lit in lits])
print("%d witnesses" % count)
