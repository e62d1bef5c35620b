#!/usr/bin/env python3
"""Certificates over a corpus: per configuration, how many formulas morvane answers, how many
answers get a certificate from --cert, how many of those `qbfcert --check` accepts, and what
--cert costs.

  cert_corpus.py --morvane BIN --qbfcert BIN --corpus DIR [--config OPTIONS]...
      [--timeout SEC] [--write-timeout SEC] [--check-timeout SEC] [--jobs N] [--results FILE]
      [--redo cert|all]
      [--all] [--survey] [--limit N]

Every formula file below DIR (`*.qdimacs`, `*.qcnf`, `*.cnf`, `*.dimacs`, also compressed)
runs in each configuration (default: the search with both dependency managers,
--long-dist-res, --preprocess, --engine=abstraction, --engine=abstraction --preprocess,
--portfolio=4), first without --cert at the time limit (default 10 s, morvane's own limit,
and killed 2 s after it). Each formula it answers then runs again with --cert=FILE (a formula
it does not answer is run with --cert only with --all, and otherwise counts as unanswered
there too). The time limit bounds the solve; the certificate is written after the answer, and
a run with --cert is killed only --write-timeout seconds (default 60) after the limit. For a
formula whose answer took more than 0.1 s the run without --cert is repeated
right before, so that both runs of the pair see the same load. The certificate is checked with
`qbfcert --check FORMULA FILE` under its own limit (default 60 s): accepted when it prints
VALID with the answer's exit status (10 true, 20 false). Answers that contradict the corpus's
known ones (a `manifest.tsv` or `answers.tsv` with columns `path` and `expected` at the top of
DIR) are counted as wrong.

Per configuration it prints: answered without and with --cert, certified (a certificate was
written), accepted, rejected (INVALID, or a wrong exit), no verdict (the check's limit), wrong
answers, and the cost of --cert: the median of the ratio wall time with / without over the
formulas answered in more than 0.1 s (and their number). The rows go to --results (default
cert_corpus.tsv in the current folder), which a later run reads: runs already there are not
repeated (--redo cert repeats the runs with --cert and their checks, --redo all everything).
--survey makes only the runs without --cert (for a later run to take up). Certificates are
written to a temporary folder and removed after their check.
"""
import argparse
import concurrent.futures
import os
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

DEFAULT_CONFIGS = [
    "--dep-man=simple",
    "--dep-man=qdag",
    "--long-dist-res",
    "--preprocess",
    "--engine=abstraction",
    "--engine=abstraction --preprocess",
    "--portfolio=4",
]
SUFFIXES = (".qdimacs", ".qcnf", ".cnf", ".dimacs")
COMPRESSED = ("", ".gz", ".bz2", ".xz", ".zst")
FIELDS = ["kind", "config", "file", "answer", "wall_s", "cert", "check", "check_s"]
TIMED = 0.1  # the ratio is taken over answers slower than this


def formulas(corpus):
    out = []
    for root, _, names in os.walk(corpus):
        for name in names:
            if any(name.endswith(s + c) for s in SUFFIXES for c in COMPRESSED):
                out.append(os.path.relpath(os.path.join(root, name), corpus))
    return sorted(out)


def known_answers(corpus):
    for table in ("manifest.tsv", "answers.tsv"):
        path = os.path.join(corpus, table)
        if os.path.exists(path):
            with open(path) as f:
                header = f.readline().rstrip("\n").split("\t")
                col = {n: i for i, n in enumerate(header)}
                rows = (line.rstrip("\n").split("\t") for line in f)
                return {r[col["path"]]: r[col["expected"]] for r in rows
                        if len(r) > col["expected"]}
    return {}


def solve(args, options, path, cert=None):
    """(answer, wall seconds): SAT, UNSAT or UNKNOWN (also for a run that is killed)."""
    limit = args.timeout + (args.write_timeout if cert else 2)
    argv = [args.morvane] + shlex.split(options)
    if cert:
        argv.append("--cert=" + cert)
    argv += [str(args.timeout), path]
    start = time.perf_counter()
    try:
        p = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=limit)
        code = p.returncode
    except subprocess.TimeoutExpired:
        code = -1
    wall = time.perf_counter() - start
    return {10: "SAT", 20: "UNSAT"}.get(code, "UNKNOWN"), wall


def check(args, path, cert, answer):
    """(verdict, seconds): ACCEPTED, REJECTED or NO_VERDICT."""
    start = time.perf_counter()
    try:
        p = subprocess.run([args.qbfcert, "--check", path, cert], stdin=subprocess.DEVNULL,
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                           timeout=args.check_timeout)
    except subprocess.TimeoutExpired:
        return "NO_VERDICT", time.perf_counter() - start
    wall = time.perf_counter() - start
    want = 10 if answer == "SAT" else 20
    ok = p.returncode == want and p.stdout.startswith(b"VALID")
    return ("ACCEPTED" if ok else "REJECTED"), wall


class Results:
    def __init__(self, path, redo):
        self.path, self.rows, self.lock = path, {}, threading.Lock()
        if os.path.exists(path):
            with open(path) as f:
                header = f.readline().rstrip("\n").split("\t")
                for line in f:
                    row = dict(zip(header, line.rstrip("\n").split("\t")))
                    if redo == "all" or (redo == "cert" and row["kind"] != "plain"):
                        continue
                    self.rows[(row["kind"], row["config"], row["file"])] = row
        with open(path, "w") as f:
            f.write("\t".join(FIELDS) + "\n")
            for row in self.rows.values():
                f.write("\t".join(str(row[k]) for k in FIELDS) + "\n")

    def get(self, kind, config, name):
        return self.rows.get((kind, config, name))

    def put(self, row):
        with self.lock:
            self.rows[(row["kind"], row["config"], row["file"])] = row
            with open(self.path, "a") as f:
                f.write("\t".join(str(row[k]) for k in FIELDS) + "\n")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--morvane", required=True)
    ap.add_argument("--qbfcert", required=True)
    ap.add_argument("--corpus", required=True)
    ap.add_argument("--config", action="append")
    ap.add_argument("--timeout", type=int, default=10)
    ap.add_argument("--write-timeout", type=float, default=60)
    ap.add_argument("--check-timeout", type=float, default=60)
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--results", default="cert_corpus.tsv")
    ap.add_argument("--redo", choices=("cert", "all"))
    ap.add_argument("--all", action="store_true")
    ap.add_argument("--survey", action="store_true")
    ap.add_argument("--limit", type=int, default=0)
    args = ap.parse_args()
    configs = args.config or DEFAULT_CONFIGS
    files = formulas(args.corpus)
    if args.limit:
        files = files[:args.limit]
    known = known_answers(args.corpus)
    results = Results(args.results, args.redo)
    tmp = tempfile.mkdtemp(prefix="cert_corpus.")
    done = [0]
    total = len(files) * len(configs)

    def progress():
        with results.lock:
            done[0] += 1
            if done[0] % 20 == 0 or done[0] == total:
                print("%d/%d" % (done[0], total), file=sys.stderr, flush=True)

    def plain(config, name):
        row = results.get("plain", config, name)
        if not row:
            answer, wall = solve(args, config, os.path.join(args.corpus, name))
            row = {"kind": "plain", "config": config, "file": name, "answer": answer,
                   "wall_s": "%.3f" % wall, "cert": "", "check": "", "check_s": ""}
            results.put(row)
        return row

    def certified(config, name, base):
        if results.get("cert", config, name):
            return
        path = os.path.join(args.corpus, name)
        if base["answer"] == "UNKNOWN" and not args.all:
            return
        paired = None
        if base["answer"] != "UNKNOWN" and float(base["wall_s"]) > TIMED:
            answer, wall = solve(args, config, path)
            paired = {"kind": "paired", "config": config, "file": name, "answer": answer,
                      "wall_s": "%.3f" % wall, "cert": "", "check": "", "check_s": ""}
        cert = os.path.join(tmp, "%d.aag" % threading.get_ident())
        if os.path.exists(cert):
            os.unlink(cert)
        answer, wall = solve(args, config, path, cert)
        row = {"kind": "cert", "config": config, "file": name, "answer": answer,
               "wall_s": "%.3f" % wall, "cert": "", "check": "", "check_s": ""}
        if answer != "UNKNOWN":
            row["cert"] = "yes" if os.path.exists(cert) else "no"
            if row["cert"] == "yes":
                verdict, seconds = check(args, path, cert, answer)
                row["check"], row["check_s"] = verdict, "%.3f" % seconds
        if os.path.exists(cert):
            os.unlink(cert)
        if paired:
            results.put(paired)
        results.put(row)

    def job(config, name):
        try:
            base = plain(config, name)
            if not args.survey:
                certified(config, name, base)
        finally:
            progress()

    # The portfolio runs several processes: its runs go half as many at a time.
    single = [c for c in configs if "--portfolio" not in c]
    multi = [c for c in configs if "--portfolio" in c]
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        list(pool.map(lambda cn: job(*cn), [(c, n) for c in single for n in files]))
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs // 2)) as pool:
        list(pool.map(lambda cn: job(*cn), [(c, n) for c in multi for n in files]))
    shutil.rmtree(tmp)

    # The table.
    print("| configuration | answered | answered with --cert | certified | accepted | "
          "rejected | no verdict | wrong | cost of --cert (median, formulas) |")
    print("|---|---|---|---|---|---|---|---|---|")
    for config in configs:
        n = {"plain": 0, "cert": 0, "certified": 0, "ACCEPTED": 0, "REJECTED": 0,
             "NO_VERDICT": 0, "wrong": 0}
        ratios = []
        for name in files:
            base = results.get("plain", config, name)
            row = results.get("cert", config, name)
            for r in (base, row):
                if r and r["answer"] != "UNKNOWN" and known.get(name) in ("SAT", "UNSAT") \
                        and r["answer"] != known[name]:
                    n["wrong"] += 1
            if base and base["answer"] != "UNKNOWN":
                n["plain"] += 1
            if not row or row["answer"] == "UNKNOWN":
                continue
            n["cert"] += 1
            if row["cert"] == "yes":
                n["certified"] += 1
                n[row["check"]] += 1
            paired = results.get("paired", config, name)
            if paired and paired["answer"] != "UNKNOWN" and float(paired["wall_s"]) > TIMED:
                ratios.append(float(row["wall_s"]) / float(paired["wall_s"]))
        cost = "%.2f (%d)" % (statistics.median(ratios), len(ratios)) if ratios else "- (0)"
        print("| morvane %s | %d | %d | %d | %d | %d | %d | %d | %s |" % (
            config, n["plain"], n["cert"], n["certified"], n["ACCEPTED"], n["REJECTED"],
            n["NO_VERDICT"], n["wrong"], cost))
    return 0


if __name__ == "__main__":
    sys.exit(main())
