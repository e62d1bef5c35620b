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
    (and small enough to enumerate) are also checked here by brute force, independently of the SAT-based check: every
    function reads only variables quantified before its own, and for every assignment of
    those variables the matrix is true (Skolem) / false (Herbrand) under the functions.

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


def read_aag(text):
    lines = text.split("\n")
    m, i, l, o, a = (int(x) for x in lines[0].split()[1:])
    assert l == 0
    inputs = [int(x) for x in lines[1:1 + i]]
    outputs = [int(x) for x in lines[1 + i:1 + i + o]]
    gates = {}
    for line in lines[1 + i + o:1 + i + o + a]:
        g, x, y = (int(t) for t in line.split())
        gates[g >> 1] = (x, y)
    names = {}
    for line in lines[1 + i + o + a:]:
        if not line or line == "c":
            break
        k, v = line.split()
        names[(k[0], int(k[1:]))] = int(v)
    in_var = {inputs[k] >> 1: names[("i", k)] for k in range(i)}
    out = [(names[("o", k)], outputs[k]) for k in range(o)]
    return in_var, gates, out


def brute_check(formula_text, cert_text, true_formula, limit):
    """None when the certificate holds (or is too big to enumerate), else a failure text."""
    nv, quant, clauses = read_qdimacs(formula_text)
    in_var, gates, outs = read_aag(cert_text)
    certified = "e" if true_formula else "a"
    free = [v for v in range(1, nv + 1) if quant[v][0] != certified]
    if len(free) > limit or (len(gates) + 1) << len(free) > 400000:
        return None
    if sorted(v for v, _ in outs) != [v for v in range(1, nv + 1) if quant[v][0] == certified]:
        return "brute force: outputs are not exactly the %s variables" % certified

    def support(lit):
        seen, todo = set(), [lit >> 1]
        while todo:
            var = todo.pop()
            if var == 0 or var in seen:
                continue
            seen.add(var)
            if var in gates:
                todo += [gates[var][0] >> 1, gates[var][1] >> 1]
        return seen
    for v, lit in outs:
        seen = support(lit)
        for av in seen:
            if av in in_var and quant[in_var[av]][1] >= quant[v][1]:
                return "brute force: function of %d reads %d" % (v, in_var[av])
    order = sorted(gates)
    for bits in range(1 << len(free)):
        val = {v: (bits >> k) & 1 for k, v in enumerate(free)}
        node = {0: 0}
        for av, v in in_var.items():
            node[av] = val[v]
        for g in order:
            x, y = gates[g]
            node[g] = (node[x >> 1] ^ (x & 1)) & (node[y >> 1] ^ (y & 1))
        for v, lit in outs:
            val[v] = node[lit >> 1] ^ (lit & 1)
        falsified = any(all(val[abs(x)] != (x > 0) for x in c) for c in clauses)
        if true_formula and falsified:
            return "brute force: the Skolem functions falsify a clause under %s" % [
                v if val[v] else -v for v in free]
        if not true_formula and not falsified:
            return "brute force: the Herbrand functions satisfy the matrix under %s" % [
                v if val[v] else -v for v in free]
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
            fail = brute_check(text, p.stdout.decode(), expected, args.brute)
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
    ap.add_argument("--brute", type=int, default=12)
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
