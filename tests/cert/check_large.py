#!/usr/bin/env python3
"""qbfcert --check on certificates whose cone is large enough (10000 gates and more) for the
default check to put them to decision diagrams first: every method (default,
--sat, --bdd) must give the same verdict, on functions that hold and on functions that do not,
Skolem and Herbrand, with chains of redundant gates that the diagrams collect as they go.

  check_large.py --qbfcert BIN

The last line is "N passed, M failed".
"""
import argparse
import os
import subprocess
import sys
import tempfile

# forall 1 exists 2 forall 3 exists 4: (1 2) (-1 -2) (3 4) (-3 -4) is true with 2 = -1, 4 = -3.
TRUE_FORMULA = "p cnf 4 4\na 1 0\ne 2 0\na 3 0\ne 4 0\n1 2 0\n-1 -2 0\n3 4 0\n-3 -4 0\n"
# exists 1 forall 2: (1 2) (-1 -2) is false with 2 = 1.
FALSE_FORMULA = "p cnf 2 2\ne 1 0\na 2 0\n1 2 0\n-1 -2 0\n"


def chain_certificate(inputs, outputs, length):
    """inputs: QDIMACS variables; outputs: (variable, input index, complemented) per output,
    each function a copy of its input y through 2 * `length` gates g = x AND (x OR NOT y) over
    the previous gate x (a chain of redundant gates, all in the cone)."""
    num_in = len(inputs)
    lines = []
    next_var = num_in + 1
    out_lits = []
    for var, k, neg in outputs:
        x = 2 * (k + 1)
        y = x ^ 1
        for _ in range(length):
            # o = NOT(NOT x AND NOT y) = x OR y; g = x AND o = x
            o = 2 * next_var
            lines.append("%d %d %d" % (o, x ^ 1, y ^ 1))
            next_var += 1
            g = 2 * next_var
            lines.append("%d %d %d" % (g, x, o ^ 1))
            next_var += 1
            x = g
        out_lits.append(x ^ (1 if neg else 0))
    m = next_var - 1
    text = "aag %d %d 0 %d %d\n" % (m, num_in, len(outputs), len(lines))
    text += "".join("%d\n" % (2 * (k + 1)) for k in range(num_in))
    text += "".join("%d\n" % o for o in out_lits)
    text += "".join(line + "\n" for line in lines)
    text += "".join("i%d %d\n" % (k, v) for k, v in enumerate(inputs))
    text += "".join("o%d %d\n" % (k, v) for k, (v, _, _) in enumerate(outputs))
    return text


CASES = [
    # name, formula, inputs, outputs, expected exit status
    ("Skolem functions that hold", TRUE_FORMULA, [1, 3], [(2, 0, True), (4, 1, True)], 10),
    ("a wrong inner Skolem function", TRUE_FORMULA, [1, 3], [(2, 0, True), (4, 1, False)], 1),
    ("a wrong outer Skolem function", TRUE_FORMULA, [1, 3], [(2, 0, False), (4, 1, True)], 1),
    ("Herbrand functions that hold", FALSE_FORMULA, [1], [(2, 0, False)], 20),
    ("a wrong Herbrand function", FALSE_FORMULA, [1], [(2, 0, True)], 1),
]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--qbfcert", required=True)
    args = ap.parse_args()
    passed = failed = 0
    with tempfile.TemporaryDirectory() as tmp:
        fpath = os.path.join(tmp, "f.qdimacs")
        cpath = os.path.join(tmp, "c.aag")
        for name, formula, inputs, outputs, expected in CASES:
            with open(fpath, "w") as fh:
                fh.write(formula)
            with open(cpath, "w") as fh:
                fh.write(chain_certificate(inputs, outputs, 6000))
            problems = []
            for method in ([], ["--sat"], ["--bdd"]):
                p = subprocess.run([args.qbfcert, "--check"] + method + [fpath, cpath],
                                   capture_output=True, timeout=300)
                out = p.stdout.decode().strip()
                ok = p.returncode == expected and out.startswith(
                    "VALID" if expected != 1 else "INVALID: the")
                if not ok:
                    problems.append("%s: exit %d (%s)" % (" ".join(method) or "default",
                                                          p.returncode, out))
            if problems:
                failed += 1
                print("FAIL %s: %s" % (name, "; ".join(problems)))
            else:
                passed += 1
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
