"""The module's features combined: random call sequences through vexl.Solver (scopes, also
between calls, clauses, new_var(), push, pop, assume, solve, some cut by time_limit=0, reset,
configure() between solves (engine and dependency-manager switches among others),
formula_text(), whose formula must keep the answer of the formula as given, depends(), which
must agree with a fresh solver's on the formula as it is, and the declared-prefix queries
var_qtype(), var_block() and outermost_block(), which must agree with the test's model of the
prefix as declared) under random option sets (both dependency managers, --preprocess and its
switches, learning, restart and QPUP options, decision limits, both engines), and after every
solve:

- the answer is the evaluator's (qbf_eval) on the permanent clauses and those of the open
  frames with the assumed values substituted (None only for a cut solve or under --max-dec);
- witness() is None unless the declared outermost block shows the answer (existential and
  True, universal and False); then it names only variables of that block, and its values
  substituted keep the answer with every variable it leaves out or None quantified the other
  way outside everything (a value the witness needs is never None);
- after an answer the assumptions refute, the failed ones alone give the same answer and none
  is on a variable in no clause; after any other answer failed() raises;
- certificate() raises RuntimeError exactly where the library refuses: without "--cert" in the
  options, after None, under assumptions on variables of a clause, and after a search with
  "--qpup-skip-res" (and may raise with the reasons that depend on the run, CONDITIONAL, or
  after assumptions on variables of no clause); wherever it gives one (also with open frames,
  whose clauses it covers), its text is checked by brute force
  against the formula (tests/tools/cert_eval.py: one function per declared variable of the
  certified type, reading only earlier variables of the other type, satisfying every clause
  (True) or falsifying one (False) under every assignment of the other type, a fixed random
  sample of them when there are many), and write_certificate() to a name ending in ".aig"
  writes its binary form (the same header counts). Random option sets carry "--cert" (now and
  then "--cert=aig", the same for the module) at a random place.

Some sequences start from a small random circuit read by vexl.parse_qcir, followed by solves,
formula_text() and options between them: every answer must be the one found on the circuit
itself, its input names must name declared variables (the module gives no translation's
clauses, so a circuit case of api_fuzz_cases.txt runs here up to its first call that needs
them); now and then the circuit is damaged, and the ValueError must name its line and leave
the solver empty for the prefix that follows.

A new scope in a frame must raise RuntimeError (and change nothing); after an incremental
solve it may. The sequences use the case format of tests/morvane/api_fuzz.cpp: the cases of
tests/morvane/api_fuzz_cases.txt and vexl_fuzz_cases.txt here (sequences this test found)
are replayed first; "xfail" marks a known fault. Each sequence runs in a worker process, so
that an abort or a crash is a failure of that sequence; failing ones are shrunk and written,
with a Python reproducer, to VEXL_FUZZ_OUT (default vexl_fuzz_failures.txt in the current
folder).

Environment: PYTHONPATH holds the module, QBF_EVAL names the evaluator. Fixed seeds and a time
budget (VEXL_FUZZ_SEED, VEXL_FUZZ_COUNT, VEXL_FUZZ_BUDGET seconds); QBF_LONG=N runs N random
sequences without a budget. VEXL_FUZZ_IGNORE=CATEGORY,... counts the random sequences failing
in those categories apart (for long runs while a known fault waits for its mending);
VEXL_FUZZ_KNOWN=FAULT,... leaves out, in the random sequences, the checks a named fault not
mended yet fails (see skip_deps; its case stays marked xfail)."""
import json
import os
import random
import select
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tools"))
from cert_eval import check_certificate  # noqa: E402
CASE_FILES = (os.path.join(HERE, "..", "morvane", "api_fuzz_cases.txt"),
              os.path.join(HERE, "vexl_fuzz_cases.txt"))
ANSWER = {10: True, 20: False}
KNOWN = set(filter(None, os.environ.get("VEXL_FUZZ_KNOWN", "").split(",")))


# ----------------------------------------------------------------------------------------
# Sequences and their text (the format of api_fuzz.cpp).

def op_text(op):
    kind = op[0]
    if kind == "scope":
        return "scope %s %s" % (op[1], " ".join(map(str, op[2])))
    if kind in ("clause", "assume"):
        return " ".join([kind] + [str(l) for l in op[1]])
    if kind == "solve":
        return "solve cut %d" % op[1] if op[1] >= 0 else "solve"
    if kind == "configure":
        return " ".join(["configure"] + op[1])
    if kind == "newvar":
        return "newvar %d" % op[1][0]
    if kind == "qcir":
        return "qcir %d %s %d %d %s" % (op[1], op[2], op[3], op[4], op[5].replace("\n", "|"))
    return kind


def sequence_text(seq):
    lines = ["case " + seq["name"]]
    if seq.get("xfail"):
        lines.append("xfail " + seq["xfail"])
    lines.append(" ".join(["options"] + seq["options"]))
    lines += [op_text(op) for op in seq["ops"]]
    return "\n".join(lines + ["end"]) + "\n"


def python_reproducer(seq):
    out = ["import vexl", "s = vexl.Solver(%r)" % seq["options"]]
    for op in seq["ops"]:
        kind = op[0]
        if kind == "scope":
            out.append("s.new_scope(%r, %r)" % (op[1], op[2]))
        elif kind == "clause":
            out.append("s.add_clause(%r)" % op[1])
        elif kind == "assume":
            out.append("s.assume(%r)" % op[1])
        elif kind == "solve":
            out.append("print(s.solve(%s), s.witness() if s.result is not None else None)"
                       % ("time_limit=0" if op[1] >= 0 else ""))
        elif kind == "print":
            out.append("print(s.formula_text())")
        elif kind == "deps":
            out.append("print([(x, y) for x in range(1, s.num_vars + 1) "
                       "for y in range(1, s.num_vars + 1) if s.depends(x, y)])")
        elif kind == "configure":
            out += ["s.configure(%r)" % o for o in op[1]]
        elif kind == "newvar":
            out.append("print(s.new_var(%d))" % op[1][0])
        elif kind == "qcir":
            out.append("vexl.parse_qcir(%r, s)" % op[5])
        elif kind == "query":
            out.append("print([(v, s.var_qtype(v)) for v in range(1, s.num_vars + 1)], "
                       "s.outermost_block())")
        else:
            out.append("s.%s()" % kind)
    return "\n".join(out) + "\n"


def read_cases(path):
    cases, cur = [], None
    with open(path) as f:
        for lineno, line in enumerate(f, 1):
            words = line.split()
            if not words or words[0].startswith("#"):
                continue
            where = "%s:%d" % (path, lineno)
            if words[0] == "case":
                cur = {"name": words[1], "xfail": "", "options": [], "ops": []}
                continue
            if cur is None:
                raise ValueError(where + ": outside a case")
            if words[0] == "end":
                cases.append(cur)
                cur = None
            elif words[0] == "xfail":
                cur["xfail"] = line.split(None, 1)[1].strip() if len(words) > 1 else "known"
            elif words[0] == "options":
                cur["options"] = words[1:]
            elif words[0] == "scope":
                cur["ops"].append(["scope", words[1], [int(w) for w in words[2:]]])
            elif words[0] in ("clause", "assume"):
                cur["ops"].append([words[0], [int(w) for w in words[1:]]])
            elif words[0] == "solve":
                cur["ops"].append(["solve", int(words[2]) if len(words) > 2 else -1])
            elif words[0] in ("push", "pop", "reset", "print", "deps", "query"):
                cur["ops"].append([words[0]])
            elif words[0] == "configure":
                cur["ops"].append(["configure", words[1:]])
            elif words[0] == "newvar":
                cur["ops"].append(["newvar", [int(w) for w in words[1:2]]])
            elif words[0] == "qcir":
                # qcir PIECE add|sink FAULT-LINE ANSWER TEXT ('|' for a line break); the module
                # reads the circuit whole, through vexl.parse_qcir.
                parts = line.rstrip("\n").split(None, 5)
                cur["ops"].append(["qcir", int(parts[1]), parts[2], int(parts[3]), int(parts[4]),
                                   (parts[5] if len(parts) > 5 else "").replace("|", "\n")])
            else:
                raise ValueError(where + ": unknown line " + line.strip())
    if cur is not None:
        raise ValueError(path + ": case %s has no end" % cur["name"])
    return cases


# ----------------------------------------------------------------------------------------
# The formula of each call, as declared, and the evaluator.

class Model:
    def __init__(self):
        self.scopes = []  # (type, vars) in declaration order
        self.declared = {}  # var -> type, free variables too
        self.free = []  # variables of a clause without a scope: existential, outermost
        self.clauses = []  # (lits, frame)
        self.depth = 0
        self.pending = []
        self.circuit = False  # the clauses stand for a circuit's answer (see "qcir")

    def blocks(self, moved=(), moved_type="a"):
        out = [[moved_type, sorted(moved)]] if moved else []
        for qtype, vs in [("e", self.free)] + self.scopes:
            vs = [v for v in vs if v not in moved]
            if not vs:
                continue
            if out and out[-1][0] == qtype:
                out[-1][1] += vs
            else:
                out.append([qtype, list(vs)])
        return out

    def outer(self):
        b = self.blocks()
        return (b[0][0], b[0][1]) if b else ("e", [])

    def qdimacs(self, moved=(), moved_type="a"):
        n = max([1] + list(self.declared))
        lines = ["p cnf %d %d" % (n, len(self.clauses))]
        lines += ["%s %s 0" % (t, " ".join(map(str, vs))) for t, vs in self.blocks(moved, moved_type)]
        lines += [" ".join(map(str, c)) + " 0" if c else "0" for c, _ in self.clauses]
        return ("\n".join(lines) + "\n").encode()

    def reduced_occurrences(self):
        """The variables left in some clause by universal reduction (none in tautologies)."""
        level = {v: i for i, (_, vs) in enumerate(self.blocks()) for v in vs}
        out = set()
        for c, _ in self.clauses:
            if any(-l in c for l in c):
                continue
            inner = max([level[abs(l)] for l in c if self.declared[abs(l)] == "e"], default=-1)
            out |= {abs(l) for l in c if self.declared[abs(l)] == "e" or level[abs(l)] < inner}
        return out

    def occurs(self, v):
        for c, _ in self.clauses:
            if any(-l in c for l in c):
                continue
            if v in c or -v in c:
                return True
        return False


def evaluate(text, fixed=()):
    argv = [os.environ["QBF_EVAL"]]
    if fixed:
        argv += ["--fix", " ".join(map(str, fixed))]
    proc = subprocess.run(argv + ["-"], input=text, capture_output=True, timeout=120)
    if proc.returncode not in ANSWER:
        raise RuntimeError("evaluator exit %d: %s" % (proc.returncode, proc.stderr[-300:]))
    return ANSWER[proc.returncode]


# ----------------------------------------------------------------------------------------
# Running a sequence (in the worker).

class Failure(Exception):
    def __init__(self, category, message):
        super().__init__(message)
        self.category = category


class Invalid(Exception):
    pass


def check_prefix(s, m, when=""):
    """var_qtype(), var_block() and outermost_block() against the model of the declared prefix."""
    blocks = m.blocks()
    block_of = {v: b for b, (_, vs) in enumerate(blocks) for v in vs}
    for v in range(1, max([0] + list(m.declared)) + 3):
        want, got = m.declared.get(v), s.var_qtype(v)
        if got != want:
            raise Failure("prefix", "var_qtype(%d) is %r, declared %r%s" % (v, got, want, when))
        if want is not None and s.var_block(v) != block_of[v]:
            raise Failure("prefix", "var_block(%d) is %r, declared %r%s"
                          % (v, s.var_block(v), block_of[v], when))
    want = (blocks[0][0], sorted(blocks[0][1])) if blocks else ("e", [])
    got = s.outermost_block()
    if (got[0], sorted(got[1])) != want:
        raise Failure("prefix", "outermost_block() is %r, declared %r%s" % (got, want, when))


def answer_text(a):
    return {True: "True", False: "False", None: "None"}[a]


def execute(seq):
    """Runs the sequence; returns (status, op index, category, message, solves)."""
    import vexl
    m = Model()
    options = list(seq["options"])  # those given so far, between calls too
    may_stop = any(o.startswith("--max-dec=") for o in seq["options"])
    # The known fault "deps-after-reset" (VEXL_FUZZ_KNOWN): dependencies under --dep-man=qdag
    # once a reset followed a solve (the module's own reset before solving again counts).
    def skip_deps():
        dep_man = [o for o in options if o.startswith("--dep-man=")]
        return (seq.get("random") and "deps-after-reset" in KNOWN
                and dep_man[-1:] == ["--dep-man=qdag"])
    reset_after_solve = False
    state = {"op": -1, "solves": 0, "unknown": 0}

    def cert_on():
        on = False
        for o in options:
            if o in ("--cert", "--cert=aag", "--cert=aig"):
                on = True
            elif o == "--cert=0":
                on = False
        return on
    cert_every_solve = True
    try:
        try:
            s = vexl.Solver(seq["options"])
        except ValueError as e:
            raise Invalid("options: %s" % e)
        incremental = solved = False
        for i, op in enumerate(seq["ops"]):
            state["op"] = i
            kind = op[0]
            # The module gives no translation's clauses: after a circuit the calls that need
            # them end the sequence.
            if m.circuit and kind in ("scope", "clause", "assume", "push", "pop", "deps", "newvar"):
                break
            if kind == "scope":
                vs = op[2]
                if any(v <= 0 or v in m.declared for v in vs) or len(set(vs)) != len(vs):
                    raise Invalid("variable declared again")
                # Refused in a frame; after an incremental solve it may be refused.
                try:
                    s.new_scope(op[1], vs)
                except RuntimeError as e:
                    if m.depth == 0 and not (incremental and solved):
                        raise Failure("exception", "new_scope raised RuntimeError: %s" % e)
                    continue
                if m.depth > 0:
                    raise Failure("misuse", "new_scope accepted in a frame")
                m.scopes.append((op[1], list(vs)))
                for v in vs:
                    m.declared[v] = op[1]
            elif kind == "clause":
                for l in op[1]:
                    if abs(l) not in m.declared:
                        m.declared[abs(l)] = "e"
                        m.free.append(abs(l))
                s.add_clause(op[1])
                m.clauses.append((list(op[1]), m.depth))
            elif kind == "push":
                got = s.push()
                m.depth += 1
                incremental = True
                if got != m.depth:
                    raise Failure("frames", "push() returned %d, want %d" % (got, m.depth))
            elif kind == "pop":
                if m.depth == 0:
                    raise Invalid("pop without a frame")
                got = s.pop()
                m.depth -= 1
                m.clauses = [c for c in m.clauses if c[1] <= m.depth]
                if got != m.depth:
                    raise Failure("frames", "pop() returned %d, want %d" % (got, m.depth))
            elif kind == "assume":
                seen = {abs(l) for l in m.pending}
                outer = m.outer()[1]
                for l in op[1]:
                    if l == 0 or abs(l) not in outer or abs(l) in seen:
                        raise Invalid("assumption %d outside the outermost block" % l)
                    seen.add(abs(l))
                s.assume(op[1])
                m.pending += op[1]
                incremental = True
            elif kind == "reset":
                if m.pending:
                    raise Invalid("reset with pending assumptions")
                s.reset()
                reset_after_solve = reset_after_solve or solved
            elif kind == "deps":
                # depends() over the variables left by universal reduction agrees with a
                # fresh solver's (same dependency manager) on the formula as it is.
                solved = True
                if skip_deps() and reset_after_solve:
                    continue
                fresh = vexl.Solver([o for o in options if o.startswith("--dep-man=")])
                for qtype, vs in m.scopes:
                    fresh.new_scope(qtype, vs)
                for c, _ in m.clauses:
                    fresh.add_clause(c)
                left = m.reduced_occurrences()
                for x in left:
                    for y in left:
                        got, want = s.depends(x, y), fresh.depends(x, y)
                        if got != want:
                            raise Failure("deps", "depends(%d, %d) is %s, on a fresh solver %s"
                                          % (x, y, got, want))
                fresh.close()
            elif kind == "print":
                # formula_text(): the formula as given, with its answer.
                text = s.formula_text().encode()
                solved = True  # the module counts the handle as used
                try:
                    got = evaluate(text)
                except RuntimeError as e:
                    raise Failure("print", "formula_text() is no QDIMACS (%s):\n%s" % (e, text))
                want = evaluate(m.qdimacs())
                if got != want:
                    raise Failure("print", "formula_text() is %s, the formula %s:\n%s"
                                  % (got, want, text.decode()))
            elif kind == "configure":
                for o in op[1]:
                    try:
                        s.configure(o)
                    except (ValueError, RuntimeError) as e:
                        raise Invalid("option %s between calls: %s" % (o, e))
                    options.append(o)
                    may_stop = may_stop or (o.startswith("--max-dec=") and o != "--max-dec=0")
            elif kind == "newvar":
                x = op[1][0]
                if x not in m.declared:
                    raise Invalid("new_var(%d) of a variable not declared" % x)
                try:
                    got = s.new_var(x)
                except RuntimeError as e:
                    if not incremental:
                        raise Failure("exception", "new_var raised RuntimeError: %s" % e)
                    continue  # refused once frames or assumptions are used
                if incremental:
                    raise Failure("misuse", "new_var accepted after frames or assumptions")
                want = max(m.declared) + 1
                if got != want:
                    raise Failure("newvar", "new_var(%d) returned %d, want %d" % (x, got, want))
                m.declared[want] = m.declared[x]
                if x in m.free:
                    m.free.append(want)
                else:
                    next(vs for _, vs in m.scopes if x in vs).append(want)
                check_prefix(s, m, " (after new_var)")
            elif kind == "query":
                check_prefix(s, m)
            elif kind == "qcir":
                # A fault raises ValueError at its line and leaves the solver empty; after a
                # circuit the model holds its scopes as declared and, for the translation's
                # clauses (which the module does not give), none for a true circuit or the
                # empty clause for a false one: every answer (also formula_text()'s) is then
                # the circuit's own.
                if m.scopes or m.clauses or m.declared or m.depth:
                    raise Invalid("a circuit into a solver that holds a formula")
                try:
                    vexl.parse_qcir(op[5], s, "c")
                except ValueError as e:
                    if not op[3] or not str(e).startswith("c:%d: " % op[3]):
                        raise Failure("qcir-read", "parse_qcir raised ValueError: %s, want the "
                                      "fault line %d" % (e, op[3]))
                    if s.scopes or s.num_clauses:
                        raise Failure("qcir-read", "the damaged circuit left a formula behind")
                    continue
                if op[3]:
                    raise Failure("qcir-read", "no fault, want one at line %d" % op[3])
                for qt, vs in s.scopes:
                    m.scopes.append((qt, list(vs)))
                    for v in vs:
                        m.declared[v] = qt
                if not op[4]:
                    break  # its answer is not known
                m.circuit = True
                if not ANSWER[op[4]]:
                    m.clauses.append(([], 0))
                for v, name in s.qcir_names.items():
                    if v not in m.declared:
                        raise Failure("qcir-read", "input %s named for variable %d of no "
                                      "scope" % (name, v))
                check_prefix(s, m, " (after the circuit)")
            elif kind == "solve":
                reset_after_solve = reset_after_solve or (solved and not incremental)
                assumed = list(m.pending)
                cert_every_solve = cert_every_solve and cert_on()
                got = check_solve(s, m, op, may_stop)
                if got is None:
                    state["unknown"] += 1
                check_cert(s, m, got, assumed, cert_every_solve, options, state["solves"])
                state["solves"] += 1
                solved = True
                check_prefix(s, m, " (after the solve)")
        s.close()
        return ("pass", state["op"], "", "", state["solves"], state["unknown"])
    except Invalid as e:
        return ("invalid", state["op"], "", str(e), state["solves"], state["unknown"])
    except Failure as e:
        return ("fail", state["op"], e.category, str(e), state["solves"], state["unknown"])
    except Exception as e:  # an exception the rules do not allow there
        return ("fail", state["op"], "exception", "%s: %s" % (type(e).__name__, e),
                state["solves"], state["unknown"])


# The refusals that depend on how the run went (as in api_fuzz.cpp): how the reason starts, the
# engine ("search", "abstraction" or None for either), an option it needs, the answer (None:
# either), and whether it comes only after an earlier solve.
CONDITIONAL = [
    ("no certificate: the true answer was found without cube learning", "search", "--no-sdcl",
     True, False),
    ("no certificate: the false answer was found without clause learning", "search",
     "--no-cdcl", False, False),
    # Its second solve under prefix order inherits the decision limit.
    ("no certificate: the proof reduces by the dependency scheme where the functions cannot "
     "follow it, and the solve under prefix order", "search", "--max-dec=", None, False),
    ("no certificate: an earlier solve fixed variables", "abstraction", None, None, True),
    ("no certificate: a failure after an expansion could not be explained again", "abstraction",
     None, False, False),
    ("no certificate: explaining the failures after expansions again takes too long",
     "abstraction", None, False, False),
    ("no certificate: the false answer came after the expansion of a universal", None,
     "--preprocess", False, False),
]


def conditional(why, search, options, got, later):
    for text, engine, option, answer, needs_later in CONDITIONAL:
        if why.startswith(text):
            managers = [o for o in options if o.startswith("--dep-man=")]
            limits = [o for o in options if o.startswith("--max-dec=")]
            if option == "--max-dec=":
                in_force = limits[-1:] != [] and limits[-1] != "--max-dec=0"
            elif option and option.startswith("--dep-man="):
                in_force = managers[-1:] == [option]
            else:
                in_force = option in options
            return ((engine is None or (engine == "search") == search)
                    and (option is None or in_force)
                    and (answer is None or answer == got) and (later or not needs_later))
    return False


def check_cert(s, m, got, assumed, cert_every_solve, options, solves):
    """certificate() refuses exactly where the library does; a certificate holds."""
    engines = [o for o in options if o.startswith("--engine=")]
    search = engines[-1:] != ["--engine=abstraction"]
    effective = any(m.occurs(abs(l)) for l in assumed)
    refuse = (not cert_every_solve or got is None or effective
              or (search and "--qpup-skip-res" in options))
    try:
        text = s.certificate()
    except RuntimeError as e:
        if not refuse and not assumed and not conditional(str(e), search, options, got,
                                                          solves > 0):
            raise Failure("cert", "certificate() raised RuntimeError: %s" % e)
        return
    if refuse:
        raise Failure("cert", "a certificate after %s" % (
            "None" if got is None else "assumptions %s" % assumed if effective
            else "a search it did not record" if search and "--qpup-skip-res" in options
            else "no --cert"))
    if m.circuit:
        return  # the model holds no translation's clauses to check it against
    # Ids of no scope and no clause below the largest: outermost existentials.
    unused = [v for v in range(1, max([0] + list(m.declared)) + 1) if v not in m.declared]
    why = check_certificate([("e", unused)] + m.blocks(), [c for c, _ in m.clauses], text, got,
                            random.Random(solves))
    if why:
        raise Failure("cert", why + "\n" + text)
    # The binary form: the same counts in its header.
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "c.aig")
        s.write_certificate(path)
        with open(path, "rb") as f:
            head = f.readline().split()
    want = text.split("\n", 1)[0].split()
    if head[:1] != [b"aig"] or [int(x) for x in head[2:]] != [int(x) for x in want[2:]]:
        raise Failure("cert", "write_certificate('c.aig') wrote the header %r for %r" % (head, want))


def check_solve(s, m, op, may_stop):
    qtype, outer = m.outer()
    for l in m.pending:
        if abs(l) not in outer:
            raise Invalid("assumption %d outside the outermost block" % l)
    assumed, m.pending = m.pending, []
    got = s.solve(time_limit=0) if op[1] >= 0 else s.solve()
    ctx = " assuming %s" % assumed
    text = m.qdimacs()
    if got is None:
        if op[1] < 0 and not may_stop:
            raise Failure("answer", "got None" + ctx)
        return None
    want = evaluate(text, assumed)
    if got != want:
        raise Failure("answer", "got %s, want %s%s" % (got, want, ctx))
    shows = (qtype == "e") == got
    w = s.witness()
    if not shows:
        if w is not None:
            raise Failure("witness", "witness() %r after %s with a %s outermost block"
                          % (w, got, qtype) + ctx)
    elif outer and any(m.occurs(v) for v in outer):
        if not isinstance(w, dict):
            raise Failure("witness", "witness() %r after %s" % (w, got) + ctx)
        strange = [v for v in w if v not in outer]
        if strange:
            raise Failure("witness", "witness() %r names %s outside the outermost block %s"
                          % (w, strange, outer) + ctx)
        assumed_vars = {abs(l) for l in assumed}
        fixed = list(assumed)
        open_vars = []
        for v in outer:
            if v in assumed_vars:
                continue
            value = w.get(v)
            if value is None:
                open_vars.append(v)
            else:
                fixed.append(v if value else -v)
        again = evaluate(m.qdimacs(open_vars, "a" if qtype == "e" else "e"), fixed)
        if again != got:
            kind = "witness" if evaluate(text, fixed) != got else "witness-undef"
            raise Failure(kind, "witness() %r after %s gives %s (missing or None taken as "
                          "either)" % (w, got, again) + ctx)
    refuted = (qtype == "e") != got
    if not assumed:
        return got
    if not refuted:
        for l in assumed:
            try:
                r = s.failed(l)
            except (RuntimeError, ValueError):
                continue
            raise Failure("failed", "failed(%d) returned %r after %s, which refutes nothing"
                          % (l, r, got) + ctx)
        return got
    failed = [l for l in assumed if s.failed(l)]
    for l in failed:
        if not m.occurs(abs(l)):
            raise Failure("failed", "failed %d on a variable in no clause" % l + ctx)
    again = evaluate(text, failed)
    if again != got:
        raise Failure("failed", "answer %s, failed %s alone give %s" % (got, failed, again) + ctx)
    return got


def worker():
    for line in sys.stdin:
        result = execute(json.loads(line))
        sys.stdout.write(json.dumps(result) + "\n")
        sys.stdout.flush()


class Runner:
    """Sequences run in a worker process, started again after it dies."""

    def __init__(self):
        self.proc = None

    def start(self):
        self.proc = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--worker"],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True)
        # The library's notes on standard error would fill the pipe: drain it in a thread.
        import threading
        self.err = []
        proc = self.proc

        def drain():
            for line in proc.stderr:
                if not line.startswith("NOTE:"):
                    self.err.append(line.rstrip())
                    del self.err[:-20]
        self.drainer = threading.Thread(target=drain, daemon=True)
        self.drainer.start()

    def run(self, seq):
        if self.proc is None:
            self.start()
        hung = False
        try:
            self.proc.stdin.write(json.dumps(seq) + "\n")
            self.proc.stdin.flush()
            # The worker answers each sequence with one line; a library that hangs is killed.
            if select.select([self.proc.stdout], [], [], 120)[0]:
                line = self.proc.stdout.readline()
            else:
                hung, line = True, ""
                self.proc.kill()
        except BrokenPipeError:
            line = ""
        if line:
            return tuple(json.loads(line))
        code = self.proc.wait()
        self.drainer.join(timeout=5)
        for f in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            try:
                f.close()
            except OSError:
                pass
        last = [l for l in self.err if "[VEXL" in l or "Error" in l or "error" in l]
        msg = "worker ended with %d: %s" % (code, (last or self.err or [""])[-1])
        self.proc = None
        return ("fail", -1, "hang" if hung else "abort" if code == -6 else "crash", msg, 0, 0)

    def close(self):
        if self.proc:
            self.proc.stdin.close()
            self.proc.wait()
            self.drainer.join(timeout=5)
            self.proc.stdout.close()
            self.proc.stderr.close()
            self.proc = None


# ----------------------------------------------------------------------------------------
# Random sequences (the same kinds as api_fuzz.cpp; Python's own random numbers).

def random_options(rng):
    o = []
    qdag = rng.random() < 0.5
    if qdag or rng.random() < 0.5:
        o.append("--dep-man=qdag" if qdag else "--dep-man=simple")
    if rng.random() < 0.4:
        o.append("--preprocess")
        o += ["--no-pre-" + t for t in ("units", "subsume", "equiv", "qbce", "elim", "expand")
              if rng.random() < 0.2]
        if rng.random() < 0.3:
            o.append("--pre-witness")
    qpup = rng.random() < 0.25
    if qpup:
        k = rng.randrange(4)
        o.append(("--qpup-learning", "--qpup-cdcl", "--qpup-sdcl", "--qpup-stats-only")[k])
        if k < 3 and rng.random() < 0.3:
            o.append("--qpup-skip-res")
    if not qdag and not qpup and rng.random() < 0.15:
        o.append("--long-dist-res")
    o += [f for f in ("--no-cdcl", "--no-sdcl", "--strong-res-stop", "--bump-vars-once",
                      "--no-pure-literals", "--no-spure-literals", "--no-unit-mtf",
                      "--no-res-mtf", "--no-univ-cache", "--no-exists-cache")
          if rng.random() < 0.1]
    if rng.random() < 0.2:
        o += ["--lclauses-init-size=2", "--lcubes-init-size=2", "--lclauses-resize-value=1",
              "--lcubes-resize-value=1"]
    if rng.random() < 0.2:
        o += ["--irestart-dist-init=1", "--orestart-dist-init=2"]
        o += [f for f in ("--no-lin-irestart-inc", "--no-lin-orestart-inc") if rng.random() < 0.5]
    if rng.random() < 0.15:
        h = rng.choice(("simple", "sdcl", "qtype", "rand"))
        o.append("--dec-heur=" + h)
        if h == "rand":
            o.append("--seed=%d" % rng.randrange(100))
    if rng.random() < 0.08:
        o.append("--max-dec=%d" % rng.randint(1, 4))
    # The second engine takes neither QPUP nor long-distance options nor a decision limit (nor
    # frames and assumptions: random_sequence leaves them out of its sequences).
    if (not qpup and "--long-dist-res" not in o and not any(x.startswith("--max-dec=") for x in o)
            and rng.random() < 0.15):
        o.append("--engine=abstraction")
        if rng.random() < 0.3:
            o.append("--abs-no-gates")
        if rng.random() < 0.3:
            o.append("--abs-no-gate-clauses")
        if rng.random() < 0.3:
            o.extend(rng.choice([["--abs-inner-guess"], ["--abs-inner-guess", "--abs-no-aim-drop"]]))
    # Certificates on every drawn set, at a random place among the options.
    cert = "--cert=aig" if rng.random() < 0.15 else "--cert"
    o.insert(rng.randrange(len(o) + 1), cert)
    return o


def random_circuit(rng):
    """A small random circuit (free inputs, quantifier blocks, and/or/xor/ite gates, the
    output before or after the gates) as a "qcir" op with its answer found by expanding its
    prefix, or now and then with one damage whose line is known (answer 0: not known)."""
    n = rng.randint(2, 9)
    numeric = rng.random() < 0.25
    names = [str(k + 1) if numeric and rng.random() < 0.5 else "x%d" % (k + 1) for k in range(n)]
    lines = ["#QCIR-G14"]
    blocks, at = [], 0
    nfree = rng.randint(1, 2) if rng.random() < 0.25 else 0
    if nfree:
        blocks.append(("e", list(range(nfree))))
        lines.append("free(%s)" % ", ".join(names[:nfree]))
        at = nfree
    q = rng.choice("ea")
    while at < n:
        vs = list(range(at, at + rng.randint(1, n - at)))
        at += len(vs)
        blocks.append((q, vs))
        lines.append("%s(%s)" % ("exists" if q == "e" else "forall", ", ".join(names[v] for v in vs)))
        q = "a" if q == "e" else "e"
    name = lambda node: names[node] if node < n else "g%d" % (node - n + 1)
    text = lambda l: ("-" if l < 0 else "") + name(abs(l) - 1)
    gates, gate_lines = [], []
    for g in range(rng.randint(1, 10)):
        kind = rng.choice(("and", "or", "xor", "ite"))
        arity = {"xor": 2, "ite": 3}.get(kind, rng.randint(0, 3) + (rng.random() < 0.9))
        lits = [rng.choice((1, -1)) * (rng.randrange(n + g) + 1) for _ in range(arity)]
        gates.append((kind, lits))
        gate_lines.append("%s = %s(%s)" % (name(n + g), kind, ", ".join(map(text, lits))))
    out_lit = rng.choice((1, 1, -1)) * (n + len(gates) if rng.random() < 0.85 else rng.randrange(n + len(gates)) + 1)
    out_first = rng.random() < 0.8
    if out_first:
        lines.append("output(%s)" % text(out_lit))
    first_gate = len(lines)
    lines += gate_lines
    if not out_first:
        lines.append("output(%s)" % text(out_lit))
    order = [(q, v) for q, vs in blocks for v in vs]
    value = [False] * (n + len(gates))

    def holds(k):
        if k == len(order):
            lit = lambda l: value[abs(l) - 1] == (l > 0)
            for g, (kind, lits) in enumerate(gates):
                vals = [lit(l) for l in lits]
                value[n + g] = (all(vals) if kind == "and" else any(vals) if kind == "or"
                                else vals[0] != vals[1] if kind == "xor"
                                else vals[1] if vals[0] else vals[2])
            return lit(out_lit)
        q, v = order[k]
        results = []
        for b in (False, True):
            value[v] = b
            results.append(holds(k + 1))
        return any(results) if q == "e" else all(results)

    want, fault = (10 if holds(0) else 20), 0
    if rng.random() < 0.12:
        want = 0
        g = first_gate + rng.randrange(len(gates))
        d = rng.randrange(3)
        if d == 0:
            lines[g] = lines[g].replace("(", "(G, " if lines[g][-2] != "(" else "(G", 1)
        elif d == 1:
            last = first_gate + len(gates) - 1
            g = last + 1
            lines.insert(g, lines[last].split()[0] + " = or()")
        else:
            g = first_gate - 1 if out_first else first_gate
            lines.insert(g, "exists(%s)" % rng.choice(names))
        fault = g + 1
    return ["qcir", 64, "add", fault, want, "".join(l + "\n" for l in lines)]


def random_sequence(seed):
    rng = random.Random(seed * 7919 + 17)
    # Half of the formulas small, the others large enough for decisions and learning.
    size = rng.random()
    large = size >= 0.5
    nvars = rng.randint(2, 10) if not large else rng.randint(10, 18) if size < 0.9 else rng.randint(20, 25)
    nblocks = rng.randint(1, 4)
    qtype = rng.choice("ea")
    ops, next_var = [], 1
    for b in range(nblocks):
        left = nvars - next_var + 1
        n = left if b == nblocks - 1 else min(left, rng.randint(0, left + 1))
        if b == 0:
            n = max(n, 1)
        vs = list(range(next_var, next_var + n))
        next_var += n
        ops.append(["scope", qtype, vs])
        if rng.random() >= 0.1:
            qtype = "a" if qtype == "e" else "e"
    qtype_of = {v: op[1] for op in ops for v in op[2]}
    # Variables 27, 28, 29 are never declared: clauses over them make them free.
    use_free, free = rng.random() < 0.15, []
    pending = set()
    # Now and then the formula starts as a circuit (drawn by a generator of its own, so that
    # the other sequences stay those of their seed); after a damaged one the prefix follows.
    crng, circuit_scopes = random.Random(seed * 104729 + 3), []
    if crng.random() < 0.15:
        circuit = random_circuit(crng)
        if circuit[3]:
            ops.insert(0, circuit)
        else:
            import vexl
            t = vexl.parse_qcir(circuit[5], vexl.Solver())
            circuit_scopes = [["scope", q, list(vs)] for q, vs in t.scopes]
            t.close()
            # Solves (some cut), formula_text() and the prefix queries, with options
            # between them.
            ops = [circuit] + [rng.choice((["solve", -1], ["solve", -1], ["solve", 0], ["print"]))
                               for _ in range(rng.randint(1, 5))] + [["solve", -1]]
            options = random_options(rng)
            return {"name": "py-seed-%d" % seed, "xfail": "", "options": options,
                    "ops": between_calls(rng, ops, options), "random": True}

    def outer_vars():
        first, vs = None, []
        for op in [["scope", "e", free]] + circuit_scopes + ops:
            if op[0] != "scope" or not op[2] or op[2][0] not in qtype_of:
                continue  # no variables, or refused
            if first is None:
                first = op[1]
            if op[1] != first:
                break
            vs += op[2]
        return vs

    def clause():
        all_vars = sorted(qtype_of)
        r = rng.random()
        length = rng.randint(3, 4) if large else 1 if r < 0.08 else 2 if r < 0.38 else 3 if r < 0.85 else 4
        if rng.random() < 0.01:
            length = 0
        lits, used = [], set()
        for _ in range(length):
            v = rng.choice(all_vars)
            # A new free variable may change the outermost block, not while assumptions wait.
            if use_free and rng.random() < 0.08:
                f = rng.randint(27, 29)
                if not pending or f in free:
                    v = f
            if v in used and rng.random() >= 0.1:
                continue
            used.add(v)
            lits.append(v if rng.random() < 0.5 else -v)
        for l in lits:
            if abs(l) not in qtype_of:
                qtype_of[abs(l)] = "e"
                free.append(abs(l))
        if lits and all(qtype_of[abs(l)] == "a" for l in lits) and rng.random() < 0.8:
            for v in all_vars:
                if qtype_of[v] == "e" and v not in used:
                    lits.append(v if rng.random() < 0.5 else -v)
                    break
        if lits and rng.random() < 0.03:
            lits.append(-lits[0])
        return ["clause", lits]

    init = 3 * nvars // 2 + rng.randrange(nvars) if large else rng.randrange(2 * nvars)
    ops += [clause() for _ in range(init)]
    depth, incremental = 0, False
    for _ in range(rng.randint(8, 47)):
        r = rng.random()
        if r < 0.36:
            ops.append(clause())
        elif r < 0.46:
            ops.append(["push"])
            depth += 1
            incremental = True
        elif r < 0.55:
            if depth:
                ops.append(["pop"])
                depth -= 1
        elif r < 0.68:
            outer = outer_vars()
            lits = []
            for v in rng.sample(outer, min(len(outer), rng.randint(1, 3))):
                if v not in pending:
                    pending.add(v)
                    lits.append(v if rng.random() < 0.5 else -v)
            if lits:
                ops.append(["assume", lits])
                incremental = True
        elif r < 0.72:
            if not pending:
                ops.append(["reset"])
        elif r < 0.74:
            ops.append([rng.choice(("print", "deps"))])
        elif r < 0.76:
            # New scopes: accepted before frames and assumptions; refused in a frame (their
            # variables are then never used).
            if next_var + 3 <= 27 and not pending and (depth or not incremental):
                q = rng.choice("ea")
                vs = list(range(next_var, next_var + rng.randint(1, 3)))
                next_var += len(vs)
                if not depth:
                    for v in vs:
                        qtype_of[v] = q
                ops.append(["scope", q, vs])
        else:
            ops.append(["solve", 0 if rng.random() < (0.3 if large else 0.1) else -1])
            pending.clear()
    ops.append(["solve", -1])
    options = random_options(rng)
    if "--engine=abstraction" in options:
        ops = [op for op in ops if op[0] not in ("push", "pop", "assume")]
    ops = between_calls(rng, ops, options)
    return {"name": "py-seed-%d" % seed, "xfail": "", "options": options, "ops": ops,
            "random": True}


def between_calls(rng, ops, options):
    """Options between calls (engine and dependency-manager switches among others), new
    variables (outside frames, now and then in a clause) and the prefix queries, spread over
    the sequence."""
    engine_ok = (not any(op[0] in ("push", "assume") for op in ops)
                 and not any(o.startswith(("--qpup-", "--long-dist-res", "--max-dec=")) for o in options))
    abstraction = "--engine=abstraction" in options
    qdag = "--dep-man=qdag" in options
    # New variables (the largest id so far plus 1) only after the last scope, whose ids they
    # would take.
    last_scope = max([i for i, op in enumerate(ops) if op[0] == "scope"], default=-1)
    declared = set()  # those declared so far
    out, depth, incremental = [], 0, False
    for i, op in enumerate(ops):
        r = rng.random()
        if r < 0.06:
            k = rng.random()
            if k < 0.35 and engine_ok:
                abstraction = not abstraction
                out.append(["configure", ["--engine=abstraction" if abstraction else "--engine=qcdcl"]])
            elif k < 0.65 and "--long-dist-res" not in options:
                qdag = not qdag
                out.append(["configure", ["--dep-man=qdag" if qdag else "--dep-man=simple"]])
            elif k < 0.75:
                out.append(["configure", ["--preprocess"]])
            elif k < 0.9:
                out.append(["configure", [rng.choice(("--no-cdcl", "--no-sdcl", "--dec-heur=rand",
                                                      "--dec-heur=qtype", "--no-pure-literals"))]])
        elif r < 0.1 and not incremental and declared and i > last_scope and max(declared) < 40:
            x = rng.choice(sorted(declared))
            top = max(declared) + 1
            declared.add(top)
            out.append(["newvar", [x]])
            if rng.random() < 0.5:
                y = rng.choice(sorted(declared))
                out.append(["clause", [top if rng.random() < 0.5 else -top,
                                       y if rng.random() < 0.5 else -y]])
        elif r < 0.12:
            out.append(["query"])
        if op[0] in ("push", "assume"):
            incremental = True
        if op[0] == "push":
            depth += 1
        elif op[0] == "pop":
            depth -= 1
        elif op[0] == "scope":
            # A scope's variables count once it is declared (a refused one leaves them unused).
            if depth == 0 and not incremental and not set(op[2]) & declared:
                declared |= set(op[2])
        elif op[0] == "clause" and depth == 0:
            declared |= {abs(l) for l in op[1]}
        out.append(op)
    return out


def shrink(runner, seq, first, seconds=60):
    start = time.monotonic()
    cat = first[2]

    def same(t):
        r = runner.run(t)
        return r[0] == "fail" and r[2] == cat, r

    cur = dict(seq, ops=list(seq["ops"]))
    if first[1] >= 0:
        cur["ops"] = cur["ops"][:first[1] + 1]
    changed = True
    while changed and time.monotonic() - start < seconds:
        changed = False
        for i in range(len(cur["ops"]) - 1, -1, -1):
            if i >= len(cur["ops"]) or time.monotonic() - start > seconds:
                continue
            t = dict(cur, ops=cur["ops"][:i] + cur["ops"][i + 1:])
            ok, r = same(t)
            if ok:
                if r[1] >= 0:
                    t["ops"] = t["ops"][:r[1] + 1]
                cur, changed = t, True
        for i in range(len(cur["options"]) - 1, -1, -1):
            t = dict(cur, options=cur["options"][:i] + cur["options"][i + 1:])
            if same(t)[0]:
                cur, changed = t, True
        for i, op in enumerate(cur["ops"]):
            lits_at = 2 if op[0] == "scope" else 1 if op[0] in ("clause", "assume") else None
            if lits_at is None:
                continue
            for j in range(len(op[lits_at]) - 1, -1, -1):
                if time.monotonic() - start > seconds:
                    break
                op = cur["ops"][i]
                lits = op[lits_at][:j] + op[lits_at][j + 1:]
                if op[0] == "assume" and not lits:
                    continue
                new = list(op)
                new[lits_at] = lits
                t = dict(cur, ops=cur["ops"][:i] + [new] + cur["ops"][i + 1:])
                if same(t)[0]:
                    cur, changed = t, True
    return cur


class FuzzTest(unittest.TestCase):
    def test_random_call_sequences(self):
        seed = int(os.environ.get("VEXL_FUZZ_SEED", "1"))
        count = int(os.environ.get("VEXL_FUZZ_COUNT", "20000"))
        budget = float(os.environ.get("VEXL_FUZZ_BUDGET", "60"))
        if os.environ.get("QBF_LONG"):
            count, budget = int(os.environ["QBF_LONG"]), float("inf")
        out_path = os.environ.get("VEXL_FUZZ_OUT", "vexl_fuzz_failures.txt")
        runner = Runner()
        failures, notes = [], []
        start = time.monotonic()
        cases = xfails = 0
        for path in CASE_FILES:
            if not os.path.exists(path):
                continue
            for case in read_cases(path):
                r = runner.run(case)
                cases += 1
                if r[0] == "invalid" and path == CASE_FILES[0]:
                    continue  # a C sequence the module refuses (it checks more)
                if case["xfail"]:
                    if r[0] != "pass":
                        xfails += 1
                        notes.append("XFAIL %s [%s]: %s (known: %s)" % (case["name"], r[2], r[3],
                                                                        case["xfail"]))
                    else:
                        notes.append("XPASS %s: passes now, its xfail mark can go" % case["name"])
                elif r[0] != "pass":
                    failures.append("%s [%s] at call %d: %s" % (case["name"], r[2], r[1], r[3]))
        done = solves = invalid = unknown = ignored = 0
        ignore = set(filter(None, os.environ.get("VEXL_FUZZ_IGNORE", "").split(",")))
        option_sets = set()
        for k in range(count):
            if time.monotonic() - start > budget:
                break
            seq = random_sequence(seed + k)
            r = runner.run(seq)
            done += 1
            solves += r[4]
            unknown += r[5]
            if r[0] == "invalid":
                if invalid < 3:
                    print("refused %s: %s" % (seq["name"], r[3]))
                invalid += 1
                continue
            option_sets.add(" ".join(seq["options"]))
            if r[0] == "fail" and r[2] in ignore:
                ignored += 1
            elif r[0] == "fail":
                failures.append("%s [%s] at call %d: %s" % (seq["name"], r[2], r[1], r[3]))
                # The first failures are shrunk (a minute at most each: 3 of them in the
                # default run, 20 in a long one), later ones kept whole.
                small, sr = seq, r
                if len(failures) <= (20 if os.environ.get("QBF_LONG") else 3):
                    small = shrink(runner, seq, r)
                    sr = runner.run(small)
                    small["name"] = seq["name"] + "-shrunk"
                text = "# %s at call %d: %s\n%s" % (sr[2], sr[1], sr[3], sequence_text(small))
                with open(out_path, "a") as f:
                    f.write(text + "# Python:\n" + "".join("#   " + l + "\n" for l in
                                                           python_reproducer(small).splitlines())
                            + "\n")
                print(text + python_reproducer(small), flush=True)
        runner.close()
        for n in notes:
            print(n)
        print("%d regression cases (%d known failures), %d random sequences (%d refused), "
              "%d option sets, %d solves (%d stopped early), %d failed%s"
              % (cases, xfails, done, invalid, len(option_sets), solves, unknown, len(failures),
                 " (%d more in ignored categories)" % ignored if ignore else ""))
        if failures:
            self.fail("%d failing sequences:\n%s" % (len(failures), "\n".join(failures)))


if __name__ == "__main__":
    if sys.argv[1:] == ["--worker"]:
        worker()
    else:
        unittest.main()
