#!/usr/bin/env python3
"""The certificate check against brute force on changed certificates.

"qbfcert --check" must refuse every certificate that does not hold and accept every one that
does. The pipeline's differential only shows it certificates that hold, so here each
certificate that qbfcert extracts from a generated formula is rebuilt in equal forms with
more structure (repeated gate inputs, constants, a literal beside its complement, shared
gates) and changed in small ways (the sign of a gate input or an output, a gate input or an
output replaced by another literal from below), and each such certificate goes both to "qbfcert --check" and to the
evaluator's brute force ("qbf_eval --cert"), which shares no code with it. Their verdicts
(10 true, 20 false, 1 refused) must be the same. Most changes break the functions, some do
not, so both kinds of verdict are exercised, on gate chains that the check folds into wide
ANDs and on the gates that end them.

Usage:
  check_mutants.py --morvane BIN --qbfcert BIN --gen GEN --eval EVAL --seed S --count N
                   [--mutants M] [--model MODEL] [--max-vars N] [--budget SEC]
                   [--options "MORVANE OPTIONS"] [--check-options "--bdd" | "--sat"]

QBF_LONG=N overrides --count and lifts --budget. The last line is "N passed, M failed", one
count per formula; the exit status is 1 when anything failed.
"""
import argparse
import os
import random
import shlex
import subprocess
import sys
import tempfile
import time


def run(cmd, timeout=120):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)


def parse_aag(text):
    """(header numbers, inputs, outputs, gates as [lhs, rhs0, rhs1], the rest of the lines)."""
    lines = text.split("\n")
    m, i, latches, o, a = (int(x) for x in lines[0].split()[1:6])
    assert latches == 0
    inputs = [int(x) for x in lines[1:1 + i]]
    outputs = [int(x) for x in lines[1 + i:1 + i + o]]
    gates = [[int(x) for x in ln.split()] for ln in lines[1 + i + o:1 + i + o + a]]
    return (m, i, o, a), inputs, outputs, gates, lines[1 + i + o + a:]


def write_aag(header, inputs, outputs, gates, rest):
    m, i, o, a = header
    out = ["aag %d %d 0 %d %d" % (m, i, o, a)]
    out += [str(x) for x in inputs] + [str(x) for x in outputs]
    out += ["%d %d %d" % tuple(g) for g in gates]
    return "\n".join(out + rest)


def inflate(rng, cert):
    """An equivalent certificate with more structure: each gate and output is rebuilt in one
    of several equal forms that hold repeated inputs, constants, a literal beside its
    complement, chains and shared gates, which the check's folding into wide ANDs has to get
    right."""
    header, inputs, outputs, gates, rest = cert
    top = [header[0]]
    new_gates = []

    def gate(a, b):
        top[0] += 1
        new_gates.append([2 * top[0], a, b])
        return 2 * top[0]

    def true_lit():
        if not inputs or rng.randrange(3) == 0:
            return 1
        z = rng.choice(inputs)
        return gate(z, z ^ 1) ^ 1  # not (z and not z)

    def rebuild_and(a, b):
        form = rng.randrange(6)
        if form == 0:
            return gate(a, b)
        if form == 1:
            return gate(gate(a, b), a)  # a and b and a
        if form == 2:
            return gate(a, gate(b, true_lit()))
        if form == 3:
            t = true_lit()
            return gate(gate(a, t), gate(b, t))  # t shared
        if form == 4:  # (a and b) or (a and 0)
            return gate(gate(a, b) ^ 1, gate(a, 0) ^ 1) ^ 1
        return gate(gate(b, 1), a)

    lit_map = {}

    def mapped(lit):
        v = lit >> 1
        return (lit_map[v] ^ (lit & 1)) if v in lit_map else lit

    for lhs, a, b in gates:
        lit_map[lhs >> 1] = rebuild_and(mapped(a), mapped(b))
    new_outputs = []
    for o in outputs:
        o = mapped(o)
        if rng.randrange(2):
            o = gate(o, true_lit())
        new_outputs.append(o)
    header = (top[0], header[1], header[2], len(new_gates))
    return header, inputs, new_outputs, new_gates, rest


def mutate(rng, cert):
    """One change that keeps the file well formed and the gates acyclic."""
    header, inputs, outputs, gates, rest = cert
    outputs = list(outputs)
    gates = [list(g) for g in gates]
    kind = rng.randrange(4) if gates else 1 + 2 * rng.randrange(2)
    if kind == 0:  # complement a gate input
        g = rng.choice(gates)
        g[1 + rng.randrange(2)] ^= 1
    elif kind == 1:  # complement an output
        k = rng.randrange(len(outputs))
        outputs[k] ^= 1
    elif kind == 2:  # a gate input from any literal below the gate (constants included)
        g = rng.choice(gates)
        g[1 + rng.randrange(2)] = rng.randrange(g[0])
    else:  # an output from any literal of the graph
        k = rng.randrange(len(outputs))
        outputs[k] = rng.randrange(2 * header[0] + 2)
    return write_aag(header, inputs, outputs, gates, rest)


def main():
    ap = argparse.ArgumentParser()
    for opt in ("--morvane", "--qbfcert", "--gen", "--eval"):
        ap.add_argument(opt, required=True)
    ap.add_argument("--seed", type=int, required=True)
    ap.add_argument("--count", type=int, required=True)
    ap.add_argument("--mutants", type=int, default=12)
    ap.add_argument("--model", default="mixed")
    ap.add_argument("--max-vars", type=int, default=14)
    ap.add_argument("--budget", type=float, default=0)
    ap.add_argument("--options", default="")
    ap.add_argument("--check-options", default="",
                    help="given to qbfcert --check, e.g. --bdd or --sat for one method alone")
    args = ap.parse_args()
    count, budget = args.count, args.budget
    if os.environ.get("QBF_LONG"):
        count, budget = int(os.environ["QBF_LONG"]), 0
    options = shlex.split(args.options)
    check_options = shlex.split(args.check_options)
    passed = failed = 0
    verdicts = {}
    start = time.time()
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "f.qdimacs")
        tpath = os.path.join(tmp, "t.qrp")
        cpath = os.path.join(tmp, "c.aag")
        for seed in range(args.seed, args.seed + count):
            if budget and time.time() - start > budget:
                break
            text = run([args.gen, "--seed", str(seed), "--model", args.model,
                        "--max-vars", str(args.max_vars)]).stdout
            with open(path, "wb") as fh:
                fh.write(text)
            p = run([args.morvane] + options + ["--trace", path])
            if p.returncode not in (10, 20):
                continue
            with open(tpath, "wb") as fh:
                fh.write(p.stdout)
            c = run([args.qbfcert, path, tpath])
            if c.returncode != 0:
                continue
            cert = parse_aag(c.stdout.decode())
            if not cert[2]:
                continue
            rng = random.Random(seed)
            problems = []
            for k in range(args.mutants):
                # Half the certificates are rebuilt in an equal form first, and two in three
                # are changed: the rebuilt but unchanged ones must still hold.
                changed = inflate(rng, cert) if k % 2 else cert
                if k % 3:
                    text = mutate(rng, changed)
                else:
                    text = write_aag(*changed)
                with open(cpath, "w") as fh:
                    fh.write(text)
                sat = run([args.qbfcert, "--check"] + check_options + [path, cpath])
                brute = run([args.eval, "--cert", cpath, path])
                verdicts[sat.returncode] = verdicts.get(sat.returncode, 0) + 1
                if sat.returncode != brute.returncode:
                    problems.append("check %d (%s), brute force %d (%s) on\n%s" % (
                        sat.returncode, sat.stdout.decode().strip(), brute.returncode,
                        brute.stdout.decode().strip(), text))
            if problems:
                failed += 1
                print("FAIL seed %d: %s" % (seed, problems[0]))
            else:
                passed += 1
    print("verdicts of the check: %s" % ", ".join(
        "%d x exit %d" % (n, rc) for rc, n in sorted(verdicts.items())))
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
