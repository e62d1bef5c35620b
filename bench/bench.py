#!/usr/bin/env python3
"""`make bench`: runs solver configurations on a set of formulas through GNU parallel and
writes results.tsv, summary.md and cactus.png into a folder per run.

  bench.py --build DIR | --tessik BIN --morvane BIN
           [--corpus DIR] [--timeout SEC] [--jobs N] [--configs LIST] [--hosts LIST]
           [--run FOLDER] [--out DIR]

--configs: configurations separated by ";", each a program followed by its options, e.g.
"tessik;morvane;morvane --dep-man=qdag". The program is `tessik` or `morvane`, or
`tessik=PATH` / `morvane=PATH` for another binary of that kind (an older build, say). A
configuration is named by its text.

Without --corpus the bundled set runs: bench/set/ (public formulas, answers in answers.tsv,
and in generated/ formulas of the test suite's generator). With --corpus every QDIMACS file below DIR runs (.qdimacs, .qcnf, .cnf, .dimacs,
also compressed: .gz, .bz2, .xz, .zst), and every QCIR file (.qcir, also compressed), which
only the morvane configurations run (tessik reads no QCIR); known answers come from an
answers.tsv or manifest.tsv at its top (columns `path` and `expected`) and from
"c expected SAT|UNSAT" comment lines ("# expected SAT|UNSAT" in QCIR).

A run folder keeps its settings and job list; --run FOLDER resumes an interrupted run and
runs only the jobs that have no result yet (--jobs and --hosts may be given anew; the other
options are taken from the folder).

Exit status: 0; 1 when two configurations disagree on a formula or an answer contradicts a
known answer (the formulas are named on standard error); 2 on bad usage; 130 when interrupted.
"""
import argparse
import datetime
import json
import os
import queue
import shlex
import shutil
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import report  # noqa: E402

DEFAULT_CONFIGS = "tessik;morvane;morvane --dep-man=qdag"
FORMULA_SUFFIXES = (".qdimacs", ".qcnf", ".cnf", ".dimacs", ".qcir")
# Formats that only some programs read.
ONLY_FOR = {".qcir": ("morvane",)}
COMPRESSED_SUFFIXES = (".gz", ".bz2", ".xz", ".zst")
PROGRAMS = ("tessik", "morvane")
# parallel's own limit per job, past the solver's limit (the wrapper kills at limit + 1 s).
PARALLEL_MARGIN = 30


class UsageError(Exception):
    pass


def measure_time():
    """The GNU time binary the wrapper runs the solvers under."""
    import measure
    return measure.TIME


def parse_configs(text, binaries):
    """Returns [{name, kind, binary, options}] for a ";"-separated list."""
    configs = []
    for entry in text.split(";"):
        words = shlex.split(entry)
        if not words:
            continue
        program, _, path = words[0].partition("=")
        if program not in PROGRAMS:
            raise UsageError("configuration %r: the program must be tessik or morvane "
                             "(or tessik=PATH, morvane=PATH)" % entry.strip())
        binary = os.path.abspath(path) if path else binaries[program]
        name = " ".join(words)
        if any(c["name"] == name for c in configs):
            raise UsageError("configuration %r given twice" % name)
        configs.append({"name": name, "kind": program, "binary": binary,
                        "options": " ".join(shlex.quote(w) for w in words[1:])})
    if not configs:
        raise UsageError("no configuration given")
    return configs


def portfolio_width(config):
    """The worker processes a morvane configuration runs at once: N of "--portfolio=N", the
    number of cores for "--portfolio" (at most; the table may be shorter), else 1."""
    width = 1
    if config["kind"] == "morvane":
        for word in shlex.split(config["options"]):
            if word == "--portfolio":
                width = os.cpu_count() or 1
            elif word.startswith("--portfolio=") and word[len("--portfolio="):].isdigit():
                width = int(word[len("--portfolio="):])
    return width


def warn_portfolio_width(configs, jobs):
    """A portfolio run takes one core per worker: with JOBS runs at a time the machine must
    have JOBS times N cores, or the runs slow each other down and their times mean little."""
    cores = os.cpu_count() or 1
    for c in configs:
        width = portfolio_width(c)
        if width > 1 and width * jobs > cores:
            sys.stderr.write("bench: warning: %r runs up to %d workers; %d jobs at a time need "
                             "%d cores, this machine has %d (set JOBS=%d, or --portfolio=N)\n"
                             % (c["name"], width, jobs, width * jobs, cores,
                                max(1, cores // width)))


def is_formula(name):
    lower = name.lower()
    for suffix in COMPRESSED_SUFFIXES:
        if lower.endswith(suffix):
            lower = lower[: -len(suffix)]
            break
    return lower.endswith(FORMULA_SUFFIXES)


def runs_on(kind, name):
    """Whether a configuration of this kind of program reads the formula file."""
    lower = name.lower()
    for suffix in COMPRESSED_SUFFIXES:
        if lower.endswith(suffix):
            lower = lower[: -len(suffix)]
            break
    return all(kind in kinds for suffix, kinds in ONLY_FOR.items() if lower.endswith(suffix))


def scan_corpus(root):
    """Every formula file below root, as (absolute path, name relative to root), sorted."""
    found = []
    for folder, dirs, files in os.walk(root, followlinks=True):
        dirs[:] = sorted(d for d in dirs if not d.startswith("."))
        for f in sorted(files):
            if not f.startswith(".") and is_formula(f):
                path = os.path.join(folder, f)
                found.append((os.path.abspath(path), os.path.relpath(path, root)))
    return found


def generate_formulas(list_file, gen, folder):
    """Writes the formulas that list_file names (name, model, seed, max-vars) with the
    generator; returns them as (path, "generated/NAME")."""
    os.makedirs(folder, exist_ok=True)
    made = []
    with open(list_file) as f:
        for line in f:
            fields = line.split()
            if not fields or fields[0].startswith("#"):
                continue
            name, model, seed, max_vars = fields
            path = os.path.join(folder, name + ".qdimacs")
            with open(path, "wb") as out:
                subprocess.run([gen, "--seed", seed, "--model", model, "--max-vars", max_vars,
                                "--no-empty-clauses"], stdout=out, check=True)
            made.append((path, "generated/" + name + ".qdimacs"))
    return made


def new_run_folder(out):
    stamp = datetime.datetime.now().strftime("%Y%m%d-%H%M%S")
    folder = os.path.join(out, stamp)
    n = 1
    while os.path.exists(folder):
        n += 1
        folder = os.path.join(out, "%s-%d" % (stamp, n))
    os.makedirs(folder)
    return folder


def resolve_run(run, out):
    for candidate in (run, os.path.join(out, run)):
        if os.path.isfile(os.path.join(candidate, "settings.json")):
            return os.path.abspath(candidate)
    raise UsageError("no benchmark run in %r (looked for settings.json there and under %s)"
                     % (run, out))


def read_rows(path, num_jobs_by_key):
    """The results so far, by (config index, name); a later row for the same job wins."""
    rows = {}
    if os.path.exists(path):
        with open(path) as f:
            for line in f:
                fields = line.rstrip("\n").split("\t")
                if len(fields) >= 6 and (fields[0], fields[1]) in num_jobs_by_key:
                    rows[(fields[0], fields[1])] = fields
    return rows


def prune_joblog(joblog, jobs, rows):
    """Keeps in parallel's job log only the jobs that have a result, so that --resume runs
    every other job again (also one whose row was lost when the harness itself was killed)."""
    if not os.path.exists(joblog):
        return
    with open(joblog) as f:
        lines = f.readlines()
    kept = lines[:1]
    for line in lines[1:]:
        seq = line.split("\t", 1)[0]
        if seq.isdigit() and 1 <= int(seq) <= len(jobs):
            job = jobs[int(seq) - 1]
            if (job[0], job[5]) in rows:
                kept.append(line)
    with open(joblog, "w") as f:
        f.writelines(kept)


def read_joblog(joblog):
    """Job sequence number -> (exit value, signal, run time) from parallel's job log."""
    result = {}
    if os.path.exists(joblog):
        with open(joblog) as f:
            for line in f.readlines()[1:]:
                fields = line.rstrip("\n").split("\t")
                if len(fields) >= 8 and fields[0].isdigit():
                    try:
                        result[int(fields[0])] = (int(fields[6]), int(fields[7]), float(fields[3]))
                    except ValueError:
                        pass
    return result


def format_seconds(s):
    s = int(s + 0.5)
    return "%d:%02d:%02d" % (s // 3600, s // 60 % 60, s % 60) if s >= 3600 else "%d:%02d" % (s // 60, s % 60)


class Progress:
    """The one status line: done/total, solved per configuration, elapsed, time left. On a
    terminal it is redrawn in place; otherwise a line is written now and then."""

    def __init__(self, configs, total, done, solved, stream=sys.stderr):
        self.configs = configs
        self.total = total
        self.done = done
        self.done_at_start = done
        self.solved = solved
        self.stream = stream
        self.tty = stream.isatty()
        self.start = time.monotonic()
        self.last_plain = 0.0

    def add(self, row):
        self.done += 1
        if row[2] in ("SAT", "UNSAT"):
            self.solved[int(row[0])] += 1

    def text(self):
        elapsed = time.monotonic() - self.start
        new = self.done - self.done_at_start
        if self.done >= self.total:
            left = "0:00"
        elif new > 0:
            left = "~" + format_seconds(elapsed / new * (self.total - self.done))
        else:
            left = "?"
        solved = ", ".join("%s %d" % (c["name"], n) for c, n in zip(self.configs, self.solved))
        return "bench: %d/%d done; solved: %s; %s elapsed, %s left" % (
            self.done, self.total, solved, format_seconds(elapsed), left)

    def show(self, final=False):
        if self.tty:
            self.stream.write("\r\033[K" + self.text() + ("\n" if final else ""))
            self.stream.flush()
        elif final or time.monotonic() - self.last_plain >= 30:
            self.last_plain = time.monotonic()
            self.stream.write(self.text() + "\n")
            self.stream.flush()


def run_jobs(settings, folder, jobs, rows, progress):
    """Runs the jobs without a result through GNU parallel; every row is appended to rows.tsv
    as it comes. Returns False when interrupted."""
    joblog = os.path.join(folder, "joblog")
    prune_joblog(joblog, jobs, rows)
    measure = os.path.join(HERE, "measure.py")
    limit = settings["timeout"]
    cmd = ["parallel", "--will-cite", "--colsep", "\t", "-j", str(settings["jobs"]),
           "--joblog", joblog, "--resume", "--timeout", str(limit + PARALLEL_MARGIN),
           "-a", os.path.join(folder, "jobs.tsv")]
    if settings.get("hosts"):
        cmd += ["--sshlogin", settings["hosts"]]
    cmd += [sys.executable, measure, "--limit", str(limit), "--config", "{1}", "--kind", "{2}",
            "--name", "{6}", "--options={4}", "--file", "{5}", "--", "{3}"]
    proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, text=True)
    lines = queue.Queue()

    def reader():
        for line in proc.stdout:
            lines.put(line)
        lines.put(None)

    threading.Thread(target=reader, daemon=True).start()
    interrupted = False
    with open(os.path.join(folder, "rows.tsv"), "a") as out:
        try:
            while True:
                try:
                    line = lines.get(timeout=1.0)
                except queue.Empty:
                    progress.show()
                    continue
                if line is None:
                    break
                fields = line.rstrip("\n").split("\t")
                if len(fields) < 6:
                    continue
                out.write(line)
                out.flush()
                rows[(fields[0], fields[1])] = fields
                progress.add(fields)
                progress.show()
        except KeyboardInterrupt:
            interrupted = True
            # parallel got the same signal and stops its jobs; keep whatever still arrives.
            try:
                proc.wait(timeout=30)
            except (subprocess.TimeoutExpired, KeyboardInterrupt):
                proc.kill()
            while True:
                try:
                    line = lines.get(timeout=0.5)
                except (queue.Empty, KeyboardInterrupt):
                    break
                if line is None:
                    break
                fields = line.rstrip("\n").split("\t")
                if len(fields) >= 6:
                    out.write(line)
                    rows[(fields[0], fields[1])] = fields
    status = proc.wait()
    progress.show(final=True)
    if status == 255 and not interrupted:
        # parallel itself failed (failed jobs give the statuses 1 to 101).
        sys.stderr.write("bench: parallel ended with status %d\n" % status)
    return not interrupted


def fill_missing(jobs, rows, joblog, limit):
    """Rows for the jobs that gave none (the wrapper failed or parallel stopped it)."""
    log = read_joblog(joblog)
    for seq, job in enumerate(jobs, 1):
        key = (job[0], job[5])
        if key in rows:
            continue
        exit_value, sig, runtime = log.get(seq, (None, 0, 0.0))
        if sig and runtime >= limit:
            rows[key] = [job[0], job[5], "TIME_OUT", "%.3f" % runtime, "", "", "stopped by parallel"]
        else:
            detail = "no result" if exit_value is None else "no result (job status %d, signal %d)" % (exit_value, sig)
            rows[key] = [job[0], job[5], "ERROR", "%.3f" % runtime, "", "", detail]


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--build", help="release build folder (finds tessik, morvane, qbf_gen)")
    ap.add_argument("--tessik")
    ap.add_argument("--morvane")
    ap.add_argument("--gen", help="qbf_gen, for the generated part of the bundled set")
    ap.add_argument("--corpus")
    ap.add_argument("--timeout", type=float, default=60)
    ap.add_argument("--jobs", type=int)
    ap.add_argument("--configs", default=DEFAULT_CONFIGS)
    ap.add_argument("--hosts", default="")
    ap.add_argument("--run")
    ap.add_argument("--out", default="build/bench")
    ap.add_argument("--set", default=os.path.join(HERE, "set"), help=argparse.SUPPRESS)
    # A list of formulas (name, model, seed, --max-vars) that --gen writes into the run folder
    # and adds to the bundled set.
    ap.add_argument("--generated", help=argparse.SUPPRESS)
    args = ap.parse_args(argv)
    try:
        return bench(args)
    except UsageError as e:
        sys.stderr.write("bench: %s\n" % e)
        return 2
    except KeyboardInterrupt:
        # Before the jobs started or while the report was written.
        sys.stderr.write("\nbench: interrupted\n")
        return 130


def bench(args):
    for program, package in (("parallel", "parallel"), (measure_time(), "time")):
        if not shutil.which(program):
            raise UsageError("%s not found (Debian package %s)" % (program, package))
    out = os.path.abspath(args.out)
    if args.run:
        folder = resolve_run(args.run, out)
        with open(os.path.join(folder, "settings.json")) as f:
            settings = json.load(f)
        with open(os.path.join(folder, "jobs.tsv")) as f:
            jobs = [line.rstrip("\n").split("\t") for line in f if line.strip()]
        # The number of runs at a time and the hosts may change between sessions.
        if args.jobs:
            settings["jobs"] = args.jobs
        if args.hosts:
            settings["hosts"] = args.hosts
        sys.stderr.write("bench: resuming %s\n" % folder)
    else:
        build = os.path.abspath(args.build) if args.build else None
        binaries = {
            "tessik": args.tessik or (build and os.path.join(build, "tessik", "tessik")),
            "morvane": args.morvane or (build and os.path.join(build, "morvane", "morvane")),
        }
        gen = args.gen or (build and os.path.join(build, "tests", "tools", "qbf_gen"))
        for program, path in binaries.items():
            if not path:
                raise UsageError("no %s binary: give --build or --%s" % (program, program))
            binaries[program] = os.path.abspath(path)
        configs = parse_configs(args.configs, binaries)
        for c in configs:
            if not os.access(c["binary"], os.X_OK):
                raise UsageError("%s: no program %s" % (c["name"], c["binary"]))
        if args.timeout <= 0:
            raise UsageError("the time limit must be positive")
        jobs_n = args.jobs if args.jobs else max(1, (os.cpu_count() or 2) - 1)
        if jobs_n < 1:
            raise UsageError("JOBS must be at least 1")
        warn_portfolio_width(configs, jobs_n)
        folder = new_run_folder(out)
        if args.corpus:
            corpus = os.path.abspath(args.corpus)
            if not os.path.isdir(corpus):
                raise UsageError("CORPUS %s is no folder" % args.corpus)
            formulas = scan_corpus(corpus)
            answers = report.read_answer_table(corpus)
        else:
            corpus = os.path.abspath(args.set)
            formulas = scan_corpus(corpus)
            answers = report.read_answer_table(corpus)
            if args.generated and os.path.exists(args.generated):
                if not gen or not os.access(gen, os.X_OK):
                    raise UsageError("the generated formulas need qbf_gen: give --build or --gen")
                formulas += generate_formulas(args.generated, os.path.abspath(gen),
                                              os.path.join(folder, "generated"))
        if not formulas:
            raise UsageError("no formula files found in %s" % corpus)
        for path, name in formulas:
            known = report.expected_comment(path)
            if known and name not in answers:
                answers[name] = known
        settings = {"configs": configs, "timeout": args.timeout, "jobs": jobs_n,
                    "hosts": args.hosts, "corpus": corpus, "answers": answers,
                    "started": datetime.datetime.now().isoformat(timespec="seconds")}
        with open(os.path.join(folder, "settings.json"), "w") as f:
            json.dump(settings, f, indent=1)
        jobs = []
        for path, name in formulas:
            for i, c in enumerate(configs):
                if not runs_on(c["kind"], name):
                    continue
                jobs.append([str(i), c["kind"], c["binary"], c["options"], path, name])
        for job in jobs:
            if any("\t" in field or "\n" in field for field in job):
                raise UsageError("tab or newline in %r" % job)
        with open(os.path.join(folder, "jobs.tsv"), "w") as f:
            f.writelines("\t".join(job) + "\n" for job in jobs)
        sys.stderr.write("bench: %d formulas x %d configurations, limit %g s, %d jobs at a time, run folder %s\n"
                         % (len(formulas), len(configs), args.timeout, jobs_n, folder))

    configs = settings["configs"]
    keys = {(job[0], job[5]) for job in jobs}
    rows = read_rows(os.path.join(folder, "rows.tsv"), keys)
    solved = [0] * len(configs)
    for row in rows.values():
        if row[2] in ("SAT", "UNSAT"):
            solved[int(row[0])] += 1
    progress = Progress(configs, len(jobs), len(rows), solved)
    started = time.monotonic()
    complete = run_jobs(settings, folder, jobs, rows, progress)
    wall = time.monotonic() - started
    # Wall time summed over the sessions of the run (a resumed run adds to it).
    settings["wall_seconds"] = settings.get("wall_seconds", 0.0) + wall
    settings["sessions"] = settings.get("sessions", 0) + 1
    with open(os.path.join(folder, "settings.json"), "w") as f:
        json.dump(settings, f, indent=1)
    if complete:
        fill_missing(jobs, rows, os.path.join(folder, "joblog"), settings["timeout"])
    faults = report.write_all(folder, settings, jobs, rows, wall, complete)
    sys.stderr.write("bench: results in %s (this session: %s wall)\n" % (folder, format_seconds(wall)))
    if not complete:
        sys.stderr.write("bench: interrupted; %d of %d runs have a result. Resume with: "
                         "make bench RUN=%s\n" % (len(rows), len(jobs), folder))
        return 130
    for line in faults:
        sys.stderr.write("bench: %s\n" % line)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
