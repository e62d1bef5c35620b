#!/usr/bin/env python3
"""QCIR input against QDIMACS, side by side in one run (a measurement, not a test).

  qcir_compare.py read  --morvane BIN [--gates 1000000] [--repeat 3]
  qcir_compare.py solve --morvane BIN [--count 60] [--gates 200,500,1000] [--inputs 40]
                        [--limit 10] [--jobs 4] [--options "..."]

Circuits come from tests/tools/qcir_gen.py, with the suite's own full translation (every gate
an equivalence, unreached gates too).

read: one large circuit (identifier names, then numeric names) as QCIR, as the QDIMACS that
morvane translates it into (--pretty-print), and as the full translation; each read by
"morvane --deps-only" (reading and setting up, no search), the best of --repeat runs. Prints
seconds and the ratio of QCIR to each QDIMACS form.

solve: --count circuits of the given sizes, each solved from QCIR and from the full
translation within --limit seconds; prints per size the number solved, the summed times of
the circuits both solve, and every circuit where the QCIR run took longer than the full
translation's run by more than 0.05 s plus its reading time (measured with --deps-only).
"""
import argparse
import concurrent.futures
import os
import random
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "tools"))
import qcir_gen  # noqa: E402


def timed(cmd, limit=600):
    start = time.monotonic()
    try:
        p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=limit)
        status = p.returncode
    except subprocess.TimeoutExpired:
        status = None
    return time.monotonic() - start, status


def write_pair(folder, stem, circuit, rng, large):
    qcir = os.path.join(folder, stem + ".qcir")
    full = os.path.join(folder, stem + ".full.qdimacs")
    with open(qcir, "w") as f:
        f.write(qcir_gen.write_qcir(circuit, rng, large))
    with open(full, "w") as f:
        f.write(qcir_gen.full_translation(circuit)[0])
    return qcir, full


def read_mode(args, tmp):
    for style in ("ident", "numeric"):
        rng = random.Random(1)
        c = qcir_gen.generate(rng, args.gates, 100, style)
        qcir, full = write_pair(tmp, style, c, rng, True)
        own = os.path.join(tmp, style + ".own.qdimacs")
        with open(own, "w") as f:
            subprocess.run([args.morvane, "--pretty-print", qcir], stdout=f,
                           stderr=subprocess.DEVNULL, check=True)
        times = {}
        for what, path in (("QCIR", qcir), ("its QDIMACS", own), ("full translation", full)):
            times[what] = min(timed([args.morvane, "--deps-only", path])[0]
                              for _ in range(args.repeat))
            with open(path) as f:
                head = f.readline().strip()
            print("%-8s %-17s %7.2f s  %6.1f MB  %s" % (style, what, times[what],
                  os.path.getsize(path) / 1e6, head))
        print("%-8s QCIR / its QDIMACS %.2f, QCIR / full translation %.2f" % (
            style, times["QCIR"] / times["its QDIMACS"], times["QCIR"] / times["full translation"]))


def solve_one(args, tmp, seed, gates):
    rng = random.Random(seed)
    c = qcir_gen.generate(rng, gates, args.inputs)
    qcir, full = write_pair(tmp, "s%d_%d" % (seed, gates), c, rng, True)
    opts = args.options.split()
    tq, sq = timed([args.morvane] + opts + [str(int(args.limit)), qcir], args.limit + 2)
    tf, sf = timed([args.morvane] + opts + [str(int(args.limit)), full], args.limit + 2)
    tr, _ = timed([args.morvane, "--deps-only", qcir])
    for path in (qcir, full):
        os.remove(path)
    solved = lambda s: s in (10, 20)
    return gates, seed, (tq if solved(sq) else None, sq), (tf if solved(sf) else None, sf), tr


def solve_mode(args, tmp):
    sizes = [int(g) for g in args.gates_list.split(",")]
    work = [(seed, g) for g in sizes for seed in range(1, args.count + 1)]
    results = []
    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for r in pool.map(lambda w: solve_one(args, tmp, *w), work):
            results.append(r)
    slower = []
    for g in sizes:
        rs = [r for r in results if r[0] == g]
        sq = sum(1 for r in rs if r[2][0] is not None)
        sf = sum(1 for r in rs if r[3][0] is not None)
        both = [r for r in rs if r[2][0] is not None and r[3][0] is not None]
        wrong = [r for r in both if r[2][1] != r[3][1]]
        print("gates %5d: %d circuits, solved QCIR %d, full translation %d; both %d: "
              "QCIR %.2f s, full %.2f s%s" % (g, len(rs), sq, sf, len(both),
              sum(r[2][0] for r in both), sum(r[3][0] for r in both),
              ", DISAGREE on %d" % len(wrong) if wrong else ""))
        for r in rs:
            tq = r[2][0] if r[2][0] is not None else args.limit
            tf = r[3][0] if r[3][0] is not None else args.limit
            if tq > tf + r[4] + 0.05:
                slower.append((g, r[1], tq, tf, r[4]))
    print("QCIR slower than the full translation by more than its reading (+0.05 s): %d" % len(slower))
    for g, seed, tq, tf, tr in slower:
        print("  gates %d seed %d: QCIR %.2f s, full %.2f s, reading %.2f s" % (g, seed, tq, tf, tr))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("mode", choices=("read", "solve"))
    ap.add_argument("--morvane", required=True)
    ap.add_argument("--gates", dest="gates_list", default=None)
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--count", type=int, default=60)
    ap.add_argument("--inputs", type=int, default=40)
    ap.add_argument("--limit", type=float, default=10)
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--options", default="")
    args = ap.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        if args.mode == "read":
            args.gates = int(args.gates_list or 1000000)
            read_mode(args, tmp)
        else:
            args.gates_list = args.gates_list or "200,500,1000"
            solve_mode(args, tmp)


if __name__ == "__main__":
    main()
