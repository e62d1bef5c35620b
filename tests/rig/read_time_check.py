#!/usr/bin/env python3
"""Reading time against input size: both programs on large formulas made here (a quarter of a
million and a million clauses by default) that are decided before any search, so the time is
that of reading and setting up. The time must grow about linearly: per clause, the largest
formula may take at most SLOWDOWN (default 2) times as long as the smallest; a quadratic reader
would take the size ratio (4 by default) times as long.

  read_time_check.py --tessik TESSIK --morvane MORVANE [--sizes 250000,1000000] [--slowdown 2]

Prints the seconds per size for each program and "N passed, M failed".
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import formulas  # noqa: E402


def timed(cmd, expect_status, expect_out):
    start = time.monotonic()
    proc = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600)
    secs = time.monotonic() - start
    if proc.returncode != expect_status or expect_out.encode() not in proc.stdout:
        raise RuntimeError(f"{' '.join(cmd)}: status {proc.returncode}, "
                           f"stdout {proc.stdout[:200]!r}, stderr {proc.stderr[-300:]!r}")
    return secs


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tessik", required=True)
    ap.add_argument("--morvane", required=True)
    ap.add_argument("--sizes", default="250000,1000000")
    ap.add_argument("--slowdown", type=float, default=2.0)
    args = ap.parse_args()
    sizes = [int(s) for s in args.sizes.split(",")]
    passed = failed = 0
    with tempfile.TemporaryDirectory() as tmp:
        paths = {}
        for n in sizes:
            paths[n] = os.path.join(tmp, f"easy_{n}.qdimacs")
            with open(paths[n], "w") as f:
                f.write(formulas.big_easy(n))
        programs = [
            ("tessik", lambda p: timed([args.tessik, p], 0,
                                       f"The instance {os.path.basename(p)} is SAT \n")),
            ("morvane", lambda p: timed([args.morvane, p], 10, "SAT\n")),
            ("morvane --pretty-print", lambda p: timed([args.morvane, "--pretty-print", p], 0,
                                                       "p cnf ")),
        ]
        for name, measure in programs:
            try:
                # The better of two runs, so that a moment of load on the machine does not count.
                secs = {n: min(measure(paths[n]), measure(paths[n])) for n in sizes}
            except (RuntimeError, subprocess.TimeoutExpired) as e:
                failed += 1
                print(f"FAIL {name}: {e}")
                continue
            figures = ", ".join(f"{n} clauses {secs[n]:.2f} s" for n in sizes)
            small, large = sizes[0], sizes[-1]
            growth = (secs[large] / max(secs[small], 0.01)) / (large / small)
            # growth is the time per clause of the larger formula over that of the smaller:
            # about 1 for a linear reader, the size ratio for a quadratic one.
            verdict = "ok  " if growth <= args.slowdown else "FAIL"
            print(f"{verdict} {name}: {figures} (time grows {growth:.2f} x the size)")
            if verdict == "ok  ":
                passed += 1
            else:
                failed += 1
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
