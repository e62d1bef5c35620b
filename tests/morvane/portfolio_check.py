#!/usr/bin/env python3
"""morvane --portfolio: workers never outlive the parent, a failing worker is named while the
others go on, and the output is exactly that of the winning configuration alone.

  portfolio_check.py --morvane BIN --gen GEN --source-dir DIR [--seed S] [--count N]
      [--budget SEC] [--part signals|crash|exact|table|inputs|descriptors|rows|progress]...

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
inputs   A named input that is no regular file is read once, by the parent: a FIFO (2 workers)
         and a process substitution (1 worker) answer as a single run does, also compressed,
         and with --qdo. A circuit whose only worker is killed from outside ends UNKNOWN (and
         with --qdo the circuit's unknown answer lines, as a single run's), not with a reader
         error.
descriptors  Started with standard input, output or error closed, neither a single run nor the
         portfolio's parent lets a file of its own take descriptor 0, 1 or 2 (looked up in /proc
         during a long search): standard error text never lands on standard output, and the
         answer still comes.
rows     User options that some rows refuse (at vexl_configure or at the solve): each such row
         is named once ("portfolio: leaving out CONFIGURATION: MESSAGE", MESSAGE that of the
         configuration run alone), never started, and the next rows of the table take the
         places; the answer is that of a single run. When every row refuses, the run is
         refused with the single run's own message and nothing else.
progress With --progress the parent prints its own line ("portfolio: progress: S s, K of N
         workers running") after 1 and 3 seconds.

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


def qcir_pigeonhole(holes):
    """The pigeonhole formula as a circuit: false, and hard for every row."""
    pigeons = holes + 1
    name = lambda p, h: "p%d_%d" % (p, h)
    lines = ["#QCIR-G14", "exists(%s)" % ", ".join(name(p, h) for p in range(pigeons)
                                                  for h in range(holes)), "output(all)"]
    gates = []
    for p in range(pigeons):
        gates.append("c%d" % len(gates))
        lines.append("%s = or(%s)" % (gates[-1], ", ".join(name(p, h) for h in range(holes))))
    for h in range(holes):
        for p in range(pigeons):
            for q in range(p + 1, pigeons):
                gates.append("c%d" % len(gates))
                lines.append("%s = or(-%s, -%s)" % (gates[-1], name(p, h), name(q, h)))
    lines.append("all = and(%s)" % ", ".join(gates))
    return "\n".join(lines) + "\n"


SMALL_FALSE = "p cnf 2 1\na 1 2 0\n1 2 0\n"
SMALL_TRUE_QDO = "p cnf 4 4\ne 1 2 0\na 3 0\ne 4 0\n1 0\n-1 2 0\n2 3 4 0\n-3 -4 0\n"


def check_inputs(args, tmp, faults):
    import gzip
    import threading
    plain = os.path.join(tmp, "small.qdimacs")
    cases = [("false", SMALL_FALSE.encode(), []),
             ("true --qdo", SMALL_TRUE_QDO.encode(), ["--qdo"]),
             ("gzip", gzip.compress(SMALL_FALSE.encode()), [])]
    for what, data, extra in cases:
        with open(plain, "wb") as f:
            f.write(data)
        want = run([args.morvane] + extra + [plain])
        case_faults = []
        # A FIFO: the parent opens and reads it once; no worker may open it again.
        fifo = os.path.join(tmp, "input.fifo")
        if os.path.exists(fifo):
            os.unlink(fifo)
        os.mkfifo(fifo)

        def feed():
            try:
                with open(fifo, "wb") as f:
                    f.write(data)
            except OSError:
                pass
        writer = threading.Thread(target=feed, daemon=True)
        writer.start()
        got = run([args.morvane, "--portfolio=2"] + extra + [fifo], timeout=20)
        if got[0] is None:
            case_faults.append("inputs, FIFO, %s: no end within 20 s" % what)
            try:  # let the writer go
                os.close(os.open(fifo, os.O_RDONLY | os.O_NONBLOCK))
            except OSError:
                pass
        elif got[:2] != want[:2]:
            case_faults.append("inputs, FIFO, %s: exit status %s, output %r; a single run: %s, %r"
                               % (what, got[0], got[1][:200], want[0], want[1][:200]))
        writer.join(5)
        # A process substitution: a pipe under a /dev/fd name.
        shell = "exec %s --portfolio=1 %s <(cat %s)" % (
            shlex.quote(args.morvane), " ".join(extra), shlex.quote(plain))
        try:
            p = subprocess.run(["bash", "-c", shell], capture_output=True, timeout=20,
                               stdin=subprocess.DEVNULL)
            got = (p.returncode, p.stdout)
        except subprocess.TimeoutExpired:
            got = (None, b"")
        if got != want[:2]:
            case_faults.append("inputs, process substitution, %s: exit status %s, output %r; a "
                               "single run: %s, %r" % (what, got[0], got[1][:200], want[0],
                                                       want[1][:200]))
        print("inputs, %s: %s" % (what, "ok" if not case_faults else "FAILED"))
        faults += case_faults

    # A circuit whose only worker dies: the parent's reader is the single run's (QCIR).
    circuit = os.path.join(tmp, "php10.qcir")
    with open(circuit, "w") as f:
        f.write(qcir_pigeonhole(10))
    err_path = os.path.join(tmp, "qcir.err")
    for qdo in ([], ["--qdo"]):
        proc, workers = start_portfolio([args.morvane, "--portfolio=1", "-v"] + qdo + [circuit],
                                        err_path, 1)
        for pid in workers:
            os.kill(pid, signal.SIGKILL)
        out, _ = proc.communicate(timeout=60)
        with open(err_path, "rb") as f:
            err = f.read().decode("utf-8", "replace")
        # A single run's unknown answer for the circuit: the decision limit reached at once.
        want = run([args.morvane, "--max-dec=1"] + qdo + [circuit])[1] if qdo else b"UNKNOWN\n"
        case_faults = []
        if not workers:
            case_faults.append("inputs, circuit: the parent named no worker")
        if proc.returncode != 0 or out != want:
            case_faults.append("inputs, circuit%s, the only worker killed: exit status %d, output "
                               "%r; expected 0, %r" % (" --qdo" if qdo else "", proc.returncode,
                                                       out[:200], want[:200]))
        if "no configuration answered" not in err or "VEXL-APP" in err:
            case_faults.append("inputs, circuit%s, the only worker killed: standard error %r"
                               % (" --qdo" if qdo else "", err[-300:]))
        print("inputs, circuit%s, the only worker killed: %s"
              % (" --qdo" if qdo else "", "ok" if not case_faults else "FAILED"))
        faults += case_faults


def fd_targets(pid):
    """Where descriptors 0 to 2 of pid lead (readlink of /proc/PID/fd/N), None for closed."""
    targets = []
    for fd in range(3):
        try:
            targets.append(os.readlink("/proc/%d/fd/%d" % (pid, fd)))
        except OSError:
            targets.append(None)
    return targets


def check_descriptors(args, tmp, faults):
    php = os.path.join(tmp, "php10.qdimacs")
    with open(php, "w") as f:
        f.write(pigeonhole(10))
    small = os.path.join(tmp, "small.qdimacs")
    with open(small, "w") as f:
        f.write(SMALL_FALSE)
    for closed in (0, 1, 2):
        for portfolio in ([], ["--portfolio=2"]):
            what = "%s, descriptor %d closed" % ("portfolio" if portfolio else "single run", closed)
            case_faults = []
            # During a long search: the process's own descriptors 0 to 2.
            proc = subprocess.Popen([args.morvane] + portfolio + [php], stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                    preexec_fn=lambda fd=closed: os.close(fd))
            time.sleep(0.3)
            targets = fd_targets(proc.pid)
            proc.kill()
            proc.wait()
            for fd, target in enumerate(targets):
                if target is not None and (target.endswith("php10.qdimacs")
                                           or target.startswith("/memfd:")
                                           or "(deleted)" in target):
                    case_faults.append("%s: descriptor %d leads to %s" % (what, fd, target))
            # A short run: the answer on standard output, nothing else there.
            p = subprocess.run([args.morvane] + portfolio + [small], stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30,
                               preexec_fn=lambda fd=closed: os.close(fd))
            if p.returncode != 20:
                case_faults.append("%s: exit status %d, expected 20" % (what, p.returncode))
            if closed == 2 and p.stdout != b"UNSAT\n":
                case_faults.append("%s: standard output %r, expected only UNSAT"
                                   % (what, p.stdout[:300]))
            print("descriptors, %s: %s" % (what, "ok" if not case_faults else "FAILED"))
            faults += case_faults


LEFT_OUT = re.compile(r"^portfolio: leaving out (morvane.*?): (.*)$")


def table_rows(args):
    with open(os.path.join(args.source_dir, "morvane", "vexl_portfolio.cpp")) as f:
        source = f.read()
    table = source[source.index("portfolio_table[] = {"):]
    table = table[:table.index("\n};")]
    return [m.group(1) for m in re.finditer(r'^  \{ "([^"]*)",', table, re.M)]


def check_rows(args, tmp, faults):
    small = os.path.join(tmp, "small.qdimacs")
    with open(small, "w") as f:
        f.write(SMALL_FALSE)
    rows = table_rows(args)
    cases = [["--long-dist-res"], ["--qpup-learning"], ["--dep-man=qdag"], ["--engine=abstraction"],
             ["--engine=abstraction", "--long-dist-res", "--engine=qcdcl"],
             ["--qpup-cdcl", "--qdo"], ["--no-pure-literals"], ["--long-dist-res", "--dep-man=qdag"],
             ["--qpup-learning", "--long-dist-res"]]
    for user in cases:
        for n in (1, 2, len(rows)):
            what = "rows, --portfolio=%d %s" % (n, " ".join(user))
            case_faults = []
            # What each row does alone with the user's options: refused (abort) or answered.
            refused = {}
            for row in rows:
                rc, out, err = run([args.morvane] + row.split() + user + [small])
                if rc == -signal.SIGABRT:
                    lines = [l for l in err.decode("utf-8", "replace").split("\n") if l.strip()]
                    refused["morvane" + (" " + row if row else "")] = lines[-1] if lines else ""
            rc, out, err = run([args.morvane, "--portfolio=%d" % n] + user + [small])
            err = err.decode("utf-8", "replace")
            named = {}
            for line in err.split("\n"):
                m = LEFT_OUT.match(line)
                if m:
                    if m.group(1) in named:
                        case_faults.append("%s: %s named twice" % (what, m.group(1)))
                    named[m.group(1)] = m.group(2)
            # The rows the parent passes over: the first ones of the table until n are taken.
            expected, taken = {}, 0
            for row in rows:
                config = "morvane" + (" " + row if row else "")
                if taken == n:
                    break
                if config in refused:
                    expected[config] = refused[config]
                else:
                    taken += 1
            if taken == 0:
                alone = run([args.morvane] + user + [small])
                if rc != -signal.SIGABRT or out or named:
                    case_faults.append("%s: every row refuses; exit status %s, output %r, %d rows "
                                       "named" % (what, rc, out[:100], len(named)))
                elif err.encode() != alone[2]:
                    case_faults.append("%s: every row refuses, standard error %r; a single run's "
                                       "%r" % (what, err[-300:], alone[2][-300:]))
            else:
                if named != expected:
                    case_faults.append("%s: rows named as left out %r, expected %r"
                                       % (what, named, expected))
                # The formula is false: every row that takes the options answers so.
                want = run([args.morvane] + ["--qdo"] * ("--qdo" in user) + [small])
                if (rc, out) != want[:2]:
                    case_faults.append("%s: exit status %s, output %r; expected %s, %r"
                                       % (what, rc, out[:200], want[0], want[1][:200]))
                if "failed after" in err:
                    case_faults.append("%s: a worker failed: %r" % (what, err[-300:]))
            print("%s: %s" % (what, "ok" if not case_faults else "FAILED"))
            faults += case_faults


def check_progress(args, tmp, faults):
    php = os.path.join(tmp, "php12.qdimacs")
    with open(php, "w") as f:
        f.write(pigeonhole(12))
    rc, out, err = run([args.morvane, "--portfolio=2", "--progress", "4", php], timeout=30)
    lines = re.findall(r"^portfolio: progress: ([0-9]+\.[0-9]) s, ([0-9]+) of 2 workers running$",
                       err.decode("utf-8", "replace"), re.M)
    seconds = [float(s) for s, _ in lines]
    case_faults = []
    if rc != 14:
        case_faults.append("progress: exit status %s, expected 14 (the time limit)" % rc)
    if len(seconds) < 2 or not (1.0 <= seconds[0] < 2.5 and 3.0 <= seconds[1] < 4.5):
        case_faults.append("progress: the parent's lines came at %r s, expected 1 and 3" % seconds)
    if any(int(k) != 2 for _, k in lines):
        case_faults.append("progress: workers running %r, expected 2" % [k for _, k in lines])
    print("progress: %s" % ("ok" if not case_faults else "FAILED"))
    faults += case_faults


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--morvane", required=True)
    ap.add_argument("--gen", required=True)
    ap.add_argument("--source-dir", required=True)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--count", type=int, default=300)
    ap.add_argument("--budget", type=float, default=40)
    all_parts = ("signals", "crash", "exact", "table", "inputs", "descriptors", "rows", "progress")
    ap.add_argument("--part", action="append", choices=all_parts)
    args = ap.parse_args()
    parts = args.part or list(all_parts)
    faults = []
    with tempfile.TemporaryDirectory(prefix="portfolio_") as tmp:
        if "table" in parts:
            check_table(args, faults)
        if "signals" in parts:
            check_signals(args, tmp, faults)
        if "crash" in parts:
            check_crash(args, tmp, faults)
        if "inputs" in parts:
            check_inputs(args, tmp, faults)
        if "descriptors" in parts:
            check_descriptors(args, tmp, faults)
        if "rows" in parts:
            check_rows(args, tmp, faults)
        if "progress" in parts:
            check_progress(args, tmp, faults)
        if "exact" in parts:
            check_exact(args, tmp, faults)
    for f in faults:
        print("FAIL " + f)
    print("%d passed, %d failed" % (0 if faults else 1, len(faults)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
