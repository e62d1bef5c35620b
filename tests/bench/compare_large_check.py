#!/usr/bin/env python3
"""compare_large.py on small rows: both sides the same binary, every row measured with the
same exit status on both sides, and --max-ratio marking a row only above the ratio.

  compare_large_check.py --script bench/compare_large.py --morvane BIN
"""
import argparse
import os
import subprocess
import sys
import tempfile


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--script", required=True)
    ap.add_argument("--morvane", required=True)
    args = ap.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        rows = os.path.join(tmp, "rows.tsv")
        with open(rows, "w") as f:
            f.write("# small rows\n")
            f.write("read\t--clauses 2000 --vars 4000\t-\n")
            f.write("outer16_qdo\t--clauses 2000 --vars 4000 --universals 16\t--qdo\n")
        argv = [sys.executable, args.script, "--old", args.morvane, "--new", args.morvane,
                "--rows", rows, "--dir", os.path.join(tmp, "formulas"), "--repeat", "1"]
        p = subprocess.run(argv + ["--max-ratio", "1000"], capture_output=True, text=True)
        lines = p.stdout.splitlines()
        failures = []
        if p.returncode != 0:
            failures.append("exit status %d:\n%s%s" % (p.returncode, p.stdout, p.stderr))
        for name in ("read", "outer16_qdo"):
            row = [l for l in lines if l.split()[:1] == [name]]
            if len(row) != 1 or len(row[0].split()) != 10 or "REGRESSION" in row[0]:
                failures.append("row %s: %r" % (name, row))
        # Written once: a second call finds the formulas in place.
        files = sorted(os.listdir(os.path.join(tmp, "formulas")))
        if len([f for f in files if f.endswith(".qdimacs")]) != 2:
            failures.append("formulas written: %s" % files)
        # A ratio bound that any run exceeds marks every row and fails.
        q = subprocess.run(argv + ["--max-ratio", "0"], capture_output=True, text=True)
        if q.returncode != 1 or q.stdout.count("REGRESSION") != 2:
            failures.append("--max-ratio 0: exit %d:\n%s" % (q.returncode, q.stdout))
        for f in failures:
            print("FAIL", f)
        print("%d passed, %d failed" % (4 - len(failures), len(failures)))
        return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
