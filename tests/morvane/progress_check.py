#!/usr/bin/env python3
""""--progress" status lines of morvane.

  progress_check.py --morvane BIN

A long run (pigeonhole, 11 pigeons in 10 holes, which the search does not finish within
minutes) stopped by the digits-only limit after 4 seconds must show status lines on standard
error with every field, at growing gaps: the first after 1 to 2 seconds, the second (when the
limit lets it come) at 3 seconds or later, so at most two lines. The same run without the
option shows none. On short runs the option changes nothing at all: exit status, standard
output and standard error are the same bytes as without it (but for the option's own row
in the configuration dump and the measured set-up time of -v).
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "rig"))
from formulas import pigeonhole  # noqa: E402  (the rig's formula families)

LINE = re.compile(r"^progress: (\d+\.\d) s, (\d+) decisions, (\d+) backtracks, (\d+) learnt "
                  r"clauses, (\d+) learnt cubes, (\d+) restarts, (\d+\.\d) MB, level (\d+)$")


# Short runs: a true and a false formula with universal and existential blocks.
SHORT = {
    "true": "p cnf 3 2\ne 1 0\na 2 0\ne 3 0\n1 2 -3 0\n-2 3 0\n",
    "false": "p cnf 3 3\ne 1 0\na 2 0\ne 3 0\n1 2 -3 0\n-2 3 0\n-1 -3 0\n",
}


def run(argv):
    p = subprocess.run(argv, stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
    return p.returncode, p.stdout, p.stderr


def normalised(result):
    """The run's outputs with measured times (-v prints the dependency set-up time) blanked."""
    status, out, err = result
    return status, out, re.sub(rb"init-time: [0-9.]+", b"init-time: T", err)


def progress_lines(err):
    return [l for l in err.decode("utf-8", "replace").splitlines() if l.startswith("progress")]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--morvane", required=True)
    args = ap.parse_args()
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        long_file = os.path.join(tmp, "php.qdimacs")
        with open(long_file, "w") as f:
            f.write(pigeonhole(10))

        for options in ([], ["--dep-man=qdag"]):
            status, _, err = run([args.morvane, "--progress"] + options + ["4", long_file])
            lines = progress_lines(err)
            name = " ".join(["--progress"] + options)
            if status != 14:
                failures.append(f"{name}: exit status {status}, expected the limit's 14")
            if not 1 <= len(lines) <= 2:
                failures.append(f"{name}: {len(lines)} status lines in 4 seconds: {lines}")
            previous_decisions = -1
            for i, line in enumerate(lines):
                m = LINE.match(line)
                if not m:
                    failures.append(f"{name}: malformed status line {line!r}")
                    continue
                elapsed, decisions = float(m.group(1)), int(m.group(2))
                low, high = (1.0, 2.0) if i == 0 else (3.0, 4.5)
                if not low <= elapsed < high:
                    failures.append(f"{name}: line {i + 1} at {elapsed} s, expected {low}..{high}")
                if decisions <= previous_decisions or decisions == 0:
                    failures.append(f"{name}: decisions do not grow: {line!r}")
                previous_decisions = decisions
                if float(m.group(7)) <= 0.0:
                    failures.append(f"{name}: no memory held: {line!r}")

        status, _, err = run([args.morvane, "2", long_file])
        if progress_lines(err):
            failures.append("without --progress: status lines were written")

        for answer, text in SHORT.items():
            path = os.path.join(tmp, answer + ".qdimacs")
            with open(path, "w") as f:
                f.write(text)
            for options in ([], ["--dep-man=qdag"], ["-v", "--qdo"]):
                plain = normalised(run([args.morvane] + options + [path]))
                status, out, err = run([args.morvane, "--progress"] + options + [path])
                # The configuration dump of -v names the option's value.
                with_progress = normalised((status, out, err.replace(b"--progress=1\n",
                                                                     b"--progress=0\n")))
                if plain != with_progress:
                    failures.append(f"{answer} {' '.join(options)}: --progress changed the run")
    for f in failures:
        print("FAIL", f)
    print("progress check:", "failed" if failures else "passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
