#!/usr/bin/env python3
"""Generator-driven differential check of QBF solvers against the test suite's evaluator.

  differential.py --gen GEN --eval EVAL --seed S --count N [--model M] [--max-vars N]
      [--no-empty-clauses] [--time-limit SEC] [--budget SEC] [--keep-failures DIR]
      --solver "KIND:COMMAND ARGS" [--solver ...]

For the seeds S, S+1, ..., S+N-1 a formula is generated with GEN, decided by EVAL (exit 10 or
20), and given to every solver: COMMAND ARGS with the formula's path appended. KIND says how a
solver answers:

  exit     exit status 10 = SAT, 20 = UNSAT, 0 = unknown (skipped)
  tessik   the line "The instance NAME is WORD" on standard output, WORD "SAT " or "UNSAT "
           (any other word is skipped), NAME the formula file's base name; the exit status
           must be 0
  qdo      QDIMACS answer lines: "s cnf 1|0|-1 ..." (-1 is skipped) with an exit status of
           10, 20 or 0 that agrees; the "V LIT 0" lines that follow, when there are any, are
           a witness for the outermost block: the evaluator, given them with --fix, must keep
           the answer

Any other exit status, a crash, a sanitizer report on standard error, a timeout or a wrong
answer fails. A formula that carries "c expected SAT|UNSAT" must also get that answer from the
evaluator. QBF_LONG=N in the environment replaces --count by N and lifts --budget. The last
line is "N passed, M failed" (one count per solver run); the line before it gives the skipped
runs. Exit status 1 when anything failed.
"""
import argparse
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

SANITIZER_MARKS = (
    "ERROR: AddressSanitizer",
    "ERROR: LeakSanitizer",
    "runtime error:",
    "UndefinedBehaviorSanitizer",
    "WARNING: AddressSanitizer",
)


def parse_solver(text):
    kind, sep, cmd = text.partition(":")
    if not sep or kind not in ("exit", "tessik", "qdo") or not cmd.strip():
        raise SystemExit(f"differential.py: bad --solver '{text}' "
                         "(want exit:CMD, tessik:CMD or qdo:CMD)")
    return kind, cmd, shlex.split(cmd)


def run(argv, timeout):
    """Runs argv; returns (returncode or None on timeout, stdout text, stderr text)."""
    try:
        proc = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=timeout)
    except subprocess.TimeoutExpired:
        return None, "", ""
    except OSError as e:
        return -1000, "", f"cannot run: {e}"
    return (proc.returncode, proc.stdout.decode("utf-8", "replace"),
            proc.stderr.decode("utf-8", "replace"))


def tessik_answer(stdout):
    """(NAME, WORD) of the first "The instance NAME is WORD" line, or None."""
    for line in stdout.split("\n"):
        if line.startswith("The instance ") and " is " in line:
            name, word = line[len("The instance "):].rsplit(" is ", 1)
            return name, word
    return None


def qdo_answer(stdout):
    """(answer word or None, witness literals) from QDIMACS answer lines."""
    answer, lits = None, []
    for line in stdout.split("\n"):
        t = line.split()
        if len(t) >= 3 and t[0] == "s" and t[1] == "cnf" and answer is None:
            answer = {"1": "SAT", "0": "UNSAT", "-1": "UNKNOWN"}.get(t[2], t[2])
        elif len(t) == 3 and t[0] == "V" and t[2] == "0" and answer is not None:
            lits.append(t[1])
    return answer, lits


def stderr_tail(err):
    """The last non-empty line of standard error, for failure messages."""
    lines = [l.strip() for l in err.split("\n") if l.strip()]
    return f" (stderr: {lines[-1][:200]})" if lines else ""


def judge(kind, rc, out, err, expected, path):
    """Returns ("pass" | "skip" | "fail", message)."""
    if rc is None:
        return "fail", "timed out"
    for mark in SANITIZER_MARKS:
        if mark in err:
            first = next(l for l in err.split("\n") if mark in l)
            return "fail", f"sanitizer report: {first.strip()}"
    if rc < 0:
        return "fail", (f"killed by signal {-rc}" + stderr_tail(err)) if rc != -1000 else err
    if kind == "exit":
        if rc == 0:
            return "skip", "unknown"
        if rc not in (10, 20):
            return "fail", f"exit status {rc}" + stderr_tail(err)
        answer = "SAT" if rc == 10 else "UNSAT"
    elif kind == "qdo":
        answer, _ = qdo_answer(out)
        if answer is None:
            return "fail", "no line \"s cnf ...\" on standard output"
        want_rc = {"SAT": 10, "UNSAT": 20, "UNKNOWN": 0}.get(answer)
        if want_rc is None:
            return "fail", f"unknown answer '{answer}' in the s line"
        if rc != want_rc:
            return "fail", f"exit status {rc} with the answer {answer}" + stderr_tail(err)
        if answer == "UNKNOWN":
            return "skip", "unknown"
    else:
        if rc != 0:
            return "fail", f"exit status {rc}" + stderr_tail(err)
        found = tessik_answer(out)
        if found is None:
            return "fail", "no line \"The instance NAME is WORD\" on standard output"
        name, word = found
        if name != os.path.basename(path):
            return "fail", f"instance name '{name}', expected '{os.path.basename(path)}'"
        if word in ("SAT", "UNSAT"):
            return "fail", f"answer word '{word}' without its trailing blank"
        if word not in ("SAT ", "UNSAT "):
            return "skip", word.strip()
        answer = word.strip()
    if answer != expected:
        return "fail", f"answered {answer}, expected {expected}"
    return "pass", ""


def main():
    ap = argparse.ArgumentParser(description="differential check of QBF solvers")
    ap.add_argument("--gen", required=True)
    ap.add_argument("--eval", required=True)
    ap.add_argument("--seed", type=int, required=True)
    ap.add_argument("--count", type=int, required=True)
    ap.add_argument("--model")
    ap.add_argument("--max-vars", type=int)
    ap.add_argument("--no-empty-clauses", action="store_true")
    ap.add_argument("--time-limit", type=float, default=60.0)
    ap.add_argument("--budget", type=float)
    ap.add_argument("--keep-failures")
    ap.add_argument("--solver", action="append", required=True)
    args = ap.parse_args()

    solvers = [parse_solver(s) for s in args.solver]
    count, budget = args.count, args.budget
    long_mode = os.environ.get("QBF_LONG", "").strip()
    if long_mode:
        count, budget = int(long_mode), None

    gen_argv = shlex.split(args.gen)
    if args.model:
        gen_argv += ["--model", args.model]
    if args.max_vars is not None:
        gen_argv += ["--max-vars", str(args.max_vars)]
    if args.no_empty_clauses:
        gen_argv.append("--no-empty-clauses")

    passed = failed = skipped = 0
    start = time.monotonic()
    with tempfile.TemporaryDirectory(prefix="qbf_diff_") as tmp:
        for seed in range(args.seed, args.seed + count):
            if budget is not None and time.monotonic() - start >= budget:
                print(f"budget of {budget:g} s used up after {seed - args.seed} formulas")
                break
            path = os.path.join(tmp, f"seed_{seed}.qdimacs")
            proc = subprocess.run(gen_argv + ["--seed", str(seed)], capture_output=True)
            if proc.returncode != 0:
                print(f"FAIL seed {seed}: generator exit status {proc.returncode}: "
                      f"{proc.stderr.decode('utf-8', 'replace').strip()}")
                failed += 1
                continue
            with open(path, "wb") as f:
                f.write(proc.stdout)

            def keep():
                if args.keep_failures:
                    os.makedirs(args.keep_failures, exist_ok=True)
                    saved = os.path.join(args.keep_failures, f"seed_{seed}.qdimacs")
                    shutil.copy(path, saved)
                    print(f"  formula saved as {saved}")

            rc, out, err = run(shlex.split(args.eval) + [path], args.time_limit)
            if rc not in (10, 20):
                what = "timed out" if rc is None else f"exit status {rc}: {err.strip()}"
                print(f"FAIL seed {seed}: evaluator {what}")
                failed += 1
                keep()
                continue
            expected = "SAT" if rc == 10 else "UNSAT"
            m = re.search(rb"^c expected (SAT|UNSAT)\s*$", proc.stdout, re.M)
            if m and m.group(1).decode() != expected:
                print(f"FAIL seed {seed}: evaluator says {expected}, "
                      f"the formula says expected {m.group(1).decode()}")
                failed += 1
                keep()
                continue

            for kind, cmd, argv in solvers:
                rc, out, err = run(argv + [path], args.time_limit)
                verdict, msg = judge(kind, rc, out, err, expected, path)
                if verdict == "pass" and kind == "qdo":
                    lits = qdo_answer(out)[1]
                    if lits:
                        wrc, _, werr = run(shlex.split(args.eval) + ["--fix", " ".join(lits), path],
                                           args.time_limit)
                        if wrc != rc:
                            verdict = "fail"
                            what = ("timed out" if wrc is None else
                                    f"exit status {wrc}" + (f": {werr.strip()}" if werr.strip() else ""))
                            msg = (f"witness {' '.join(lits)} does not keep the answer {expected} "
                                   f"(evaluator with --fix: {what})")
                if verdict == "pass":
                    passed += 1
                elif verdict == "skip":
                    skipped += 1
                else:
                    failed += 1
                    print(f"FAIL seed {seed}: {kind}:{cmd}: {msg}")
                    keep()
    print(f"{skipped} skipped")
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
