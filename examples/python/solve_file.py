#!/usr/bin/env python3
"""Solves a QDIMACS file (plain, .gz, .bz2 or .xz) and prints the answer and the witness.

    PYTHONPATH=build/release/python python3 examples/python/solve_file.py examples/adder.qdimacs
    solve_file.py FILE [--time-limit SECONDS] [OPTION ...]   (options as for morvane, e.g.
                                                             --dep-man=qdag)
"""
import argparse

import vexl

ap = argparse.ArgumentParser()
ap.add_argument("file")
ap.add_argument("--time-limit", type=float)
args, options = ap.parse_known_args()
with vexl.read_qdimacs(args.file, options=options) as solver:
    answer = solver.solve(time_limit=args.time_limit)
    print({True: "SAT", False: "UNSAT", None: "UNKNOWN"}[answer])
    if answer is not None:
        block = solver.witness()
        if block:
            print("witness:", " ".join(str(v if value else -v)
                                       for v, value in block.items() if value is not None))
