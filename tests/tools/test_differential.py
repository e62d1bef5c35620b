#!/usr/bin/env python3
"""Tests of differential.py with stand-in solvers that misbehave in each way it must catch.

Usage: test_differential.py QBF_GEN QBF_EVAL
"""
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    gen, ev = sys.argv[1], sys.argv[2]
    right = f"sh -c '{ev} \"$0\" >/dev/null'"  # exit status of the evaluator itself
    tessik_right = (f"sh -c 'r=$({ev} \"$0\"); "
                    f"echo \"The instance $(basename \"$0\") is $r \"'")

    def qdo(extra_lines, status="$r"):
        return (f"qdo:sh -c '{ev} \"$0\" >/dev/null; r=$?; "
                f"if [ $r = 10 ]; then echo \"s cnf 1 2 2\"; else echo \"s cnf 0 2 2\"; fi; "
                f"{extra_lines} exit {status}'")

    # name, extra arguments, environment, expected exit status, regexes the output must
    # match (each somewhere), expected last line
    cases = [
        ("right answers pass", ["--count", "12", "--solver", f"exit:{right}"], {}, 0,
         [r"^0 skipped$"], "12 passed, 0 failed"),
        ("tessik answer line is read", ["--count", "8", "--solver", f"tessik:{tessik_right}"],
         {}, 0, [], "8 passed, 0 failed"),
        ("wrong answers fail with the seed and command",
         ["--model", "crafted", "--count", "10", "--solver", "exit:sh -c 'exit 10'"], {}, 1,
         [r"^FAIL seed \d+: exit:sh -c 'exit 10': answered SAT, expected UNSAT$"],
         r"\d+ passed, [1-9]\d* failed"),
        ("exit 0 is unknown and skipped", ["--count", "5", "--solver", "exit:sh -c 'exit 0'"],
         {}, 0, [r"^5 skipped$"], "0 passed, 0 failed"),
        ("other exit status fails", ["--count", "2", "--solver", "exit:sh -c 'exit 3'"], {}, 1,
         [r"FAIL seed 1: .*: exit status 3$"], "0 passed, 2 failed"),
        ("failure shows the last line of standard error",
         ["--count", "1", "--solver", "exit:sh -c 'echo first >&2; echo \"[X] fatal\" >&2; kill -ABRT $$'"],
         {}, 1, [r"FAIL seed 1: .*: killed by signal 6 \(stderr: \[X\] fatal\)$"],
         "0 passed, 1 failed"),
        ("crash fails", ["--count", "1", "--solver", "exit:sh -c 'kill -SEGV $$'"], {}, 1,
         [r"FAIL seed 1: .*: killed by signal 11$"], "0 passed, 1 failed"),
        ("sanitizer report fails even with the right answer",
         ["--count", "1", "--solver",
          f"exit:sh -c 'echo \"==1==ERROR: AddressSanitizer: heap-use-after-free\" >&2; "
          f"{ev} \"$0\" >/dev/null'"], {}, 1,
         [r"FAIL seed 1: .*: sanitizer report: ==1==ERROR: AddressSanitizer"],
         "0 passed, 1 failed"),
        ("timeout fails",
         ["--count", "1", "--time-limit", "0.5", "--solver", "exit:sh -c 'sleep 5'"], {}, 1,
         [r"FAIL seed 1: .*: timed out$"], "0 passed, 1 failed"),
        ("tessik other words are skipped",
         ["--count", "3", "--solver", "tessik:sh -c 'echo \"The instance $(basename \"$0\") is TIME_OUT \"'"], {},
         0, [r"^3 skipped$"], "0 passed, 0 failed"),
        ("tessik answer word needs its trailing blank",
         ["--count", "1", "--solver",
          f"tessik:sh -c 'r=$({ev} \"$0\"); echo \"The instance $(basename \"$0\") is $r\"'"],
         {}, 1, [r"answer word '(SAT|UNSAT)' without its trailing blank$"], "0 passed, 1 failed"),
        ("tessik instance name is the file's base name",
         ["--count", "1", "--solver", f"tessik:sh -c 'r=$({ev} \"$0\"); echo \"The instance $0 is $r \"'"],
         {}, 1, [r"instance name '/.*/seed_1.qdimacs', expected 'seed_1.qdimacs'$"],
         "0 passed, 1 failed"),
        ("tessik without an answer line fails",
         ["--count", "1", "--solver", "tessik:sh -c 'echo hello'"], {}, 1,
         [r"no line \"The instance NAME is WORD\""], "0 passed, 1 failed"),
        ("tessik must exit 0",
         ["--count", "1", "--solver", f"tessik:sh -c 'r=$({ev} \"$0\"); echo \"The instance $(basename \"$0\") is $r \"; exit 255'"],
         {}, 1, [r"exit status 255$"], "0 passed, 1 failed"),
        ("qdo answer line is read", ["--count", "8", "--solver", qdo("")], {}, 0, [],
         "8 passed, 0 failed"),
        ("qdo answer and exit status must agree",
         ["--count", "1", "--solver", "qdo:sh -c 'echo \"s cnf 1 2 2\"; exit 20'"], {}, 1,
         [r"FAIL seed 1: .*: exit status 20 with the answer SAT$"], "0 passed, 1 failed"),
        ("qdo unknown is skipped",
         ["--count", "2", "--solver", "qdo:sh -c 'echo \"s cnf -1 2 2\"; exit 0'"], {}, 0,
         [r"^2 skipped$"], "0 passed, 0 failed"),
        ("qdo witness must keep the answer",
         ["--count", "1", "--solver", qdo("echo \"V 1 0\"; echo \"V -1 0\";")], {}, 1,
         [r"FAIL seed 1: .*: witness 1 -1 does not keep the answer (SAT|UNSAT) "
          r"\(evaluator with --fix: exit status 1: .*\)$"], "0 passed, 1 failed"),
        ("every solver is run", ["--count", "3", "--solver", f"exit:{right}", "--solver",
                                 "exit:sh -c 'exit 0'"], {}, 0, [r"^3 skipped$"],
         "3 passed, 0 failed"),
        ("QBF_LONG replaces the count and lifts the budget",
         ["--count", "2", "--budget", "0", "--solver", f"exit:{right}"], {"QBF_LONG": "4"}, 0,
         [], "4 passed, 0 failed"),
        ("budget stops early", ["--count", "50", "--budget", "0", "--solver", f"exit:{right}"],
         {}, 0, [r"^budget of 0 s used up after 0 formulas$"], "0 passed, 0 failed"),
        ("evaluator must agree with a crafted formula's expected answer",
         ["--model", "crafted", "--count", "6", "--solver", f"exit:{right}"], {}, 1,
         [r"^FAIL seed \d+: evaluator says SAT, the formula says expected UNSAT$"],
         r"\d+ passed, \d+ failed"),
    ]

    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        for name, extra, env_add, status, patterns, last in cases:
            evaluator = ev
            if name.startswith("evaluator must agree"):
                evaluator = "sh -c 'exit 10'"
            argv = [sys.executable, os.path.join(HERE, "differential.py"), "--gen", gen,
                    "--eval", evaluator, "--seed", "1"] + extra
            env = dict(os.environ)
            env.pop("QBF_LONG", None)
            env.update(env_add)
            proc = subprocess.run(argv, capture_output=True, text=True, env=env, timeout=120)
            out = proc.stdout
            lines = out.rstrip("\n").split("\n")
            problems = []
            if proc.returncode != status:
                problems.append(f"exit status {proc.returncode}, expected {status}")
            if not re.fullmatch(last, lines[-1]):
                problems.append(f"last line {lines[-1]!r} does not match {last!r}")
            for pat in patterns:
                if not re.search(pat, out, re.M):
                    problems.append(f"no line matches {pat!r}")
            if problems:
                failures += 1
                print(f"FAIL {name}:\n  " + "\n  ".join(problems) + f"\n--- output\n{out}"
                      f"--- stderr\n{proc.stderr}---")

        # --keep-failures saves the failing formula under its seed.
        keep = os.path.join(tmp, "kept")
        argv = [sys.executable, os.path.join(HERE, "differential.py"), "--gen", gen, "--eval", ev,
                "--seed", "5", "--count", "2", "--keep-failures", keep,
                "--solver", "exit:sh -c 'exit 3'"]
        subprocess.run(argv, capture_output=True, timeout=120)
        got = sorted(os.listdir(keep)) if os.path.isdir(keep) else []
        if got != ["seed_5.qdimacs", "seed_6.qdimacs"]:
            failures += 1
            print(f"FAIL keep failures: saved {got}")
        else:
            with open(os.path.join(keep, "seed_5.qdimacs"), "rb") as f:
                saved = f.read()
            fresh = subprocess.run([gen, "--seed", "5"], capture_output=True).stdout
            if saved != fresh:
                failures += 1
                print("FAIL keep failures: saved formula differs from the generated one")

    print("all cases passed" if not failures else f"{failures} cases failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
