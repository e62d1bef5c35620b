#!/usr/bin/env python3
"""One benchmark run: starts a solver on one formula under a hard wall-clock limit, measures
its wall time, CPU time and peak memory, reads its answer and prints one tab-separated row:

    CONFIG_INDEX  NAME  ANSWER  WALL_S  CPU_S  PEAK_KB  DETAIL

The solver is told the limit itself (tessik: "-t SEC", morvane: the digits-only argument SEC,
both before the configuration's options) and is also held to it from outside: it is killed one
second past the limit, and a CPU-time rlimit a little above the limit backs that up.

ANSWER is SAT, UNSAT, TIME_OUT, MEM_OUT, UNKNOWN or ERROR (DETAIL says why). A run that goes
past the limit counts as TIME_OUT whatever it printed. The exit status is 0 when a row was
printed; when the run itself is interrupted (a signal to this wrapper) the solver is killed,
nothing is printed and the status is non-zero, so that a resumed benchmark runs it again.

usage: measure.py --limit SEC --kind tessik|morvane --config N --name NAME
                  --options=OPTIONS --file FILE -- BINARY
"""
import argparse
import os
import re
import shlex
import signal
import subprocess
import sys
import tempfile
import threading
import time

# tessik's answer line; the name is the file's base name, the word is followed by a blank.
TESSIK_ANSWER = re.compile(rb"^The instance .* is (SAT|UNSAT|TIME_OUT|MEM_OUT) ?$", re.M)
# morvane's exit statuses: 10 true, 20 false, 0 unknown, 14 its own wall-clock limit.
EXIT_ANSWERS = {10: "SAT", 20: "UNSAT", 0: "UNKNOWN", 14: "TIME_OUT"}
# Fatal reports of an exhausted memory limit.
MEM_TEXTS = (b"mem-limit exceeded", b"std::bad_alloc", b"out of memory")
GRACE = 1.0  # seconds past the limit before the solver is killed
TIME = "/usr/bin/time"  # GNU time (Debian package time)


def scan_stdout(stream, kind, found):
    """Reads the solver's standard output in blocks (tessik may write a lot) and keeps the
    last answer line seen; only a short tail is held between blocks."""
    tail = b""
    while True:
        block = stream.read(1 << 16)
        if not block:
            break
        data = tail + block
        if kind == "tessik":
            for m in TESSIK_ANSWER.finditer(data):
                found["answer"] = m.group(1).decode()
        cut = data.rfind(b"\n")
        tail = data[cut + 1:] if cut >= 0 else data[-4096:]
    if kind == "tessik" and tail:
        for m in TESSIK_ANSWER.finditer(tail):
            found["answer"] = m.group(1).decode()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--limit", type=float, required=True)
    ap.add_argument("--kind", choices=("tessik", "morvane"), required=True)
    ap.add_argument("--config", required=True)
    ap.add_argument("--name", required=True)
    ap.add_argument("--options", default="")
    ap.add_argument("--file", required=True)
    ap.add_argument("binary", nargs=argparse.REMAINDER)
    args = ap.parse_args()
    binary = args.binary[1:] if args.binary[:1] == ["--"] else args.binary
    if len(binary) != 1:
        ap.error("one solver binary expected after --")
    seconds = "%d" % max(1, int(args.limit + 0.999))
    limit_args = ["-t", seconds] if args.kind == "tessik" else [seconds]
    command = binary + limit_args + shlex.split(args.options) + [args.file]
    cpu_limit = int(args.limit) + 3
    # GNU time measures the solver itself: the rusage of a child of this wrapper would count
    # the wrapper's own pages as peak memory (Linux keeps the peak across exec). prlimit adds
    # a CPU-time limit a little above the limit as a second line of defence.
    timing = tempfile.NamedTemporaryFile(prefix="bench-time-", delete=False)
    timing.close()
    command = ([TIME, "-f", "%U %S %M", "-o", timing.name,
                "prlimit", "--cpu=%d:%d" % (cpu_limit, cpu_limit + 2)] + command)

    errlog = tempfile.TemporaryFile()
    start = time.monotonic()
    try:
        # A session of its own, so that the limit kills the whole chain at once.
        proc = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=errlog, start_new_session=True)
    except OSError as e:
        os.unlink(timing.name)
        print("\t".join([args.config, args.name, "ERROR", "0.000", "0.000", "0",
                         "cannot start: %s" % e.strerror]))
        return 0

    killed = {"limit": False}

    def kill_all():
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except OSError:
            pass

    def stop(signum, _frame):
        # Interrupted from outside: end the solver and print no row.
        kill_all()
        try:
            os.unlink(timing.name)
        except OSError:
            pass
        os._exit(128 + signum)

    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, stop)

    def on_limit():
        # The solver first, so that time still reports its figures; the whole session a
        # moment later in any case.
        killed["limit"] = True
        try:
            with open("/proc/%d/task/%d/children" % (proc.pid, proc.pid)) as f:
                for pid in f.read().split():
                    os.kill(int(pid), signal.SIGKILL)
        except (OSError, ValueError):
            pass
        backstop = threading.Timer(2.0, kill_all)
        backstop.daemon = True
        backstop.start()

    timer = threading.Timer(args.limit + GRACE, on_limit)
    timer.daemon = True
    timer.start()
    found = {}
    scan_stdout(proc.stdout, args.kind, found)
    status = proc.wait()
    wall = time.monotonic() - start
    timer.cancel()
    with open(timing.name) as f:
        report = f.read().split("\n")
    os.unlink(timing.name)

    # time's report: "Command terminated by signal N" or "... exit status N" lines, then the
    # figures. Killed at the limit, time itself is gone and there are no figures.
    cpu, peak_kb, signalled = 0.0, 0, None
    for line in report:
        words = line.split()
        if line.startswith("Command terminated by signal"):
            signalled = int(words[-1])
        elif len(words) == 3:
            try:
                cpu, peak_kb = float(words[0]) + float(words[1]), int(words[2])
            except ValueError:
                pass
    errlog.seek(0, os.SEEK_END)
    errlog.seek(max(0, errlog.tell() - 8192))
    err_tail = errlog.read()

    detail = ""
    code = -signalled if signalled else status
    if killed["limit"] or wall > args.limit:
        answer = "TIME_OUT"
        detail = "killed at the limit" if killed["limit"] else ""
    elif any(t in err_tail for t in MEM_TEXTS):
        answer = "MEM_OUT"
    elif args.kind == "tessik":
        answer = found.get("answer")
        if code != 0 or answer is None:
            answer = "ERROR"
            detail = "status %d%s" % (code, "" if found.get("answer") else ", no answer line")
    else:
        answer = EXIT_ANSWERS.get(code)
        if answer is None:
            answer = "ERROR"
            detail = "status %d" % code
    if answer == "ERROR":
        last = err_tail.strip().splitlines()[-1:] if err_tail.strip() else []
        if last:
            detail += ": " + last[0].decode("utf-8", "replace")[:200]
    detail = detail.replace("\t", " ").replace("\n", " ")
    print("\t".join([args.config, args.name, answer, "%.3f" % wall, "%.3f" % cpu,
                     str(peak_kb), detail]))
    sys.stdout.flush()
    return 0


if __name__ == "__main__":
    sys.exit(main())
