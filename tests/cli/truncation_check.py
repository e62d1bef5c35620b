#!/usr/bin/env python3
"""The truncation sweep: formulas with known answers, true and false, cut at many byte offsets,
as plain text and in each compressed format, through both programs. Every run must either
refuse the input or answer what the evaluator answers for the formula the cut file really
holds; any other answer is one for a formula that was not read as written.

  truncation_check.py --tessik T --morvane M --gen QBF_GEN --eval QBF_EVAL [--zstd ZSTD]
      [--seed S] [--formulas N] [--jobs J] [--skip-missing]

What a cut file holds: for plain text, the text before the cut as the evaluator reads it (a
scope letter left alone at the very end declares nothing and is dropped first); when the
evaluator refuses that text, no formula, so only a refusal is right. For a compressed stream
cut before its end, no formula either. Refusing: tessik exits 255 without an answer line,
morvane aborts with nothing on standard output. A crash, a hang or any other status fails.

The formulas come from the generator with fixed seeds (QBF_LONG=N takes N formulas). Plain text
is cut at every offset, each compressed form at every offset of its first and last 24 bytes
and at 24 offsets between. With --skip-missing, tessik runs are skipped (and counted as such)
when the tessik under test lacks the sound reading of damaged text or compressed input (see
damaged_check.py). Prints "N passed, M failed, K skipped".
"""
import argparse
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import damaged_check  # noqa: E402


def evaluate(evaluator, text, tmp):
    """10 or 20 for what the evaluator answers, None when it refuses the text."""
    path = os.path.join(tmp, "eval.qdimacs")
    with open(path, "wb") as f:
        f.write(text)
    proc = subprocess.run([evaluator, path], capture_output=True, timeout=60)
    return proc.returncode if proc.returncode in (10, 20) else None


def held_answer(evaluator, text, tmp):
    """The evaluator's answer for the formula a plain cut really holds, or None for none."""
    got = evaluate(evaluator, text, tmp)
    if got is None:
        m = re.search(rb"(^|\s)[ae]\s*$", text)
        if m:
            got = evaluate(evaluator, text[:m.start() + len(m.group(1))], tmp)
    return got


def outcome(program, status, stdout):
    """'refuse', 10, 20, or a text saying what went wrong."""
    if program == "tessik":
        answers = re.findall(rb"^The instance \S+ is (\w+) $", stdout, re.M)
        if status == 255 and not answers:
            return "refuse"
        if status == 0 and answers in ([b"SAT"], [b"UNSAT"]):
            return 10 if answers == [b"SAT"] else 20
        return f"status {status}, answers {answers}"
    if status == -6 and not stdout:
        return "refuse"
    if status in (10, 20) and stdout == (b"SAT\n" if status == 10 else b"UNSAT\n"):
        return status
    return f"status {status}, stdout {stdout[:120]!r}"


def offsets(size):
    """Every offset of a short stream; else the first and last 24 and 24 between."""
    if size <= 72:
        return list(range(size))
    inner = [24 + (size - 48) * i // 25 for i in range(1, 25)]
    return sorted(set(list(range(24)) + inner + list(range(size - 24, size))))


def pick_formulas(gen, evaluator, seed, count, tmp):
    """count formulas from consecutive seeds, as many true as false, over the generator's
    models; each with the evaluator's answer and, for crafted ones, their stated answer."""
    picked, want = [], {10: (count + 1) // 2, 20: count // 2}
    models = ["random", "crafted", "fuzz"]
    s = seed
    while any(want.values()) and s < seed + 2000:
        model = models[s % len(models)]
        text = subprocess.run([gen, "--seed", str(s), "--model", model, "--max-vars", "10"],
                              check=True, capture_output=True).stdout
        s += 1
        if len(text) > 600:
            continue
        ans = evaluate(evaluator, text, tmp)
        if ans is None or not want[ans]:
            continue
        m = re.search(rb"^c expected (SAT|UNSAT)$", text, re.M)
        if m and {b"SAT": 10, b"UNSAT": 20}[m.group(1)] != ans:
            raise SystemExit(f"seed {s - 1}: the evaluator disagrees with the stated answer")
        want[ans] -= 1
        picked.append((f"{model} seed {s - 1}", text, ans))
    return picked


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tessik", required=True)
    ap.add_argument("--morvane", required=True)
    ap.add_argument("--gen", required=True)
    ap.add_argument("--eval", required=True)
    ap.add_argument("--zstd", default=shutil.which("zstd"))
    ap.add_argument("--seed", type=int, default=4100)
    ap.add_argument("--formulas", type=int, default=4)
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--skip-missing", action="store_true")
    args = ap.parse_args()
    args.require_all = not args.skip_missing
    if not args.zstd:
        print("the zstd program is missing (Debian package zstd)")
        return 1
    damaged_check.ZSTD = args.zstd
    count = int(os.environ.get("QBF_LONG", args.formulas))

    with tempfile.TemporaryDirectory() as tmp:
        caps = damaged_check.probe(args.tessik, tmp)
        formulas = pick_formulas(args.gen, args.eval, args.seed, count, tmp)
        # Runs: (name, bytes, expected answer or None, needs)
        runs = []
        for name, text, ans in formulas:
            for k in range(len(text) + 1):
                expected = ans if k == len(text) else held_answer(args.eval, text[:k], tmp)
                runs.append((f"{name}, plain, cut at {k} of {len(text)}", text[:k], expected,
                             ("sound",)))
            for fmt, compress in damaged_check.COMPRESSORS.items():
                blob = compress(text)
                runs.append((f"{name}, {fmt}, whole", blob, ans, ("compressed",)))
                for k in offsets(len(blob)):
                    runs.append((f"{name}, {fmt}, cut at {k} of {len(blob)}", blob[:k], None,
                                 ("compressed", "sound")))

        jobs = []
        skipped = 0
        for n, (name, data, expected, needs) in enumerate(runs):
            for program, exe in (("tessik", args.tessik), ("morvane", args.morvane)):
                if program == "tessik" and not args.require_all and \
                        any(c not in caps for c in needs):
                    skipped += 1
                    continue
                jobs.append((program, exe, name, data, expected,
                             os.path.join(tmp, f"{program}_cut{n}")))

        def one(job):
            program, exe, name, data, expected, path = job
            with open(path, "wb") as f:
                f.write(data)
            try:
                proc = subprocess.run([exe, path], capture_output=True, timeout=60)
                got = outcome(program, proc.returncode, proc.stdout)
            except subprocess.TimeoutExpired:
                got = "timed out"
            finally:
                os.remove(path)
            if got == "refuse" or (expected is not None and got == expected):
                return None
            want = "a refusal" if expected is None else \
                f"a refusal or {'SAT' if expected == 10 else 'UNSAT'}"
            shown = {10: "SAT", 20: "UNSAT"}.get(got, got)
            return f"FAIL {program}: {name}: expected {want}, got {shown}\n  input {data[-80:]!r}"

        passed = failed = 0
        with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
            for problem in pool.map(one, jobs):
                if problem:
                    failed += 1
                    if failed <= 30:
                        print(problem)
                else:
                    passed += 1
        missing = sorted({"sound", "compressed"} - caps)
        print(f"{len(formulas)} formulas ({', '.join(n for n, _, _ in formulas)}), "
              f"{len(runs)} cut inputs")
        if skipped:
            print(f"tessik under test lacks: {', '.join(missing)}; {skipped} of its runs skipped")
    print(f"{passed} passed, {failed} failed, {skipped} skipped")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
