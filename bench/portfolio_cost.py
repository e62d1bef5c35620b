#!/usr/bin/env python3
"""The portfolio's own cost: a configuration alone against the portfolio, side by side.

  portfolio_cost.py --morvane BIN --results RESULTS.TSV --corpus DIR [--config OPTIONS]
      [--portfolio OPTIONS]... [--under SEC] [--repeat K] [--limit N]

Takes from a `make bench` results.tsv the formulas that the configuration (default
"--preprocess", the table's first row) solved in under --under seconds (default 1), and runs
on each, in turns, the configuration alone and every portfolio command line given (default
"--portfolio"), K times each (default 5). Prints per formula the median wall times and the
portfolio's difference, then over all formulas the median and largest difference and the
share of formulas within 0.05 s. Nothing is asserted: the figures are for reading.
"""
import argparse
import os
import shlex
import statistics
import subprocess
import sys
import time


def wall(argv):
    start = time.perf_counter()
    p = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                       stderr=subprocess.DEVNULL)
    return time.perf_counter() - start, p.returncode, p.stdout


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--morvane", required=True)
    ap.add_argument("--results", required=True)
    ap.add_argument("--corpus", required=True)
    ap.add_argument("--config", default="--preprocess")
    ap.add_argument("--portfolio", action="append")
    ap.add_argument("--under", type=float, default=1.0)
    ap.add_argument("--repeat", type=int, default=5)
    ap.add_argument("--limit", type=int, default=0)
    args = ap.parse_args()
    portfolios = args.portfolio or ["--portfolio"]

    files = []
    with open(args.results) as f:
        header = f.readline().rstrip("\n").split("\t")
        col = {name: i for i, name in enumerate(header)}
        for line in f:
            row = line.rstrip("\n").split("\t")
            config = row[col["config"]].split(" ", 1)
            options = config[1] if len(config) > 1 else ""
            if (options == args.config and row[col["answer"]] in ("SAT", "UNSAT")
                    and float(row[col["wall_s"]]) < args.under):
                files.append(row[col["file"]])
    files.sort()
    if args.limit:
        files = files[:args.limit]

    alone = [args.morvane] + shlex.split(args.config)
    runs = [alone] + [[args.morvane] + shlex.split(p) for p in portfolios]
    diffs = {p: [] for p in portfolios}
    print("formula\talone_s\t" + "\t".join("%s_s\tdiff_s" % p for p in portfolios))
    for name in files:
        path = os.path.join(args.corpus, name)
        times = [[] for _ in runs]
        outputs = [None for _ in runs]
        for _ in range(args.repeat):
            for k, argv in enumerate(runs):
                t, rc, out = wall(argv + [path])
                times[k].append(t)
                if outputs[k] is None:
                    outputs[k] = (rc, out)
        med = [statistics.median(t) for t in times]
        cells = ["%.4f" % med[0]]
        for k, p in enumerate(portfolios, 1):
            diffs[p].append(med[k] - med[0])
            same = outputs[k] == outputs[0]
            cells += ["%.4f" % med[k], "%+.4f%s" % (med[k] - med[0], "" if same else " (other output)")]
        print(name + "\t" + "\t".join(cells))
        sys.stdout.flush()
    for p in portfolios:
        d = diffs[p]
        if d:
            within = sum(1 for x in d if x <= 0.05)
            print("%s: %d formulas, difference median %+.4f s, largest %+.4f s, within 0.05 s: %d"
                  % (p, len(d), statistics.median(d), max(d), within))


if __name__ == "__main__":
    sys.exit(main())
