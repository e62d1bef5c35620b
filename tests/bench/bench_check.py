#!/usr/bin/env python3
"""The benchmark harness (bench/bench.py) on a tiny set with a short limit; not a timing test.

  bench_check.py --bench bench/bench.py --tessik BIN --morvane BIN --gen QBF_GEN

The set: formulas of the generator's crafted families (each states its answer, or a table of
known answers does), in sub-folders too, two of them also compressed. Checked:

- a full run with the default configurations: exit 0, one row per formula and
  configuration in results.tsv with the right answers, the figures in summary.md, a PNG
  picture, GNU parallel's job log; the same through parallel's --sshlogin with HOSTS ":";
- faults make the run exit 1 and name the formula: two configurations that disagree, and an
  answer against a known one (a stand-in solver that answers SAT to everything);
- a program that never ends is stopped at the limit from outside (TIME_OUT rows, no stall);
- the scan takes every QDIMACS file name, compressed ones too, and nothing else;
- QCIR files (plain and compressed) run under the morvane configurations only, their
  "# expected" answers read;
- an interrupted run (SIGINT to its process group, as Ctrl-C does) exits 130, and resuming it
  runs only what is missing: the finished jobs are not run again;
- bad usage exits 2.
"""
import argparse
import bz2
import gzip
import lzma
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

FAILURES = []


def fail(msg):
    FAILURES.append(msg)
    print("FAIL", msg)


def read_results(folder):
    with open(os.path.join(folder, "results.tsv")) as f:
        header = f.readline().rstrip("\n").split("\t")
        return header, [line.rstrip("\n").split("\t") for line in f]


def run_folders(out):
    return sorted(os.path.join(out, d) for d in os.listdir(out)) if os.path.isdir(out) else []


class Harness:
    def __init__(self, args, tmp):
        self.args = args
        self.tmp = tmp
        self.count = 0

    def run(self, *extra, corpus=None, timeout=10, configs=None, expect_folder=True):
        """Runs bench.py with its own output folder; returns (status, stderr, run folder)."""
        self.count += 1
        out = os.path.join(self.tmp, "out%d" % self.count)
        cmd = [sys.executable, self.args.bench, "--tessik", self.args.tessik,
               "--morvane", self.args.morvane, "--gen", self.args.gen, "--out", out,
               "--timeout", str(timeout), "--jobs", "2"]
        if corpus:
            cmd += ["--corpus", corpus]
        if configs is not None:
            cmd += ["--configs", configs]
        p = subprocess.run(cmd + list(extra), capture_output=True, text=True, timeout=300)
        folders = run_folders(out)
        if expect_folder and len(folders) != 1:
            fail("%s: expected one run folder, found %s; stderr:\n%s" % (extra, folders, p.stderr))
            return p.returncode, p.stderr, None
        return p.returncode, p.stderr, folders[0] if folders else None


def make_set(args, folder):
    """Crafted formulas with known answers; returns {name: answer}."""
    os.makedirs(os.path.join(folder, "sub"))
    answers = {}
    for seed in (1, 2, 3, 8):
        text = subprocess.run([args.gen, "--seed", str(seed), "--model", "crafted",
                               "--max-vars", "20", "--no-empty-clauses"],
                              capture_output=True, check=True).stdout
        expected = [l.split()[2] for l in text.decode().splitlines() if l.startswith("c expected")]
        name = ("sub/" if seed % 2 else "") + "crafted_%d.qdimacs" % seed
        with open(os.path.join(folder, name), "wb") as f:
            f.write(text)
        answers[name] = expected[0]
    # Compressed copies: both programs read them, and their "c expected" lines count.
    for name, opener in (("sub/crafted_1.qdimacs", gzip.open), ("sub/crafted_3.qdimacs", bz2.open)):
        suffix = ".gz" if opener is gzip.open else ".bz2"
        with open(os.path.join(folder, name), "rb") as f, opener(os.path.join(folder, name + suffix), "wb") as g:
            g.write(f.read())
        answers[name + suffix] = answers[name]
    with open(os.path.join(folder, "notes.txt"), "w") as f:
        f.write("not a formula\n")
    # The known answers come from the table too: strip the comment from one file.
    path = os.path.join(folder, "crafted_2.qdimacs")
    with open(path) as f:
        lines = [l for l in f if not l.startswith("c expected")]
    with open(path, "w") as f:
        f.writelines(lines)
    with open(os.path.join(folder, "answers.tsv"), "w") as f:
        f.write("path\texpected\ncrafted_2.qdimacs\t%s\n" % answers["crafted_2.qdimacs"])
    return answers


def check_full_run(h, corpus, answers, label, *extra):
    status, err, folder = h.run(*extra, corpus=corpus)
    if folder is None:
        return None
    if status != 0:
        fail("%s: exit status %d\n%s" % (label, status, err))
    for name in ("results.tsv", "summary.md", "cactus.png", "joblog", "jobs.tsv"):
        if not os.path.exists(os.path.join(folder, name)):
            fail("%s: %s missing" % (label, name))
    with open(os.path.join(folder, "cactus.png"), "rb") as f:
        if f.read(8) != b"\x89PNG\r\n\x1a\n":
            fail("%s: cactus.png is no PNG picture" % label)
    header, rows = read_results(folder)
    if header[:6] != ["config", "file", "answer", "wall_s", "cpu_s", "peak_kb"]:
        fail("%s: results.tsv header %s" % (label, header))
    configs = ["tessik", "morvane", "morvane --dep-man=qdag"]
    files = sorted(answers)
    got = {(r[0], r[1]): r for r in rows}
    if len(rows) != len(files) * len(configs) or set(got) != {(c, f) for c in configs for f in files}:
        fail("%s: rows %s" % (label, sorted(got)))
    for (config, name), r in got.items():
        if name in answers and r[2] != answers[name]:
            fail("%s: %s on %s answered %s, expected %s" % (label, config, name, r[2], answers[name]))
        if name in answers and (float(r[3]) <= 0 or int(r[5]) <= 0):
            fail("%s: no time or memory measured: %s" % (label, r))
    with open(os.path.join(folder, "summary.md")) as f:
        summary = f.read()
    figures = summary.split("## ")[0]
    sat = sum(1 for a in answers.values() if a == "SAT")
    for config in configs:
        row = [l for l in figures.splitlines() if l.startswith("| `%s` |" % config)]
        if len(row) != 1:
            fail("%s: no summary row for %s" % (label, config))
            continue
        cells = [c.strip() for c in row[0].strip("|").split("|")]
        if cells[1:4] != [str(len(answers)), str(sat), str(len(answers) - sat)]:
            fail("%s: summary row %s" % (label, row[0]))
        # Everything solved: PAR-2 is the mean wall time.
        if abs(float(cells[8]) - float(cells[9]) / len(answers)) > 0.01:
            fail("%s: PAR-2 %s for solved time %s" % (label, cells[8], cells[9]))
    against = [l for l in summary.split("## Against `tessik`")[-1].splitlines() if l.startswith("| `")]
    if len(against) != 2 or any(l.split("|")[2].strip() != str(len(answers)) for l in against):
        fail("%s: no comparison with the first configuration:\n%s" % (label, summary))
    if "None: no two configurations disagree" not in summary:
        fail("%s: summary names disagreements:\n%s" % (label, summary))
    return folder


def main():
    ap = argparse.ArgumentParser()
    for name in ("bench", "tessik", "morvane", "gen"):
        ap.add_argument("--" + name, required=True)
    args = ap.parse_args()
    if not shutil.which("parallel"):
        print("GNU parallel is not installed (Debian package parallel)")
        return 1
    with tempfile.TemporaryDirectory() as tmp:
        h = Harness(args, tmp)
        corpus = os.path.join(tmp, "set")
        answers = make_set(args, corpus)

        folder = check_full_run(h, corpus, answers, "default run")
        check_full_run(h, corpus, answers, "HOSTS=:", "--hosts", ":")

        # Stand-ins: one answers SAT to everything in tessik's words, one never ends.
        always_sat = os.path.join(tmp, "always_sat")
        with open(always_sat, "w") as f:
            f.write('#!/bin/sh\nfor a; do f=$a; done\necho "The instance $(basename "$f") is SAT "\n')
        hang = os.path.join(tmp, "hang")
        with open(hang, "w") as f:
            f.write("#!/bin/sh\nwhile :; do :; done\n")
        for path in (always_sat, hang):
            os.chmod(path, 0o755)
        # The scan takes compressed formulas too (answered here by the stand-in only, which
        # does not read them) and leaves other files alone.
        scan = os.path.join(tmp, "scan")
        shutil.copytree(corpus, scan)
        plain = os.path.join(scan, "crafted_8.qdimacs")
        for suffix, opener in ((".gz", gzip.open), (".bz2", bz2.open), (".xz", lzma.open)):
            with open(plain, "rb") as f, opener(plain + suffix, "wb") as g:
                g.write(f.read())
        for name in ("x.qdimacs.zst", "y.QDIMACS", "z.cnf", "w.qcnf.gz", "v.dimacs"):
            shutil.copy(plain, os.path.join(scan, "sub", name))
        for name in ("notes.qdimacs.txt", ".hidden.qdimacs", "a.gz"):
            shutil.copy(plain, os.path.join(scan, name))
        status, err, folder_scan = h.run(corpus=scan, configs="tessik=%s" % always_sat)
        if folder_scan:
            _, rows = read_results(folder_scan)
            want = sorted(list(answers) + ["crafted_8.qdimacs" + s for s in (".gz", ".bz2", ".xz")]
                          + ["sub/" + n for n in ("v.dimacs", "w.qcnf.gz", "x.qdimacs.zst",
                                                  "y.QDIMACS", "z.cnf")])
            if sorted(r[1] for r in rows) != want:
                fail("scan: files %s, expected %s" % (sorted(r[1] for r in rows), want))

        unsat = sorted(n for n, a in answers.items() if a == "UNSAT")
        for configs, what in (("morvane;tessik=%s" % always_sat, "configurations disagree"),
                              ("tessik=%s" % always_sat, "an answer against a known one")):
            status, err, _ = h.run(corpus=corpus, configs=configs)
            if status != 1:
                fail("%s: exit status %d, expected 1" % (what, status))
            for name in unsat:
                if "disagreement on %s" % name not in err:
                    fail("%s: %s not named:\n%s" % (what, name, err))

        started = time.monotonic()
        status, err, folder_hang = h.run(corpus=corpus, configs="morvane=%s" % hang, timeout=1)
        took = time.monotonic() - started
        if folder_hang:
            _, rows = read_results(folder_hang)
            if status != 0 or not rows or any(r[2] != "TIME_OUT" for r in rows):
                fail("hung program: status %d, rows %s" % (status, rows))
            with open(os.path.join(folder_hang, "summary.md")) as f:
                row = [l for l in f if l.startswith("| `morvane=")]
            # Nothing solved: PAR-2 is twice the limit.
            if len(row) != 1 or row[0].split("|")[9].strip() != "2.00":
                fail("hung program: summary row %s" % row)
        if took > 60:
            fail("hung program: the run took %.0f s" % took)

        # Interrupt a run while the never-ending jobs run, then resume it.
        out = os.path.join(tmp, "interrupted")
        cmd = [sys.executable, args.bench, "--tessik", args.tessik, "--morvane", args.morvane,
               "--gen", args.gen, "--out", out, "--timeout", "3", "--jobs", "2",
               "--corpus", corpus, "--configs", "morvane;morvane=%s" % hang]
        p = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                             start_new_session=True)
        # Interrupt once a first result is in (the never-ending jobs take 4 s each).
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and p.poll() is None:
            rows_files = [os.path.join(f, "rows.tsv") for f in run_folders(out)]
            if any(os.path.exists(r) and os.path.getsize(r) > 0 for r in rows_files):
                break
            time.sleep(0.1)
        os.killpg(p.pid, signal.SIGINT)
        _, err = p.communicate(timeout=120)
        folders = run_folders(out)
        if p.returncode != 130 or len(folders) != 1 or "RUN=" not in err:
            fail("interrupted run: status %d, folders %s\n%s" % (p.returncode, folders, err))
        else:
            with open(os.path.join(folders[0], "rows.tsv")) as f:
                before = [l.split("\t")[:2] for l in f]
            status, err, _ = h.run("--run", folders[0], expect_folder=False)
            with open(os.path.join(folders[0], "rows.tsv")) as f:
                after = [l.split("\t")[:2] for l in f]
            new = after[len(before):]
            jobs = len(answers)
            if (status != 0 or not 0 < len(before) < 2 * jobs or len(after) != 2 * jobs
                    or any(r in before for r in new)):
                fail("resumed run: status %d, %d rows before, new rows %s\n%s"
                     % (status, len(before), new, err))
            if not os.path.exists(os.path.join(folders[0], "cactus.png")):
                fail("resumed run: no cactus.png")

        # QCIR circuits: morvane runs them, tessik does not, and the stated answers hold.
        qcir = os.path.join(tmp, "qcir")
        os.makedirs(os.path.join(qcir, "sub"))
        circuits = {"c1.qcir": (b"#QCIR-G14\n# expected SAT\nforall(x)\nexists(y)\n"
                                b"output(g)\ng = xor(x, y)\n", "SAT", open),
                    "sub/c2.qcir.gz": (b"#QCIR-G14\n# expected UNSAT\nforall(x)\nexists(y)\n"
                                       b"output(g)\ng = and(x, y)\n", "UNSAT", gzip.open)}
        for name, (text, _, opener) in circuits.items():
            with opener(os.path.join(qcir, name), "wb") as f:
                f.write(text)
        shutil.copy(os.path.join(corpus, "crafted_2.qdimacs"), qcir)
        status, err, folder_qcir = h.run(corpus=qcir, configs="tessik;morvane")
        if folder_qcir:
            _, rows = read_results(folder_qcir)
            got = sorted((r[0], r[1], r[2]) for r in rows)
            want = sorted([("morvane", n, a) for n, (_, a, _) in circuits.items()]
                          + [(c, "crafted_2.qdimacs", answers["crafted_2.qdimacs"])
                             for c in ("tessik", "morvane")])
            if status != 0 or got != want:
                fail("QCIR set: status %d, rows %s, expected %s\n%s" % (status, got, want, err))
            with open(os.path.join(folder_qcir, "summary.md")) as f:
                if "`tessik` ran on 1 of the 3 formulas" not in f.read():
                    fail("QCIR set: the summary does not say what tessik left out")

        for configs in ("tessik;", "cadical", "morvane;morvane"):
            status, err, _ = h.run(corpus=corpus, configs=configs, expect_folder=False)
            if (status == 2) != (configs != "tessik;"):
                fail("configurations %r: exit status %d\n%s" % (configs, status, err))
        status, err, _ = h.run(corpus=os.path.join(tmp, "nothing"), expect_folder=False)
        if status != 2:
            fail("missing corpus: exit status %d" % status)

    print("bench check:", "failed" if FAILURES else "passed")
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
