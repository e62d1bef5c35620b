#!/usr/bin/env python3
"""Old-against-new timing of one program, side by side.

Runs an old and a new binary alternately on the same formulas (old, new, old, new, ...), each
formula --repeat times per side, and reports per formula the median wall and CPU (user+system)
seconds of each side and their ratio old/new, then the sums over the formulas that both sides
finished within --timeout. Running both sides in one interleaved loop keeps the load of a
shared machine about the same for both; absolute times are not comparable between runs.

    compare_speed.py --old OLD_BINARY --new NEW_BINARY [--args "-v"] [--repeat 3]
        [--timeout 60] FILE|DIR ...

A directory stands for every .qdimacs file below it.
"""

import argparse
import os
import shlex
import statistics
import subprocess
import sys
import time


def timed_run(binary, args, formula, timeout):
    start = time.monotonic()
    p = subprocess.Popen([binary] + args + [formula], stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    deadline = start + timeout
    while True:
        pid, status, usage = os.wait4(p.pid, os.WNOHANG)
        if pid:
            break
        if time.monotonic() > deadline:
            p.kill()
            os.wait4(p.pid, 0)
            return None
        time.sleep(0.002)
    p.returncode = status
    return time.monotonic() - start, usage.ru_utime + usage.ru_stime


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--old", required=True)
    ap.add_argument("--new", required=True)
    ap.add_argument("--args", default="", help="options given to both binaries")
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--timeout", type=float, default=60.0)
    ap.add_argument("inputs", nargs="+")
    opts = ap.parse_args()
    args = shlex.split(opts.args)

    formulas = []
    for item in opts.inputs:
        if os.path.isdir(item):
            for root, _, files in os.walk(item):
                formulas += sorted(os.path.join(root, f) for f in files if f.endswith(".qdimacs"))
        else:
            formulas.append(item)

    sums = {"old_wall": 0.0, "new_wall": 0.0, "old_cpu": 0.0, "new_cpu": 0.0}
    both = 0
    print("%-50s %9s %9s %7s %9s %9s %7s" % ("formula", "old wall", "new wall", "ratio", "old cpu",
                                             "new cpu", "ratio"))
    for f in formulas:
        runs = {"old": [], "new": []}
        for _ in range(opts.repeat):
            for side in ("old", "new"):
                r = timed_run(getattr(opts, side), args, f, opts.timeout)
                runs[side].append(r)
        if any(r is None for side in runs for r in runs[side]):
            print("%-50s time-out on at least one side, left out" % f[-50:])
            continue
        both += 1
        med = {side + "_" + kind: statistics.median(r[i] for r in runs[side])
               for side in runs for i, kind in enumerate(("wall", "cpu"))}
        for k in sums:
            sums[k] += med[k]
        print("%-50s %9.3f %9.3f %7.2f %9.3f %9.3f %7.2f" % (
            f[-50:], med["old_wall"], med["new_wall"], med["old_wall"] / max(med["new_wall"], 1e-9),
            med["old_cpu"], med["new_cpu"], med["old_cpu"] / max(med["new_cpu"], 1e-9)))
    if both:
        print("%-50s %9.3f %9.3f %7.2f %9.3f %9.3f %7.2f" % (
            "SUM over %d formulas both finished" % both, sums["old_wall"], sums["new_wall"],
            sums["old_wall"] / max(sums["new_wall"], 1e-9), sums["old_cpu"], sums["new_cpu"],
            sums["old_cpu"] / max(sums["new_cpu"], 1e-9)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
