#!/usr/bin/env python3
"""Generated differential of the certificate pipeline: solve, trace, certify, check.

For each of COUNT formulas (seeds SEED, SEED+1, ...) from the generator and every
configuration given with --config "NAME:OPTIONS", morvane runs with --trace (QRP) and with
--trace=bqrp. For a decided formula:

  - the answer agrees with the evaluator;
  - qrpcheck accepts both traces (with --long-dist when OPTIONS hold --long-dist-res);
  - qbfcert turns the QRP trace into an ASCII certificate and the BQRP trace into a binary
    one; both are accepted by "qbfcert --check" with exit 10 (true) / 20 (false);
  - certificates of formulas with at most --brute variables of the type the functions read
    (and small enough to enumerate) are also checked by brute force in the evaluator
    ("qbf_eval --cert"), independently of the SAT-based check: every function reads only
    variables quantified before its own, and for every assignment of those variables the
    matrix is true (Skolem) / false (Herbrand) under the functions.

A configuration whose qbfcert run may refuse (a stated refusal, exit 1 with one message) is
named with a "?" suffix; a refusal is then counted as skipped, any other failure is not.

Usage:
  cert_differential.py --morvane BIN --qbfcert BIN --qrpcheck BIN --gen GEN --eval EVAL
                       --seed S --count N [--model M] [--max-vars N] [--budget SEC]
                       [--brute N] --config "NAME:OPTIONS" [--config ...]

QBF_LONG=N overrides --count and lifts --budget. The last line is "N passed, M failed", one
count per formula and configuration; the exit status is 1 when anything failed.
"""
import argparse
import os
import shlex
import subprocess
import sys
import tempfile
import time


def run(cmd, timeout=120):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)


def read_qdimacs(text):
    """(num_vars, {var: (type, level)}, clauses): unquantified variables are existential at 0."""
    nv = 0
    quant = {}
    clauses, cur = [], []
    level, last = 0, "e"
    for line in text.splitlines():
        w = line.split()
        if not w or w[0].startswith("c"):
            continue
        if w[0] == "p":
            nv = int(w[2])
            continue
        if w[0] in ("a", "e"):
            vs = [int(x) for x in w[1:-1]]
            if vs and w[0] != last:
                level += 1
                last = w[0]
            for v in vs:
                quant[v] = (w[0], level)
            continue
        for x in w:
            x = int(x)
            if x == 0:
                clauses.append(cur)
                cur = []
            else:
                cur.append(x)
    for v in range(1, nv + 1):
        quant.setdefault(v, ("e", 0))
    return nv, quant, clauses


def brute_check(args, path, text, cpath, cert_text, want):
    """None when the evaluator's brute force confirms the certificate (or it is too big to
    enumerate), else a failure text."""
    nv, quant, _ = read_qdimacs(text)
    certified = "e" if want == 10 else "a"
    free = sum(1 for v in range(1, nv + 1) if quant[v][0] != certified)
    gates = int(cert_text.split(None, 6)[5])
    if free > args.brute or (gates + 1) << free > 20000000:
        return None
    p = run([args.eval, "--cert", cpath, path])
    if p.returncode != want:
        return "evaluator's brute force: exit %d: %s" % (p.returncode, p.stdout.decode().strip())
    return None


def check_config(args, path, text, options, expected, may_refuse, tmp):
    """Returns None (passed), "skip" or a failure text."""
    traces = {}
    for fmt in ("qrp", "bqrp"):
        p = run([args.morvane] + options + ["--trace=" + fmt, path])
        if p.returncode not in (0, 10, 20):
            return "morvane exit %d" % p.returncode
        if p.returncode == 0:
            return "skip"
        if (p.returncode == 10) != expected:
            return "morvane answers %d, evaluator %s" % (p.returncode, expected)
        tpath = os.path.join(tmp, "trace." + fmt)
        with open(tpath, "wb") as fh:
            fh.write(p.stdout)
        traces[fmt] = tpath
    want = 10 if expected else 20
    long_dist = ["--long-dist"] if "--long-dist-res" in options else []
    for fmt, tpath in traces.items():
        p = run([args.qrpcheck] + long_dist + [path, tpath])
        if p.returncode != 0:
            return "qrpcheck on the %s trace: %s" % (fmt, p.stdout.decode().strip())
        cpath = os.path.join(tmp, "cert." + ("aag" if fmt == "qrp" else "aig"))
        p = run([args.qbfcert] + (["--aig"] if fmt == "bqrp" else []) + [path, tpath])
        if p.returncode != 0:
            msg = p.stderr.decode().strip()
            if may_refuse and p.returncode == 1 and msg.count("\n") == 0 and not p.stdout:
                return "skip"
            return "qbfcert on the %s trace: exit %d: %s" % (fmt, p.returncode, msg)
        with open(cpath, "wb") as fh:
            fh.write(p.stdout)
        c = run([args.qbfcert, "--check", path, cpath])
        if c.returncode != want:
            return "qbfcert --check of the %s certificate: exit %d: %s" % (
                fmt, c.returncode, (c.stdout + c.stderr).decode().strip())
        if fmt == "qrp":
            fail = brute_check(args, path, text, cpath, p.stdout.decode(), want)
            if fail:
                return fail
    return None


def main():
    ap = argparse.ArgumentParser()
    for opt in ("--morvane", "--qbfcert", "--qrpcheck", "--gen", "--eval"):
        ap.add_argument(opt, required=True)
    ap.add_argument("--seed", type=int, required=True)
    ap.add_argument("--count", type=int, required=True)
    ap.add_argument("--model", default="mixed")
    ap.add_argument("--max-vars", type=int, default=0)
    ap.add_argument("--budget", type=float, default=0)
    ap.add_argument("--brute", type=int, default=16)
    ap.add_argument("--config", action="append", required=True)
    args = ap.parse_args()
    count, budget = args.count, args.budget
    if os.environ.get("QBF_LONG"):
        count, budget = int(os.environ["QBF_LONG"]), 0
    configs = []
    for c in args.config:
        name, _, opts = c.partition(":")
        configs.append((name.rstrip("?"), name.endswith("?"), shlex.split(opts)))
    passed = failed = skipped = 0
    start = time.time()
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "f.qdimacs")
        for seed in range(args.seed, args.seed + count):
            if budget and time.time() - start > budget:
                break
            gen = [args.gen, "--seed", str(seed), "--model", args.model]
            if args.max_vars:
                gen += ["--max-vars", str(args.max_vars)]
            text = run(gen).stdout.decode()
            with open(path, "w") as fh:
                fh.write(text)
            ev = run([args.eval, path])
            if ev.returncode not in (10, 20):
                print("seed %d: evaluator exit %d" % (seed, ev.returncode))
                failed += 1
                continue
            for name, may_refuse, opts in configs:
                try:
                    r = check_config(args, path, text, opts, ev.returncode == 10, may_refuse, tmp)
                except subprocess.TimeoutExpired:
                    r = "timeout"
                if r is None:
                    passed += 1
                elif r == "skip":
                    skipped += 1
                else:
                    failed += 1
                    print("FAIL seed %d config %s (%s): %s" % (seed, name, " ".join(opts), r))
    print("%d skipped" % skipped)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
