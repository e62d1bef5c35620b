"""The results of a benchmark run: results.tsv, summary.md with the figures per configuration
and the disagreements, and cactus.png (cactus.py). Also the known answers of a formula set."""
import bz2
import gzip
import lzma
import os

import cactus

SOLVED = ("SAT", "UNSAT")
RESULT_COLUMNS = ("config", "file", "answer", "wall_s", "cpu_s", "peak_kb", "detail")


def read_answer_table(root):
    """Known answers from answers.tsv or manifest.tsv at the top of a formula folder: a header
    line naming the columns `path` and `expected`; values other than SAT/UNSAT are ignored."""
    answers = {}
    for table in ("answers.tsv", "manifest.tsv"):
        path = os.path.join(root, table)
        if not os.path.exists(path):
            continue
        with open(path) as f:
            header = f.readline().rstrip("\n").split("\t")
            if "path" not in header or "expected" not in header:
                continue
            ip, ie = header.index("path"), header.index("expected")
            for line in f:
                fields = line.rstrip("\n").split("\t")
                if len(fields) > max(ip, ie) and fields[ie].upper() in SOLVED:
                    answers.setdefault(fields[ip], fields[ie].upper())
    return answers


def expected_comment(path):
    """The answer a "c expected SAT|UNSAT" line (in QCIR "# expected SAT|UNSAT") near the top
    of a file states (plain, or compressed by gzip, bzip2 or xz)."""
    openers = {".gz": gzip.open, ".bz2": bz2.open, ".xz": lzma.open}
    opener = openers.get(os.path.splitext(path)[1], open)
    try:
        with opener(path, "rb") as f:
            head = f.read(4096)
    except (OSError, EOFError, lzma.LZMAError):
        return None
    for line in head.split(b"\n"):
        words = line.split()
        if (len(words) == 3 and words[:2] in ([b"c", b"expected"], [b"#", b"expected"])
                and words[2] in (b"SAT", b"UNSAT")):
            return words[2].decode()
        if line.startswith(b"p "):
            break
    return None


def par2(rows, limit):
    """Average over the formulas of the wall time when solved and twice the limit otherwise."""
    if not rows:
        return 0.0
    return sum(float(r[3]) if r[2] in SOLVED else 2 * limit for r in rows) / len(rows)


def find_faults(names, configs, table, answers):
    """Disagreements: per formula, the answers that contradict each other or the known one."""
    faults = []
    for name in names:
        given = {i: table[(str(i), name)][2] for i in range(len(configs))
                 if (str(i), name) in table and table[(str(i), name)][2] in SOLVED}
        known = answers.get(name)
        if len(set(given.values())) > 1 or (known and any(a != known for a in given.values())):
            faults.append((name, known, given))
    return faults


def write_all(folder, settings, jobs, rows, wall, complete):
    """Writes the three outputs; returns the fault messages (disagreements)."""
    configs = settings["configs"]
    limit = settings["timeout"]
    answers = settings.get("answers", {})
    names = []
    for job in jobs:
        if job[5] not in names:
            names.append(job[5])

    with open(os.path.join(folder, "results.tsv"), "w") as f:
        f.write("\t".join(RESULT_COLUMNS) + "\n")
        for name in names:
            for i, c in enumerate(configs):
                r = rows.get((str(i), name))
                if r:
                    detail = r[6] if len(r) > 6 else ""
                    f.write("\t".join([c["name"], name, r[2], r[3], r[4], r[5], detail]) + "\n")

    faults = find_faults(names, configs, rows, answers)
    per_config = [[rows[(str(i), n)] for n in names if (str(i), n) in rows]
                  for i in range(len(configs))]
    lines = ["# Benchmark run %s" % os.path.basename(folder), ""]
    sessions = settings.get("sessions", 1)
    lines.append("%d formulas from `%s`, %d configurations, time limit %g s, %d jobs at a time%s; "
                 "started %s, %.1f s of wall time%s."
                 % (len(names), settings["corpus"], len(configs), limit, settings["jobs"],
                    (", hosts `%s`" % settings["hosts"]) if settings.get("hosts") else "",
                    settings.get("started", "?"), settings.get("wall_seconds", wall),
                    " in %d sessions" % sessions if sessions > 1 else ""))
    if not complete:
        missing = len(jobs) - len(rows)
        lines += ["", "**Incomplete**: %d of %d runs have no result yet (resume with "
                  "`make bench RUN=%s`)." % (missing, len(jobs), folder)]
    lines += ["", "| configuration | solved | SAT | UNSAT | time-outs | mem-outs | unknown | errors "
              "| PAR-2 (s) | time of solved (s) |", "|---|---|---|---|---|---|---|---|---|---|"]
    for c, rs in zip(configs, per_config):
        count = lambda *words: sum(1 for r in rs if r[2] in words)
        solved_time = sum(float(r[3]) for r in rs if r[2] in SOLVED)
        lines.append("| `%s` | %d | %d | %d | %d | %d | %d | %d | %.2f | %.2f |" % (
            c["name"], count(*SOLVED), count("SAT"), count("UNSAT"), count("TIME_OUT"),
            count("MEM_OUT"), count("UNKNOWN"), count("ERROR"), par2(rs, limit), solved_time))
    lines += ["", "PAR-2: the mean over the formulas of the wall time of a solved formula and "
              "twice the limit for every other one."]
    for c, rs in zip(configs, per_config):
        ran = len({j[5] for j in jobs if j[0] == str(configs.index(c))})
        if ran < len(names):
            lines += ["", "`%s` ran on %d of the %d formulas (the others are in a format it "
                      "does not read, such as QCIR for tessik)." % (c["name"], ran, len(names))]
    if len(configs) > 1:
        lines += ["", "## Against `%s`" % configs[0]["name"], "",
                  "Summed times over the formulas that both configurations solve; a ratio above 1 "
                  "means faster than `%s`." % configs[0]["name"], "",
                  "| configuration | formulas | wall (s) of `%s` | wall (s) | wall ratio "
                  "| CPU (s) of `%s` | CPU (s) | CPU ratio |" % (configs[0]["name"], configs[0]["name"]),
                  "|---|---|---|---|---|---|---|---|"]
        for i in range(1, len(configs)):
            both = [n for n in names if rows.get(("0", n), [""] * 3)[2] in SOLVED
                    and rows.get((str(i), n), [""] * 3)[2] in SOLVED]
            sums = [sum(float(rows[(c, n)][k] or 0) for n in both) for k in (3, 4) for c in ("0", str(i))]
            ratio = lambda a, b: "%.2f" % (a / b) if b > 0 else "-"
            lines.append("| `%s` | %d | %.2f | %.2f | %s | %.2f | %.2f | %s |" % (
                configs[i]["name"], len(both), sums[0], sums[1], ratio(sums[0], sums[1]),
                sums[2], sums[3], ratio(sums[2], sums[3])))
    lines += ["", "## Disagreements", ""]
    if faults:
        lines.append("| formula | known | " + " | ".join("`%s`" % c["name"] for c in configs) + " |")
        lines.append("|---|---|" + "---|" * len(configs))
        for name, known, _ in faults:
            cells = [rows[(str(i), name)][2] if (str(i), name) in rows else "-"
                     for i in range(len(configs))]
            lines.append("| `%s` | %s | %s |" % (name, known or "-", " | ".join(cells)))
    else:
        lines.append("None: no two configurations disagree and no answer contradicts a known one.")
    errors = [(c["name"], r) for c, rs in zip(configs, per_config) for r in rs if r[2] == "ERROR"]
    if errors:
        lines += ["", "## Errors", "", "| configuration | formula | detail |", "|---|---|---|"]
        for cname, r in errors:
            detail = (r[6] if len(r) > 6 else "").replace("|", "\\|")
            lines.append("| `%s` | `%s` | %s |" % (cname, r[1], detail))
    with open(os.path.join(folder, "summary.md"), "w") as f:
        f.write("\n".join(lines) + "\n")

    series = [(c["name"], sorted(float(r[3]) for r in rs if r[2] in SOLVED))
              for c, rs in zip(configs, per_config)]
    cactus.plot(os.path.join(folder, "cactus.png"), series, limit, len(names))

    messages = []
    for name, known, given in faults:
        said = ", ".join("%s: %s" % (configs[i]["name"], a) for i, a in sorted(given.items()))
        messages.append("disagreement on %s: %s%s" % (name, said, "; known answer " + known if known else ""))
    return messages
