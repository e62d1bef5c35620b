#!/usr/bin/env python3
"""Old-against-new output comparison of tessik and morvane.

Runs two builds of both programs (for example the build of main and the build of a branch) on
the same formulas in several configurations each and compares, byte for byte, standard output,
standard error and the exit status. Only time readings differ between two runs of one binary,
so they are masked: tessik's "CPU Time:" line and the CPU field of its RESULT line, and the
decimal numbers on morvane lines that mention a time. Both builds are started under the same
argv[0], since tessik prints its command line.

    compare_outputs.py --old build-main/release --new build/release \\
        [--gen 300] [--seed 1] [--max-vars 40] [--corpus DIR ...] [--timeout 20] [--jobs 3]

Formulas: --gen N formulas from the repository's generator (tests/tools qbf_gen, seeds S ..
S+N-1, in its mixed model, half of them with --max-vars and half with twice that) and every
.qdimacs file below each --corpus directory. A run that exceeds --timeout in either build is
skipped (listed as such), not compared. Exit status 0 when every compared run agrees, 1 when
one differs (the first lines of the difference are printed), 2 on a usage error.
"""

import argparse
import concurrent.futures
import difflib
import os
import re
import subprocess
import sys
import tempfile

TESSIK_CONFIGS = [
    [],
    ["-cn"],
    ["-sj"],
    ["-sn"],
    ["-cn", "-sj"],
    ["-cn", "-sn"],
    ["-fd", "-cr", "-sc"],
]

MORVANE_CONFIGS = [
    [],
    ["--dep-man=qdag"],
    ["--dep-man=simple"],
    ["--trace"],
    ["--trace=bqrp", "--dep-man=qdag"],
    ["--qdo"],
    ["-v"],
    ["-v", "-v", "--dep-man=qdag"],
    ["--no-cdcl"],
    ["--no-sdcl"],
    ["--no-pure-literals"],
    ["--no-spure-literals"],
    ["--no-unit-mtf", "--no-res-mtf"],
    ["--lclauses-init-size=10", "--lcubes-init-size=10", "--lclauses-resize-value=5",
     "--lcubes-resize-value=5"],
    ["--orestart-dist-init=2", "--orestart-dist-inc=1", "--irestart-dist-init=3",
     "--irestart-dist-inc=1"],
]

TIME_LINE = re.compile(rb"time", re.IGNORECASE)
DECIMAL = re.compile(rb"[0-9]+\.[0-9]+")
TESSIK_RESULT = re.compile(rb"^(RESULT: .* (?:SAT|UNSAT|TIME_OUT|MEM_OUT|ABORT) )[0-9.]+", re.M)
TESSIK_CPU = re.compile(rb"^CPU Time:.*$", re.M)


def mask(program, data):
    if program == "tessik":
        data = TESSIK_CPU.sub(b"CPU Time:<masked>", data)
        return TESSIK_RESULT.sub(rb"\1<masked>", data)
    lines = data.split(b"\n")
    return b"\n".join(DECIMAL.sub(b"<masked>", l) if TIME_LINE.search(l) else l for l in lines)


def run(binary, program, args, formula, timeout):
    try:
        p = subprocess.run([program] + args + [formula], executable=binary,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
    except subprocess.TimeoutExpired:
        return None
    return (p.returncode, mask(program, p.stdout), mask(program, p.stderr))


def compare(job):
    old, new, program, args, formula, timeout = job
    a = run(old, program, args, formula, timeout)
    if a is None:
        return ("skipped", job, None)
    b = run(new, program, args, formula, timeout)
    if b is None:
        return ("skipped", job, None)
    if a == b:
        return ("same", job, None)
    parts = []
    if a[0] != b[0]:
        parts.append("exit status %d (old) against %d (new)" % (a[0], b[0]))
    for name, x, y in (("stdout", a[1], b[1]), ("stderr", a[2], b[2])):
        if x != y:
            diff = difflib.unified_diff(x.decode(errors="replace").splitlines(),
                                        y.decode(errors="replace").splitlines(),
                                        "old " + name, "new " + name, lineterm="", n=1)
            parts.append("\n".join(list(diff)[:20]))
    return ("differs", job, "\n".join(parts))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--old", required=True, help="build folder of the old side (holds tessik/, morvane/)")
    ap.add_argument("--new", required=True, help="build folder of the new side")
    ap.add_argument("--gen", type=int, default=200, help="number of generated formulas")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--max-vars", type=int, default=40)
    ap.add_argument("--corpus", action="append", default=[], help="folder of .qdimacs files")
    ap.add_argument("--timeout", type=float, default=20.0, help="seconds per run")
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--programs", default="tessik,morvane")
    opts = ap.parse_args()

    binaries = {}
    for program in opts.programs.split(","):
        old = os.path.join(opts.old, program, program)
        new = os.path.join(opts.new, program, program)
        for b in (old, new):
            if not os.access(b, os.X_OK):
                print("no executable %s" % b, file=sys.stderr)
                return 2
        binaries[program] = (old, new)
    gen = os.path.join(opts.new, "tests", "tools", "qbf_gen")
    if opts.gen and not os.access(gen, os.X_OK):
        print("no generator %s" % gen, file=sys.stderr)
        return 2

    with tempfile.TemporaryDirectory(prefix="compare_outputs_") as tmp:
        formulas = []
        for i in range(opts.gen):
            seed = opts.seed + i
            max_vars = opts.max_vars if i % 2 == 0 else 2 * opts.max_vars
            path = os.path.join(tmp, "gen_%d.qdimacs" % seed)
            with open(path, "wb") as f:
                subprocess.run([gen, "--seed", str(seed), "--max-vars", str(max_vars)], stdout=f,
                               check=True)
            formulas.append(path)
        for d in opts.corpus:
            for root, _, files in os.walk(d):
                formulas += sorted(os.path.join(root, f) for f in files if f.endswith(".qdimacs"))

        configs = {"tessik": TESSIK_CONFIGS, "morvane": MORVANE_CONFIGS}
        jobs = [(old, new, program, args, f, opts.timeout)
                for f in formulas
                for program, (old, new) in binaries.items()
                for args in configs[program]]
        counts = {"same": 0, "differs": 0, "skipped": 0}
        shown = 0
        with concurrent.futures.ThreadPoolExecutor(max_workers=opts.jobs) as pool:
            for verdict, job, detail in pool.map(compare, jobs):
                counts[verdict] += 1
                _, _, program, args, formula, _ = job
                if verdict == "differs" and shown < 10:
                    shown += 1
                    print("DIFFERS: %s %s %s\n%s\n" % (program, " ".join(args), formula, detail))
                elif verdict == "skipped":
                    print("skipped (time-out): %s %s %s" % (program, " ".join(args), formula))
    print("%d formulas, %d runs compared: %d same, %d differ, %d skipped" %
          (len(formulas), counts["same"] + counts["differs"], counts["same"], counts["differs"],
           counts["skipped"]))
    return 1 if counts["differs"] else 0


if __name__ == "__main__":
    sys.exit(main())
