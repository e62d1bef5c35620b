#!/usr/bin/env python3
"""morvane on generated QCIR circuits against the evaluator on the suite's own translation.

  qcir_check.py --morvane BIN --eval EVAL --seed S --count N [--budget SEC]
      [--config "OPTIONS"] ...

For every seed tests/tools/qcir_gen.py makes a circuit (numeric, identifier and mixed names,
free inputs, empty and()/or(), negated outputs, xor and ite, unused gates, deep sharing, varied
layout) and its full translation (every gate an equivalence), which EVAL decides. Then, for
every configuration, morvane runs on the circuit with "--qdo" (from the file, or gzip
compressed on standard input for every third seed): the exit status and the "s cnf" answer
agree with each other and with EVAL, only "V name" lines of the circuit's inputs follow, each
input once, and fixing those values in the full translation keeps EVAL's answer. Round trip:
"morvane --pretty-print" of the circuit is QDIMACS that EVAL and morvane both decide as EVAL
decided the full translation. QBF_LONG=N replaces --count by N and lifts --budget. Prints
"N passed, M failed"; exit status 1 on any failure.
"""
import argparse
import gzip
import os
import random
import re
import shlex
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import qcir_gen  # noqa: E402

S_LINE = re.compile(r"^s cnf (-1|0|1) ([0-9]+) ([0-9]+)$")
V_LINE = re.compile(r"^V (-?)([A-Za-z0-9_]+)$")
STATUS_OF_ANSWER = {"1": 10, "0": 20, "-1": 0}


def run(argv, stdin=None, timeout=60):
    try:
        p = subprocess.run(argv, input=stdin, capture_output=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None, "", ""
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


def check_qdo(args, config, path, text, compressed, expected, inputs, full_path):
    """Returns None when the run is right, else a description of the fault."""
    cmd = [args.morvane, "--qdo"] + shlex.split(config)
    if compressed:
        rc, out, err = run(cmd, stdin=gzip.compress(text.encode()))
    else:
        rc, out, err = run(cmd + [path], stdin=b"")
    if rc is None:
        return "timed out"
    if "Sanitizer" in err or "runtime error:" in err or rc < 0:
        return f"exit status {rc}:\n{err[-2000:]}"
    lines = out.splitlines()
    if not lines:
        return f"no output (exit status {rc})"
    m = S_LINE.match(lines[0])
    if not m:
        return f"bad first line {lines[0]!r}"
    answer = m.group(1)
    if STATUS_OF_ANSWER[answer] != rc:
        return f"answer {answer} but exit status {rc}"
    if rc != expected:
        return f"answer {answer} (status {rc}), evaluator says {expected}"
    fixed, seen = [], set()
    for line in lines[1:]:
        vm = V_LINE.match(line)
        if not vm or vm.group(2) not in inputs:
            return f"bad witness line {line!r}"
        if vm.group(2) in seen:
            return f"input {vm.group(2)} twice in the witness"
        seen.add(vm.group(2))
        var = inputs[vm.group(2)]
        fixed.append(str(-var if vm.group(1) else var))
    if fixed:
        frc, _, ferr = run([args.eval, "--fix", " ".join(fixed), full_path])
        if frc != expected:
            return f"witness {' '.join(fixed)} does not keep the answer ({frc} {ferr.strip()})"
    return None


def check_round_trip(args, path, expected, tmp):
    rc, out, err = run([args.morvane, "--pretty-print", path], stdin=b"")
    if rc != 0 or not out.startswith("p cnf"):
        return f"--pretty-print: exit status {rc}, {err[-500:]}"
    printed = os.path.join(tmp, "printed.qdimacs")
    with open(printed, "w") as f:
        f.write(out)
    erc, _, eerr = run([args.eval, printed])
    if erc != expected:
        return f"the printed translation: evaluator says {erc} ({eerr.strip()}), expected {expected}"
    mrc, _, _ = run([args.morvane, printed], stdin=b"")
    if mrc != expected:
        return f"the printed translation: morvane says {mrc}, expected {expected}"
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--morvane", required=True)
    ap.add_argument("--eval", required=True)
    ap.add_argument("--seed", type=int, required=True)
    ap.add_argument("--count", type=int, required=True)
    ap.add_argument("--budget", type=float)
    ap.add_argument("--config", action="append", default=[])
    args = ap.parse_args()
    configs = args.config or [""]
    count, budget = args.count, args.budget
    if os.environ.get("QBF_LONG"):
        count, budget = int(os.environ["QBF_LONG"]), None

    failures = checked = 0
    start = time.monotonic()
    with tempfile.TemporaryDirectory() as tmp:
        for seed in range(args.seed, args.seed + count):
            if budget is not None and time.monotonic() - start >= budget:
                print(f"budget of {budget:g} s used up after {seed - args.seed} circuits")
                break
            rng = random.Random(seed)
            circuit = qcir_gen.generate(rng)
            text = qcir_gen.write_qcir(circuit, rng)
            full, inputs = qcir_gen.full_translation(circuit)
            path = os.path.join(tmp, "c.qcir")
            full_path = os.path.join(tmp, "full.qdimacs")
            with open(path, "w") as f:
                f.write(text)
            with open(full_path, "w") as f:
                f.write(full)
            expected, _, eerr = run([args.eval, full_path])
            if expected not in (10, 20):
                print(f"FAIL seed {seed}: evaluator: {expected} {eerr.strip()}")
                failures += 1
                continue
            faults = []
            for config in configs:
                fault = check_qdo(args, config, path, text, seed % 3 == 0, expected, inputs,
                                  full_path)
                if fault:
                    faults.append(f"config '{config}': {fault}")
            fault = check_round_trip(args, path, expected, tmp)
            if fault:
                faults.append(fault)
            checked += len(configs) + 1
            failures += len(faults)
            for fault in faults:
                print(f"FAIL seed {seed} {fault}")
            if faults:
                sys.stdout.write(text + "\n--- full translation\n" + full)
    print(f"{checked - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
