#!/usr/bin/env python3
"""morvane --portfolio: workers never outlive the parent, a failing worker is named while the
others go on, and the output is exactly that of the winning configuration alone.

  portfolio_check.py --morvane BIN --gen GEN --source-dir DIR [--seed S] [--count N]
      [--budget SEC] [--part signals|crash|exact|table]...

signals  The parent (3 workers, "-v" names their pids) is ended by SIGTERM, SIGINT, SIGHUP and
         SIGKILL during a long search (a pigeonhole formula), and by its own time limit: its
         exit is that of a single run (15, 2, death by SIGHUP, death by SIGKILL, 14), nothing
         goes to standard output, and afterwards no worker is left: each pid is gone (or, after
         SIGKILL, at most a zombie waiting for init). Before the signal, the pids the parent
         names must be its children in /proc.
crash    Two workers of a portfolio of five on a false formula that takes the search a second or two
         are killed from outside (SIGKILL, as the kernel does when memory runs out, and
         SIGABRT); the parent names both ("failed ... killed by signal N") and the others
         still answer UNSAT. With one worker, killing it leaves no answer: UNKNOWN and exit
         0, or the unknown QDIMACS line with "--qdo".
exact    On generated formulas, with and without "--qdo": the winner named on standard error
         ("portfolio: CONFIGURATION answered ANSWER after S s") run alone prints the same
         standard output and exits with the same status; standard error after that line is
         the winner's own. QBF_LONG=N replaces --count by N and lifts --budget.
table    doc/portfolio.md lists the rows of the table in morvane/vexl_portfolio.cpp in order.

Exit status 1 on any failure; the last line is "N passed, M failed".
"""
import argparse
import os
import re
import shlex
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "rig"))
from formulas import pigeonhole  # noqa: E402  (the rig's formula families)

WORKER_LINE = re.compile(r"^portfolio: worker ([0-9]+) runs (.*)$", re.M)
ANSWER_LINE = re.compile(r"^portfolio: (morvane.*) answered (SAT|UNSAT) after [0-9]+\.[0-9]+ s$")


def start_time(pid):
    """The start time of process pid (field 22 of /proc/PID/stat), or None when it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            text = f.read()
    except OSError:
        return None
    return text[text.rindex(")") + 2:].split()[19]


def state(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            text = f.read()
    except OSError:
        return None
    return text[text.rindex(")") + 2:].split()[0]


def children(pid):
    try:
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            return {int(p) for p in f.read().split()}
    except OSError:
        return set()


def start_portfolio(argv, err_path, want):
    """Starts argv with standard error into err_path; waits until the parent named `want`
    workers (or gave up after 10 s). Returns (process, {pid: (name, start time)})."""
    err = open(err_path, "wb")
    proc = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=err)
    err.close()
    workers = {}
    until = time.monotonic() + 10
    while time.monotonic() < until:
        with open(err_path, "rb") as f:
            text = f.read().decode("utf-8", "replace")
        found = WORKER_LINE.findall(text)
        if len(found) >= want:
            for pid, name in found:
                workers[int(pid)] = (name, start_time(int(pid)))
            break
        time.sleep(0.005)
    return proc, workers


def left_over(workers, allow_zombies):
    """The workers still there: same pid and start time, not a zombie if those are allowed."""
    left = []
    for pid, (name, started) in workers.items():
        if started is None or start_time(pid) != started:
            continue
        if allow_zombies and state(pid) in ("Z", "X"):
            continue
        left.append("%d (%s)" % (pid, name))
    return left


def check_signals(args, tmp, faults):
    php = os.path.join(tmp, "php12.qdimacs")
    with open(php, "w") as f:
        f.write(pigeonhole(12))
    cases = [
        ("SIGTERM", signal.SIGTERM, [], 15),
        ("SIGINT", signal.SIGINT, [], 2),
        ("SIGHUP", signal.SIGHUP, [], -signal.SIGHUP),
        ("SIGKILL", signal.SIGKILL, [], -signal.SIGKILL),
        ("time limit", None, ["1"], 14),
    ]
    for name, sig, extra, status in cases:
        err_path = os.path.join(tmp, "signals.err")
        proc, workers = start_portfolio([args.morvane, "--portfolio=3", "-v"] + extra + [php],
                                        err_path, 3)
        case_faults = []
        if len(workers) != 3:
            case_faults.append("%s: the parent named %d workers, expected 3" % (name, len(workers)))
        time.sleep(0.3)
        live = {pid for pid in workers if state(pid) not in (None, "Z", "X")}
        strangers = live - children(proc.pid)
        if strangers:
            case_faults.append("%s: named workers %s are no children of the parent"
                               % (name, sorted(strangers)))
        if not live:
            case_faults.append("%s: no worker running when the signal is sent" % name)
        if sig is not None:
            proc.send_signal(sig)
        try:
            out, _ = proc.communicate(timeout=30)
        except subprocess.TimeoutExpired:
            proc.kill()
            out, _ = proc.communicate()
            case_faults.append("%s: the parent still runs 30 s after the signal" % name)
        if proc.returncode != status:
            case_faults.append("%s: exit status %d, expected %d" % (name, proc.returncode, status))
        if out:
            case_faults.append("%s: standard output %r" % (name, out[:200]))
        if sig == signal.SIGKILL:
            # Killed at once, the parent reaps nothing: the kernel ends the workers
            # (PR_SET_PDEATHSIG) and init reaps them.
            until = time.monotonic() + 5
            while left_over(workers, True) and time.monotonic() < until:
                time.sleep(0.02)
            left = left_over(workers, True)
        else:
            # Ended by the parent, every worker was reaped before the parent exited.
            left = left_over(workers, False)
        if left:
            case_faults.append("%s: workers left after the parent ended: %s"
                               % (name, ", ".join(left)))
            for pid in workers:
                try:
                    os.kill(pid, signal.SIGKILL)
                except OSError:
                    pass
        print("signals, %s: %s" % (name, "ok" if not case_faults else "FAILED"))
        faults += case_faults


def check_crash(args, tmp, faults):
    php = os.path.join(tmp, "php8.qdimacs")
    with open(php, "w") as f:
        f.write(pigeonhole(8))
    err_path = os.path.join(tmp, "crash.err")
    started = time.monotonic()
    proc, workers = start_portfolio([args.morvane, "--portfolio=5", "-v", php], err_path, 5)
    # Two workers of the search (not of an engine that may answer at once) die from outside:
    # SIGKILL, and SIGABRT as a crash (a sanitizer build turns a SIGSEGV into an exit of its own).
    victims = [pid for pid, (name, _) in sorted(workers.items()) if "--engine=" not in name][:2]
    for pid, sig in zip(victims, (signal.SIGKILL, signal.SIGABRT)):
        os.kill(pid, sig)
    killed_after = time.monotonic() - started
    out, _ = proc.communicate(timeout=120)
    with open(err_path, "rb") as f:
        err = f.read().decode("utf-8", "replace")
    case_faults = []
    if len(victims) != 2:
        case_faults.append("crash: fewer than two workers of the search to kill")
    if proc.returncode != 20 or out != b"UNSAT\n":
        case_faults.append("crash: exit status %d, output %r; expected 20, UNSAT"
                           % (proc.returncode, out[:200]))
    answered = [l for l in err.split("\n") if ANSWER_LINE.match(l)]
    seconds = float(answered[0].rsplit(" ", 2)[1]) if answered else None
    for pid, sig in zip(victims, (signal.SIGKILL, signal.SIGABRT)):
        name = workers[pid][0]
        want = re.compile(r"^portfolio: %s failed after [0-9.]+ s \(killed by signal %d, [^)]*\)(: .*)?$"
                          % (re.escape(name), sig), re.M)
        if not want.search(err) and not (seconds is not None and seconds < killed_after):
            case_faults.append("crash: worker %d (%s), killed by signal %d, is not named"
                               % (pid, name, sig))
    print("crash, two of five workers killed: %s" % ("ok" if not case_faults else "FAILED"))
    faults += case_faults

    for qdo in ([], ["--qdo"]):
        proc, workers = start_portfolio([args.morvane, "--portfolio=1", "-v"] + qdo + [php],
                                        err_path, 1)
        for pid in workers:
            os.kill(pid, signal.SIGKILL)
        out, _ = proc.communicate(timeout=60)
        with open(err_path, "rb") as f:
            err = f.read().decode("utf-8", "replace")
        want = b"s cnf -1 72 297\n" if qdo else b"UNKNOWN\n"
        case_faults = []
        if proc.returncode != 0 or out != want:
            case_faults.append("crash%s, the only worker killed: exit status %d, output %r; "
                               "expected 0, %r" % (" --qdo" if qdo else "", proc.returncode,
                                                   out[:200], want))
        if "failed after" not in err or "no configuration answered" not in err:
            case_faults.append("crash%s, the only worker killed: standard error %r"
                               % (" --qdo" if qdo else "", err[-300:]))
        print("crash%s, the only worker killed: %s"
              % (" --qdo" if qdo else "", "ok" if not case_faults else "FAILED"))
        faults += case_faults


def run(argv, timeout=60):
    try:
        p = subprocess.run(argv, capture_output=True, timeout=timeout, stdin=subprocess.DEVNULL)
    except subprocess.TimeoutExpired:
        return None, b"", b""
    return p.returncode, p.stdout, p.stderr


# Statistics lines that hold a measurement of the run (the abstraction engine's solve time and
# its estimate of the SAT solvers' memory) differ from run to run; their values are masked.
MEASURED_LINE = re.compile(rb"^((?:[^\n:]*time \(s\)|[^\n:]*\(MB, est\.\)):\s*)\S+$", re.M)


def measured_masked(text):
    return MEASURED_LINE.sub(rb"\1#", text)


def check_exact(args, tmp, faults):
    count, budget = args.count, args.budget
    if os.environ.get("QBF_LONG", "").strip():
        count, budget = int(os.environ["QBF_LONG"]), None
    start = time.monotonic()
    passed = 0
    for i, seed in enumerate(range(args.seed, args.seed + count)):
        if budget is not None and time.monotonic() - start >= budget:
            print("exact: budget of %g s used up after %d formulas" % (budget, i))
            break
        model = ("mixed", "fuzz", "random", "crafted")[i % 4]
        proc = subprocess.run(shlex.split(args.gen) + ["--seed", str(seed), "--model", model],
                              capture_output=True, check=True)
        path = os.path.join(tmp, "exact.qdimacs")
        with open(path, "wb") as f:
            f.write(proc.stdout)
        qdo = ["--qdo"] if i % 2 else []
        rc, out, err = run([args.morvane, "--portfolio=4"] + qdo + [path])
        lines = err.decode("utf-8", "replace").split("\n")
        at = next((k for k, l in enumerate(lines) if ANSWER_LINE.match(l)), None)
        what = "seed %d (%s%s)" % (seed, model, ", --qdo" if qdo else "")
        if rc is None or at is None:
            if rc == 0:
                continue  # no configuration answered: nothing to compare
            faults.append("exact, %s: exit status %s and no answer line" % (what, rc))
            continue
        winner = ANSWER_LINE.match(lines[at]).group(1)
        alone = shlex.split(winner)[1:]
        arc, aout, aerr = run([args.morvane] + alone + qdo + [path])
        rest = measured_masked("\n".join(lines[at + 1:]).encode())
        aerr = measured_masked(aerr)
        if (arc, aout) != (rc, out):
            faults.append("exact, %s: %s alone: exit status %s, output %r; in the portfolio: "
                          "%s, %r" % (what, winner, arc, aout[:200], rc, out[:200]))
        elif rest != aerr:
            faults.append("exact, %s: standard error after the answer line is not that of %s "
                          "alone" % (what, winner))
        else:
            passed += 1
    print("exact: %d formulas compared" % passed)


def check_table(args, faults):
    with open(os.path.join(args.source_dir, "morvane", "vexl_portfolio.cpp")) as f:
        source = f.read()
    table = source[source.index("portfolio_table[] = {"):]
    table = table[:table.index("\n};")]
    rows = [m.group(1) for m in re.finditer(r'^  \{ "([^"]*)",', table, re.M)]
    with open(os.path.join(args.source_dir, "doc", "portfolio.md")) as f:
        doc = f.read()
    listed = [m.group(1) for m in re.finditer(r"^\| [0-9]+ \| `morvane ?([^`]*)` \|", doc, re.M)]
    if not rows:
        faults.append("table: no rows found in vexl_portfolio.cpp")
    if rows != listed:
        faults.append("table: doc/portfolio.md lists %r, the table holds %r" % (listed, rows))
    print("table: %s" % ("ok" if rows and rows == listed else "FAILED"))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--morvane", required=True)
    ap.add_argument("--gen", required=True)
    ap.add_argument("--source-dir", required=True)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--count", type=int, default=300)
    ap.add_argument("--budget", type=float, default=40)
    ap.add_argument("--part", action="append", choices=("signals", "crash", "exact", "table"))
    args = ap.parse_args()
    parts = args.part or ["signals", "crash", "exact", "table"]
    faults = []
    with tempfile.TemporaryDirectory(prefix="portfolio_") as tmp:
        if "table" in parts:
            check_table(args, faults)
        if "signals" in parts:
            check_signals(args, tmp, faults)
        if "crash" in parts:
            check_crash(args, tmp, faults)
        if "exact" in parts:
            check_exact(args, tmp, faults)
    for f in faults:
        print("FAIL " + f)
    print("%d passed, %d failed" % (0 if faults else 1, len(faults)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
