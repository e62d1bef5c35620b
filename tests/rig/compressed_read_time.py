#!/usr/bin/env python3
"""What reading a compressed formula costs tessik, against reading it plain and against the
decompressing command alone. A measurement by hand, not part of the suite (times are never
asserted):

  compressed_read_time.py --tessik TESSIK [--old OLD_TESSIK] [--clauses 1000000] [--rounds 5]

The formula: CLAUSES random 3-literal clauses over 300,000 variables in two blocks (existential
1..150000, universal 150001..300000) and the units "2000 0" and "-2000 0" at the end, so that
it is decided by the zero-level pass and the time is that of reading. It is written plain and
compressed by gzip, bzip2, xz and zstd (those of the commands that are installed). The commands
run in rounds, one of each per round, and the table gives each one's least CPU time (user plus
system) over the rounds, so that load on the machine weighs on all alike.
"""
import argparse
import os
import random
import resource
import shutil
import subprocess
import sys
import tempfile

COMPRESSORS = [("gz", ["gzip", "-c"], ["gzip", "-dc"]),
               ("bz2", ["bzip2", "-c"], ["bzip2", "-dc"]),
               ("xz", ["xz", "-T1", "-c"], ["xz", "-T1", "-dc"]),
               ("zst", ["zstd", "-q", "-c"], ["zstd", "-q", "-dc"])]


def write_formula(path, clauses, seed=12):
    rnd = random.Random(seed)
    n = 300000
    with open(path, "w") as f:
        f.write(f"p cnf {n} {clauses + 2}\n")
        f.write("e " + " ".join(map(str, range(1, 150001))) + " 0\n")
        f.write("a " + " ".join(map(str, range(150001, n + 1))) + " 0\n")
        lines = []
        for _ in range(clauses):
            lits = [v if rnd.random() < 0.5 else -v for v in rnd.sample(range(1, n + 1), 3)]
            lines.append(" ".join(map(str, lits)) + " 0\n")
        f.write("".join(lines))
        f.write("2000 0\n-2000 0\n")


def cpu_seconds(cmd):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    proc = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime, proc


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tessik", required=True)
    ap.add_argument("--old", help="an earlier tessik, timed on the plain file beside the new one")
    ap.add_argument("--clauses", type=int, default=1000000)
    ap.add_argument("--rounds", type=int, default=5)
    args = ap.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        plain = os.path.join(tmp, "f.qdimacs")
        write_formula(plain, args.clauses)
        runs = []  # (label, command, tessik answer expected)
        if args.old:
            runs.append(("old tessik, plain", [args.old, plain], True))
        runs.append(("tessik, plain", [args.tessik, plain], True))
        for suffix, pack, unpack in COMPRESSORS:
            if not shutil.which(pack[0]):
                continue
            packed = plain + "." + suffix
            with open(plain, "rb") as src, open(packed, "wb") as dst:
                subprocess.run(pack, stdin=src, stdout=dst, check=True)
            runs.append((f"tessik, {suffix}", [args.tessik, packed], True))
            runs.append((f"{unpack[0]} -dc alone", unpack + [packed], False))
        best = {label: None for label, _, _ in runs}
        for _ in range(args.rounds):
            for label, cmd, is_tessik in runs:
                secs, proc = cpu_seconds(cmd)
                if is_tessik and b" is UNSAT " not in proc.stdout:
                    print(f"{label}: no UNSAT answer")
                    return 1
                best[label] = secs if best[label] is None else min(best[label], secs)
        print(f"{args.clauses} clauses, {os.path.getsize(plain)} bytes plain; "
              f"least CPU seconds of {args.rounds} rounds")
        base = best["tessik, plain"]
        for label, _, _ in runs:
            extra = ""
            if label.startswith("tessik, ") and label != "tessik, plain":
                extra = f"   (+{best[label] - base:.2f} over plain)"
            print(f"  {label:22s} {best[label]:6.2f}{extra}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
