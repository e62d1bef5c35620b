#!/usr/bin/env python3
"""Resource limits on runs that would go on for a long time: a pigeonhole formula (made here)
that neither solver finishes, stopped by each limit.

  limits_check.py --tessik TESSIK --morvane MORVANE

- morvane --max-space=1: the run ends during the search with the memory manager's two lines
  and an abort, and no answer;
- morvane -v --soft-max-space=1 and a time limit: the run goes on with reductions in the
  soft-limit form, the learnt-list limits stay fixed, and the time limit ends it;
- morvane's digits-only time limit: the SIGALRM line, the statistics, status 14, no answer;
- tessik -t 1: TIME_OUT in both result lines and status 0, after about a second.

Prints one line per check and "N passed, M failed"; exits 1 when a check failed.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import formulas  # noqa: E402

STATS_BEGIN = "---------------- STATS ----------------"
STATS_END = "---------------------------------------"


def run(cmd, timeout=60):
    start = time.monotonic()
    proc = subprocess.run(cmd, capture_output=True, timeout=timeout)
    return proc, time.monotonic() - start


def text(b):
    return b.decode("utf-8", "replace")


def check_max_space(morvane, path):
    proc, secs = run([morvane, "--max-space=1", path])
    err = text(proc.stderr).splitlines()
    if proc.returncode != -6:
        return f"status {proc.returncode}, expected an abort"
    if proc.stdout:
        return f"an answer was printed: {proc.stdout[:80]!r}"
    if not any(l.startswith("NOTE: using the original quantifier prefix") for l in err):
        return "the limit was hit before the search started"
    if len(err) < 2 or not re.fullmatch(r"Attempted to allocate total [0-9]+\.[0-9]{6} MB "
                                        r"\(limit = 1 MB\)", err[-2]):
        return f"no attempted-total line before the end: {err[-2:]}"
    if not re.fullmatch(r"\[vexl_mem\] vexl_malloc at line [0-9]+: mem-limit exceeded!", err[-1]):
        return f"last line is not the memory manager's message: {err[-1:]}"
    return None


def stats_after_alarm(err, status):
    if status != 14:
        return f"status {status}, expected 14 (SIGALRM)"
    at = err.find("\n\n SIGALRM RECEIVED\n\n")
    if at < 0:
        return "no SIGALRM line"
    rest = err[at:]
    if STATS_BEGIN not in rest or not rest.rstrip("\n").endswith(STATS_END):
        return "the statistics do not follow the SIGALRM line"
    return None


def check_soft_max_space(morvane, path):
    proc, secs = run([morvane, "-v", "--soft-max-space=1", "3", path])
    err = text(proc.stderr)
    problem = stats_after_alarm(err, proc.returncode)
    if problem:
        return problem
    if proc.stdout:
        return f"an answer was printed: {proc.stdout[:80]!r}"
    if "mem-limit exceeded" in err:
        return "the soft limit ended the run"
    soft = re.findall(r"^Reduce: del\. [0-9]+ clauses, cur size ([0-9]+), cur cnt [0-9]+, "
                      r"soft limit 1 MB reached \(alloc\.: [0-9.]+ MB\)$", err, re.M)
    if len(soft) < 2:
        return f"{len(soft)} reductions in the soft-limit form, expected several"
    if len(set(soft)) != 1:
        return f"the clause limit changed after the soft limit was reached: {sorted(set(soft))}"
    last = re.search(r"^Last lclauses size: +([0-9]+)$", err, re.M)
    if not last or last.group(1) != soft[0]:
        return "the statistics' last clause-list size is not the fixed limit"
    if not 2.5 <= secs <= 20:
        return f"ended after {secs:.1f} s, expected about 3 s"
    return None


def check_time_limit(morvane, path):
    proc, secs = run([morvane, "--dep-man=qdag", "2", path])
    problem = stats_after_alarm(text(proc.stderr), proc.returncode)
    if problem:
        return problem
    if proc.stdout:
        return f"an answer was printed: {proc.stdout[:80]!r}"
    if not 1.5 <= secs <= 20:
        return f"ended after {secs:.1f} s, expected about 2 s"
    return None


def check_tessik_time_out(tessik, path):
    proc, secs = run([tessik, "-t", "1", path])
    out = text(proc.stdout)
    name = os.path.basename(path)
    if proc.returncode != 0:
        return f"status {proc.returncode}, expected 0"
    if f"\nThe instance {name} is TIME_OUT \n" not in out:
        return "no TIME_OUT answer line"
    if not re.search(rf"^RESULT: {re.escape(name)} TIME_OUT [0-9]", out, re.M):
        return "no TIME_OUT summary line"
    if "Max CPU Time is set to 1\n" not in out:
        return "the limit message is missing"
    if secs > 15:
        return f"ended after {secs:.1f} s, expected about 1 s"
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tessik", required=True)
    ap.add_argument("--morvane", required=True)
    args = ap.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        php = os.path.join(tmp, "pigeonhole13.qdimacs")
        with open(php, "w") as f:
            f.write(formulas.pigeonhole(13))
        switched = os.path.join(tmp, "switched_pigeonhole13.qdimacs")
        with open(switched, "w") as f:
            f.write(formulas.forall_pigeonhole(13))
        checks = [
            ("morvane --max-space ends in the memory manager", check_max_space, args.morvane, php),
            ("morvane --soft-max-space reduces and goes on", check_soft_max_space, args.morvane,
             php),
            ("morvane time limit: SIGALRM statistics, status 14", check_time_limit,
             args.morvane, switched),
            ("tessik -t 1: TIME_OUT, status 0", check_tessik_time_out, args.tessik, php),
            ("tessik -t 1 with a universal block: TIME_OUT", check_tessik_time_out,
             args.tessik, switched),
        ]
        passed = failed = 0
        for name, fn, program, path in checks:
            try:
                problem = fn(program, path)
            except subprocess.TimeoutExpired:
                problem = "no end within 60 s"
            if problem:
                failed += 1
                print(f"FAIL {name}: {problem}")
            else:
                passed += 1
                print(f"ok   {name}")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
