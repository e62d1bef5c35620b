#!/usr/bin/env python3
"""Old-against-new runs of morvane on the large formulas of bench/large.tsv.

    compare_large.py --old OLD_MORVANE --new NEW_MORVANE [--rows bench/large.tsv]
        [--dir build/bench/large] [--repeat 5] [--timeout 120] [--max-ratio R]

Each row names a formula that bench/big_random_formula.py writes from the row's arguments
(written once into --dir and kept there for later calls) and the options of both runs. The
two binaries run alternately (old, new, old, new, ...) --repeat times each; per row the
script prints the median wall and CPU (user+system) seconds and the median peak resident
memory of each side, and the ratios new/old. Both sides must give the same exit status. With
--max-ratio a row whose CPU or memory ratio exceeds R is marked REGRESSION and the exit
status is 1 (the figures of a loaded machine vary: give R some room, and repeat the call
before believing one). Interleaving keeps the load of a shared machine about the same for
both sides; absolute figures are not comparable between machines.
"""

import argparse
import os
import shlex
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def read_rows(path):
    rows = []
    with open(path) as f:
        for line in f:
            if not line.strip() or line.startswith("#"):
                continue
            name, gen_args, options = line.rstrip("\n").split("\t")
            rows.append((name, shlex.split(gen_args), [] if options == "-" else shlex.split(options)))
    return rows


def formula_of(directory, gen_args):
    # Rows with the same arguments share a file, named after them.
    base = "big" + "".join("_" + a.lstrip("-") for a in gen_args)
    path = os.path.join(directory, base + ".qdimacs")
    stamp = path + ".args"
    want = " ".join(gen_args)
    if os.path.exists(path) and os.path.exists(stamp) and open(stamp).read() == want:
        return path
    with open(path + ".part", "wb") as out:
        subprocess.run([sys.executable, os.path.join(HERE, "big_random_formula.py")] + gen_args,
                       stdout=out, check=True)
    os.replace(path + ".part", path)
    with open(stamp, "w") as f:
        f.write(want)
    return path


def timed_run(binary, args, formula, timeout):
    """(wall s, cpu s, peak KiB, exit status), or None after a time-out."""
    start = time.monotonic()
    p = subprocess.Popen([binary] + args + [formula], stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    while True:
        pid, status, usage = os.wait4(p.pid, os.WNOHANG)
        if pid:
            break
        if time.monotonic() - start > timeout:
            p.kill()
            os.wait4(p.pid, 0)
            return None
        time.sleep(0.002)
    wall = time.monotonic() - start
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss, os.waitstatus_to_exitcode(status)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--old", required=True)
    ap.add_argument("--new", required=True)
    ap.add_argument("--rows", default=os.path.join(HERE, "large.tsv"))
    ap.add_argument("--dir", default=os.path.join("build", "bench", "large"))
    ap.add_argument("--repeat", type=int, default=5)
    ap.add_argument("--timeout", type=float, default=120.0)
    ap.add_argument("--max-ratio", type=float)
    opts = ap.parse_args()
    os.makedirs(opts.dir, exist_ok=True)

    print("%-16s %8s %8s %6s %8s %8s %6s %9s %9s %6s" % (
        "row", "old wall", "new wall", "ratio", "old cpu", "new cpu", "ratio", "old MiB", "new MiB",
        "ratio"))
    bad = 0
    for name, gen_args, args in read_rows(opts.rows):
        formula = formula_of(opts.dir, gen_args)
        runs = {"old": [], "new": []}
        for _ in range(opts.repeat):
            for side in ("old", "new"):
                runs[side].append(timed_run(getattr(opts, side), args, formula, opts.timeout))
        if any(r is None for side in runs for r in runs[side]):
            print("%-16s time-out on at least one side" % name)
            bad += 1
            continue
        codes = {r[3] for side in runs for r in runs[side]}
        if len(codes) != 1:
            print("%-16s exit statuses differ: %s" % (name, sorted(codes)))
            bad += 1
            continue
        med = {(side, i): statistics.median(r[i] for r in runs[side]) for side in runs for i in range(3)}
        ratio = [med[("new", i)] / max(med[("old", i)], 1e-9) for i in range(3)]
        over = opts.max_ratio is not None and max(ratio[1], ratio[2]) > opts.max_ratio
        bad += over
        print("%-16s %8.3f %8.3f %6.3f %8.3f %8.3f %6.3f %9.1f %9.1f %6.3f%s" % (
            name, med[("old", 0)], med[("new", 0)], ratio[0], med[("old", 1)], med[("new", 1)],
            ratio[1], med[("old", 2)] / 1024, med[("new", 2)] / 1024, ratio[2],
            "  REGRESSION" if over else ""))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
