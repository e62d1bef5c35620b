#!/usr/bin/env python3
"""Signals during a long morvane run: statistics on standard error, exit status the signal's.

  signal_check.py --morvane BIN

The long run is a pigeonhole formula (11 pigeons, 10 holes), which the search does not finish
within minutes. SIGINT and SIGTERM are sent after a short while and must give
"\\n\\n SIG RECEIVED\\n\\n", SIGXCPU the "SIGALRM RECEIVED" text; the digits-only argument 1 makes
the program stop itself through SIGALRM after one second. Every time the statistics report
follows in full, shows the search at work (decisions made), and nothing is written to
standard output; the exit is a normal exit with the signal's number.
"""
import argparse
import os
import re
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "rig"))
from formulas import pigeonhole  # noqa: E402  (the rig's formula families)
import time

HEADER = "\n---------------- STATS ----------------\n"
FOOTER = "\n---------------------------------------\n\n"


def check(name, argv, send, banner, status):
    proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    if send is not None:
        time.sleep(1.0)
        proc.send_signal(send)
    try:
        out, err = proc.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.communicate()
        return [f"{name}: still running after the signal"]
    err = err.decode("utf-8", "replace")
    faults = []
    if proc.returncode != status:
        faults.append(f"{name}: exit status {proc.returncode}, expected {status}")
    if out:
        faults.append(f"{name}: unexpected standard output {out[:200]!r}")
    at = err.find(banner)
    if at < 0:
        faults.append(f"{name}: no {banner!r} on standard error")
        return faults
    rest = err[at + len(banner):]
    if not rest.startswith(HEADER) or not rest.endswith(FOOTER):
        faults.append(f"{name}: the statistics report does not follow the banner in full")
    m = re.search(r"^decisions: +([0-9]+)$", rest, re.M)
    if not m or int(m.group(1)) == 0:
        faults.append(f"{name}: no decisions counted in the report")
    return faults


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--morvane", required=True)
    args = ap.parse_args()
    sig_banner = "\n\n SIG RECEIVED\n\n"
    alrm_banner = "\n\n SIGALRM RECEIVED\n\n"
    faults = []
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "php10.qdimacs")
        with open(path, "w") as f:
            f.write(pigeonhole(10))
        cases = [
            ("SIGINT", [args.morvane, path], signal.SIGINT, sig_banner, 2),
            ("SIGTERM", [args.morvane, "--dep-man=qdag", path], signal.SIGTERM, sig_banner, 15),
            ("SIGXCPU", [args.morvane, path], signal.SIGXCPU, alrm_banner, 24),
            ("time limit", [args.morvane, "1", path], None, alrm_banner, 14),
        ]
        for name, argv, send, banner, status in cases:
            found = check(name, argv, send, banner, status)
            print(f"{name}: {'ok' if not found else 'FAILED'}")
            faults += found
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
