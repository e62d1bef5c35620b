#!/usr/bin/env python3
"""Measures what reading a compressed formula costs (a measurement, not a test: it asserts
nothing). The formula has a million random 3-literal clauses over 300,000 variables in two
blocks and ends with the units "2000 0" and "-2000 0", so both programs stop right after
reading. It is written plain and as gzip, bzip2, xz and zstd (the tools' default levels); each
round runs, interleaved, every program on every form and each decompressor alone
(to /dev/null), and the medians are printed with the extra time of a compressed form over the
plain one next to the time of decompressing it.

  read_compressed.py --program NAME=PATH [--program ...] [--rounds 5] [--clauses 1000000]

A program is called with the file's path as its only argument (tessik, morvane, or an older
build of either for comparison).
"""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

FORMS = {"gzip": ("gzip", "-c"), "bzip2": ("bzip2", "-c"), "xz": ("xz", "-c"),
         "zstd": ("zstd", "-q", "-c")}
DECOMPRESS = {"gzip": ("gzip", "-dc"), "bzip2": ("bzip2", "-dc"), "xz": ("xz", "-dc"),
              "zstd": ("zstd", "-q", "-dc")}


def write_formula(path, num_clauses, num_vars=300000, seed=12):
    rnd = random.Random(seed)
    half = num_vars // 2
    with open(path, "w") as f:
        f.write(f"p cnf {num_vars} {num_clauses + 2}\n")
        f.write("a " + " ".join(map(str, range(1, half + 1))) + " 0\n")
        f.write("e " + " ".join(map(str, range(half + 1, num_vars + 1))) + " 0\n")
        for _ in range(num_clauses):
            vs = rnd.sample(range(1, num_vars + 1), 3)
            f.write(" ".join(str(v if rnd.random() < 0.5 else -v) for v in vs) + " 0\n")
        f.write("2000 0\n-2000 0\n")


def timed(cmd, stdout=subprocess.DEVNULL):
    start = time.monotonic()
    subprocess.run(cmd, stdout=stdout, stderr=subprocess.DEVNULL)
    return time.monotonic() - start


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--program", action="append", required=True, help="NAME=PATH")
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--clauses", type=int, default=1000000)
    args = ap.parse_args()
    programs = [p.split("=", 1) for p in args.program]
    for tool in FORMS.values():
        if not shutil.which(tool[0]):
            print(f"{tool[0]} is missing")
            return 1
    with tempfile.TemporaryDirectory() as tmp:
        plain = os.path.join(tmp, "formula.qdimacs")
        write_formula(plain, args.clauses)
        files = {"plain": plain}
        for name, tool in FORMS.items():
            files[name] = plain + "." + name
            with open(plain, "rb") as src, open(files[name], "wb") as dst:
                subprocess.run(tool, stdin=src, stdout=dst, check=True)
        for name, path in files.items():
            print(f"{name:6} {os.path.getsize(path) / 1e6:7.1f} MB")
        times = {}
        for _ in range(args.rounds):
            for form, path in files.items():
                for prog, exe in programs:
                    times.setdefault((prog, form), []).append(timed([exe, path]))
                if form in DECOMPRESS:
                    times.setdefault(("decompress", form), []).append(
                        timed(list(DECOMPRESS[form]) + [path]))
        med = {k: statistics.median(v) for k, v in times.items()}
        print(f"median of {args.rounds} rounds, seconds (extra over plain / decompressing alone)")
        for prog, _ in programs:
            base = med[(prog, "plain")]
            row = [f"plain {base:.2f}"]
            for form in FORMS:
                t, d = med[(prog, form)], med[("decompress", form)]
                row.append(f"{form} {t:.2f} (+{t - base:.2f} / {d:.2f})")
            print(f"{prog}: " + ", ".join(row))
    return 0


if __name__ == "__main__":
    sys.exit(main())
