#!/usr/bin/env python3
"""morvane --cert=FILE on generated formulas across the configurations, each certificate checked
twice: by "qbfcert --check" (it must print VALID and exit 10 for a true formula, 20 for a false
one) and by brute force against the formula (below). Then the rules of the certificate file.

For each of COUNT formulas (seeds SEED, SEED+1, ...) from the project's generator (qbf_gen),
decided by the project's evaluator (qbf_eval), and each configuration "NAME:OPTIONS":

  - morvane OPTIONS --cert=F answers as the evaluator does (a run without an answer fails);
  - F exists, and the folder holds nothing else (no temporary file is left);
  - qbfcert --check FORMULA F prints VALID with the answer's exit status;
  - brute force: the functions read only variables of the other type quantified before their
    own, and under every assignment of those variables (a random sample of SAMPLE of them when
    there are more than 2^ENUM) the functions' values make the matrix true (Skolem functions
    of a true formula) or false (Herbrand functions of a false one); with at most 20 such
    variables also the evaluator's own check (qbf_eval --cert).

One formula in four gets a binary certificate (F ending in ".aig"), which qbfcert --check
judges alone. A refusal ("vexl-app: no certificate ...") fails, except the library's
refusals that depend on the run, each in the configurations it names (RUN_REFUSALS): counted
as skipped then. A configuration named with a "?" suffix may refuse with any reason.

The rules of the file (before the formulas): no FILE after an unknown answer (decision limit)
and an existing FILE unchanged then; none after SIGINT or SIGTERM during the solve, of a single
run or of the portfolio (whose workers' files are gone too); the portfolio leaves FILE alone
in the folder after an answer.

Usage:
  morvane_cert_check.py --morvane BIN --qbfcert BIN --gen GEN --eval EVAL [--seed S]
      [--count N] [--budget SEC] [--long] [--model M] [--config "NAME:OPTIONS" ...]

Short by default (--count formulas within --budget seconds); --long runs 3000 formulas without
the budget, QBF_LONG=N runs N. Without --config the configurations are the search with both
dependency managers, --long-dist-res, --preprocess, --engine=abstraction, --engine=abstraction
--preprocess and --portfolio=2. The last line is "P passed, F failed" (one count per formula
and configuration); exit status 1 when anything failed.
"""
import argparse
import os
import random
import shlex
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from cert_eval import check_certificate  # noqa: E402

DEFAULT_CONFIGS = [
    "simple:--dep-man=simple",
    "qdag:--dep-man=qdag",
    "long_dist:--long-dist-res",
    "preprocess:--preprocess",
    "abstraction:--engine=abstraction",
    "abstraction_pre:--engine=abstraction --preprocess",
    "portfolio:--portfolio=2",
]
# The library's refusals that depend on how the run went: how the reason starts (after
# "vexl-app: ") and an option of the configurations it may come in.
RUN_REFUSALS = [
    ("no certificate: a failure after an expansion could not be explained again",
     "--engine=abstraction"),
    ("no certificate: explaining the failures after expansions again takes too long",
     "--engine=abstraction"),
    ("no certificate: the false answer came after the expansion of a universal", "--preprocess"),
]
ENUM = 14       # enumerate all assignments up to 2^ENUM
SAMPLE = 3000   # random assignments beyond


def run(cmd, timeout=60, cwd=None):
    return subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout,
                          cwd=cwd)


# ----------------------------------------------------------------------------------------
# The formula and the certificate, read here (no code shared with the programs checked).

def read_qdimacs(text):
    """(blocks [(type, [vars])] outermost first, clauses); unquantified variables form an
    existential block before all others."""
    nv, qtype, level, clauses, cur = 0, {}, {}, [], []
    lev, last = 0, "e"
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
                lev += 1
                last = w[0]
            for v in vs:
                qtype[v], level[v] = w[0], lev
            continue
        for x in map(int, w):
            if x == 0:
                clauses.append(cur)
                cur = []
            else:
                cur.append(x)
    blocks = [("e", [v for v in range(1, nv + 1) if v not in qtype])]
    by_level = {}
    for v in qtype:
        by_level.setdefault(level[v], []).append(v)
    for lev in sorted(by_level):
        blocks.append((qtype[by_level[lev][0]], sorted(by_level[lev])))
    return blocks, clauses


# ----------------------------------------------------------------------------------------
# The generated formulas.

def check_formula(args, path, text, want, name, options, may_refuse, binary, folder, rng):
    """None (passed), "skip" or a failure text."""
    for entry in os.listdir(folder):
        os.unlink(os.path.join(folder, entry))
    cert = os.path.join(folder, "cert.aig" if binary else "cert.aag")
    p = run([args.morvane] + options + ["--cert=" + cert, path], cwd=folder)
    if p.returncode not in (10, 20):
        return "morvane exit %d: %s" % (p.returncode, p.stderr.decode().strip()[-300:])
    if p.returncode != want:
        return "morvane answers %d, the evaluator %d" % (p.returncode, want)
    refusal = [l for l in p.stderr.decode().splitlines() if l.startswith("vexl-app:")]
    left = sorted(os.listdir(folder))
    if refusal:
        if left:
            return "%s, and the folder holds %s" % (refusal[0], left)
        why = refusal[0][len("vexl-app: "):]
        # The portfolio's rows run these configurations.
        run_dependent = any(why.startswith(text) and (option in options or "--portfolio" in
                                                      " ".join(options))
                            for text, option in RUN_REFUSALS)
        return "skip" if may_refuse or run_dependent else refusal[0]
    if left != [os.path.basename(cert)]:
        return "the folder holds %s" % left
    c = run([args.qbfcert, "--check", path, cert])
    out = (c.stdout + c.stderr).decode().strip()
    if c.returncode != want or not out.startswith("VALID"):
        return "qbfcert --check: exit %d: %s" % (c.returncode, out[:300])
    if binary:
        return None
    with open(cert) as f:
        cert_text = f.read()
    blocks, clauses = read_qdimacs(text)
    why = check_certificate(blocks, clauses, cert_text, want == 10, rng)
    if why:
        return "brute force: " + why
    certified = "e" if want == 10 else "a"
    if sum(len(vs) for t, vs in blocks if t != certified) <= 20:
        e = run([args.eval, "--cert", cert, path])
        if e.returncode != want:
            return "qbf_eval --cert: exit %d: %s" % (e.returncode, e.stdout.decode().strip())
    return None


# ----------------------------------------------------------------------------------------
# The rules of the file.

def pigeonhole(n):
    """n + 1 pigeons in n holes, all existential: false, and slow without learning."""
    var = lambda p, h: p * n + h + 1
    clauses = [[var(p, h) for h in range(n)] for p in range(n + 1)]
    for h in range(n):
        for p in range(n + 1):
            for q in range(p + 1, n + 1):
                clauses.append([-var(p, h), -var(q, h)])
    nv = (n + 1) * n
    return "p cnf %d %d\ne %s 0\n%s" % (nv, len(clauses), " ".join(map(str, range(1, nv + 1))),
                                       "".join(" ".join(map(str, c)) + " 0\n" for c in clauses))


def file_rules(args, folder):
    """Failure texts (empty when the rules hold)."""
    problems = []
    hard = os.path.join(folder, "..", "hole.qdimacs")
    with open(hard, "w") as f:
        f.write(pigeonhole(10))
    slow = ["--no-cdcl", "--no-sdcl"]

    def clear():
        for entry in os.listdir(folder):
            os.unlink(os.path.join(folder, entry))

    # An unknown answer writes nothing, and an existing file stays as it was.
    for existing in (False, True):
        clear()
        cert = os.path.join(folder, "c.aag")
        if existing:
            with open(cert, "w") as f:
                f.write("kept\n")
        p = run([args.morvane, "--max-dec=2", "--cert=" + cert, hard], cwd=folder)
        left = sorted(os.listdir(folder))
        if p.returncode != 0 or p.stdout != b"UNKNOWN\n":
            problems.append("decision limit: exit %d, %r" % (p.returncode, p.stdout[:80]))
        elif left != (["c.aag"] if existing else []):
            problems.append("decision limit: the folder holds %s" % left)
        elif existing and open(cert).read() != "kept\n":
            problems.append("decision limit: the existing file was changed")
    # A signal during the solve: nothing written, nothing left (single run, portfolio).
    for cmd, sig in (([args.morvane] + slow, signal.SIGINT),
                     ([args.morvane] + slow, signal.SIGTERM),
                     ([args.morvane, "--portfolio=2"] + slow, signal.SIGTERM),
                     ([args.morvane, "--portfolio=2"] + slow, signal.SIGINT)):
        clear()
        cert = os.path.join(folder, "c.aag")
        proc = subprocess.Popen(cmd + ["--cert=" + cert, hard], cwd=folder,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(0.5)
        proc.send_signal(sig)
        try:
            proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
            problems.append("%s: still running 30 s after signal %d" % (" ".join(cmd[1:]), sig))
            continue
        left = sorted(os.listdir(folder))
        if left:
            problems.append("%s, signal %d: the folder holds %s" % (" ".join(cmd[1:]), sig, left))
    # The portfolio's answer: FILE alone in the folder, the workers' files gone.
    clear()
    small = os.path.join(folder, "..", "small.qdimacs")
    with open(small, "w") as f:
        f.write("p cnf 3 3\na 1 0\ne 2 3 0\n1 2 0\n-1 3 0\n-2 -3 0\n")
    for n in (2, 4):
        clear()
        cert = os.path.join(folder, "c.aag")
        p = run([args.morvane, "--portfolio=%d" % n, "--cert=" + cert, small], cwd=folder)
        left = sorted(os.listdir(folder))
        if p.returncode != 10 or left != ["c.aag"]:
            problems.append("--portfolio=%d: exit %d, the folder holds %s" % (n, p.returncode, left))
    return problems


def main():
    ap = argparse.ArgumentParser()
    for opt in ("--morvane", "--qbfcert", "--gen", "--eval"):
        ap.add_argument(opt, required=True)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--count", type=int, default=150)
    ap.add_argument("--budget", type=float, default=120)
    ap.add_argument("--long", action="store_true")
    ap.add_argument("--model", default="mixed")
    ap.add_argument("--config", action="append")
    args = ap.parse_args()
    count, budget = args.count, args.budget
    if args.long:
        count, budget = 3000, 0
    if os.environ.get("QBF_LONG"):
        count, budget = int(os.environ["QBF_LONG"]), 0
    configs = []
    for c in args.config or DEFAULT_CONFIGS:
        name, _, opts = c.partition(":")
        configs.append((name.rstrip("?"), name.endswith("?"), shlex.split(opts)))
    passed = failed = skipped = 0
    start = time.time()
    rng = random.Random(args.seed)
    with tempfile.TemporaryDirectory() as tmp:
        folder = os.path.join(tmp, "run")
        os.mkdir(folder)
        for problem in file_rules(args, folder):
            print("FAIL file rules: " + problem)
            failed += 1
        path = os.path.join(tmp, "f.qdimacs")
        for seed in range(args.seed, args.seed + count):
            if budget and time.time() - start > budget:
                break
            text = run([args.gen, "--seed", str(seed), "--model", args.model]).stdout.decode()
            with open(path, "w") as f:
                f.write(text)
            ev = run([args.eval, path])
            if ev.returncode not in (10, 20):
                print("FAIL seed %d: evaluator exit %d" % (seed, ev.returncode))
                failed += 1
                continue
            for name, may_refuse, opts in configs:
                try:
                    r = check_formula(args, path, text, ev.returncode, name, opts, may_refuse,
                                      seed % 4 == 3, folder, rng)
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
