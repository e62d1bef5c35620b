"""The Python module vexl: its API on small formulas, every misuse that must raise instead of
reaching the library (which would abort the interpreter), the time limit and Ctrl-C.

Environment: PYTHONPATH holds the module; MORVANE names the morvane program (version check)."""
import io
import os
import re
import signal
import subprocess
import sys
import threading
import time
import unittest

import vexl


def equality(solver, n):
    """The equality formula of size n: false, and exponentially hard for Q-resolution."""
    solver.new_scope("e", range(1, n + 1))
    solver.new_scope("a", range(n + 1, 2 * n + 1))
    solver.new_scope("e", range(2 * n + 1, 3 * n + 1))
    for i in range(1, n + 1):
        x, u, t = i, n + i, 2 * n + i
        solver.add_clause([x, u, -t])
        solver.add_clause([-x, -u, -t])
    solver.add_clause(range(2 * n + 1, 3 * n + 1))
    return solver


# e1 a2 e3: (1 2 -3) (-2 3) (-1 -3) is true with x1 = false; adding (1) makes it false.
SMALL_TRUE = ([("e", [1]), ("a", [2]), ("e", [3])], [[1, 2, -3], [-2, 3], [-1, -3]])


def build(solver, formula):
    scopes, clauses = formula
    for qtype, variables in scopes:
        solver.new_scope(qtype, variables)
    for clause in clauses:
        solver.add_clause(clause)
    return solver


class ApiTest(unittest.TestCase):
    def test_answers_values_and_witness(self):
        for options in ([], ["--dep-man=qdag"], ["--no-cdcl", "--no-sdcl"], "--dec-heur=qtype"):
            with self.subTest(options=options), vexl.Solver(options) as s:
                build(s, SMALL_TRUE)
                self.assertIs(s.solve(), True)
                self.assertIs(s.result, True)
                self.assertIs(s.value(1), False)
                self.assertEqual(s.witness(), {1: False})
                s.add_clause([1])
                self.assertIsNone(s.result)
                self.assertIs(s.solve(), False)
                self.assertIsNone(s.witness())

    def test_free_variables_and_empty_clause(self):
        s = vexl.Solver()
        s.new_scope("a", [1])
        s.add_clause([1, 2])  # 2 is free: an outermost existential
        s.add_clause([-1, 2])
        self.assertIs(s.solve(), True)
        self.assertIs(s.value(2), True)
        self.assertEqual(s.outermost_block(), ("e", [2]))
        s.add_clause([])
        self.assertIs(s.solve(), False)
        t = vexl.Solver()
        t.add_clause([1, -1])  # a tautology only: the empty formula
        self.assertIs(t.solve(), True)

    def test_solving_again_reset_and_repeated_changes(self):
        s = build(vexl.Solver(), SMALL_TRUE)
        for _ in range(3):
            self.assertIs(s.solve(), True)
        s.reset()
        self.assertIsNone(s.result)
        with self.assertRaises(RuntimeError):
            s.value(1)
        self.assertIs(s.solve(), True)
        # A level-0 value of the last solve that a new clause contradicts.
        u = vexl.Solver()
        u.new_scope("e", [1, 2])
        u.add_clause([1, 2])
        u.add_clause([-1])
        self.assertIs(u.solve(), True)
        u.reset()
        u.add_clause([-2, 1])
        self.assertIs(u.solve(), False)

    def test_print_formula_normalises(self):
        s = vexl.Solver()
        s.new_scope("e", [1])
        s.new_scope("e", [2])
        s.new_scope("a", [3, 4])  # 4 occurs in no clause
        s.new_scope("e", [5])
        s.add_clause([1, 2, 3, 5])
        s.add_clause([3, -1])  # reduced to (-1)
        out = io.StringIO()
        s.print_formula(out)
        self.assertEqual(out.getvalue(), "p cnf 5 2\ne 1 2 0\na 3 0\ne 5 0\n1 2 3 5 0\n-1 0\n")
        # Scopes after a print still mean what they say (a fresh handle is built).
        s.new_scope("a", [6])
        s.new_scope("e", [7])
        s.add_clause([6, 7])
        s.add_clause([-6, -7])
        self.assertIs(s.solve(), True)

    def test_formula_text_is_the_formula_as_given(self):
        # Units and an equivalence that preprocessing removes; 6 occurs in no clause.
        formula = ([("e", [1, 2, 3]), ("a", [4, 6]), ("e", [5])],
                   [[1], [-1, 2], [-2, 3], [3, 4, 5], [-3, -5], [2, 5, -4]])
        given = build(vexl.Solver(), formula).formula_text()
        self.assertEqual(given.splitlines()[:4], ["p cnf 6 6", "e 1 2 3 0", "a 4 0", "e 5 0"])
        uses = [("solve", lambda s: s.solve()),
                ("push, solve, pop", lambda s: (s.push(), s.solve(), s.pop())),
                ("assume, solve", lambda s: (s.assume([-1]), s.solve()))]
        for options in ([], ["--preprocess"], ["--preprocess", "--dep-man=qdag"]):
            for name, use in uses:
                with self.subTest(options=options, use=name):
                    s = build(vexl.Solver(options), formula)
                    use(s)
                    self.assertEqual(s.formula_text(), given)
                    s.add_clause([-5])
                    self.assertEqual(s.formula_text(), given.replace("p cnf 6 6", "p cnf 6 7")
                                     + "-5 0\n")

    def test_depends(self):
        for options, expected in ((["--dep-man=simple"], True), (["--dep-man=qdag"], False)):
            with self.subTest(options=options):
                s = vexl.Solver(options)
                s.new_scope("a", [1, 2])
                s.new_scope("e", [3, 4])
                s.add_clause([1, 3])
                s.add_clause([2, 4])
                self.assertIs(s.depends(1, 3), True)
                self.assertIs(s.depends(1, 4), expected)
                self.assertIs(s.depends(3, 1), False)
                s.new_scope("e", [5])  # in no clause: removed, so in no dependency
                self.assertIs(s.depends(1, 5), False)
                self.assertIs(s.solve(), True)

    def test_accessors_and_version(self):
        s = build(vexl.Solver(["--seed=3", "-v"]), SMALL_TRUE)
        self.assertEqual(s.options, ("--seed=3", "-v"))
        self.assertEqual(s.scopes, [("e", [1]), ("a", [2]), ("e", [3])])
        # What the caller does with the answer leaves the solver's own scopes as they were.
        s.scopes[0][1].append(99)
        s.scopes.append(("a", [7]))
        self.assertEqual(s.scopes, [("e", [1]), ("a", [2]), ("e", [3])])
        self.assertEqual((s.num_vars, s.num_clauses), (3, 3))
        morvane = os.environ.get("MORVANE")
        if morvane:
            text = subprocess.run([morvane, "--version"], capture_output=True, text=True).stderr
            self.assertEqual(text.splitlines()[0], "Morvane %d.%d" % vexl.VERSION[:2])
        self.assertEqual(vexl.__version__, "%d.%d.%d" % vexl.VERSION)

    def test_read_qdimacs_plain_and_compressed(self):
        import bz2, gzip, lzma, tempfile
        text = b"c a comment\np cnf 3 3\ne 1 0\na 2 0\ne 3 0\n1 2 -3 0\n-2 3 0 -1\n-3 0\n"
        zstd = subprocess.run(["zstd", "-c"], input=text, capture_output=True, check=True).stdout
        half = len(text) // 2
        two_frames = b"".join(subprocess.run(["zstd", "-c"], input=part, capture_output=True,
                                             check=True).stdout
                              for part in (text[:half], text[half:]))
        with tempfile.TemporaryDirectory() as tmp:
            for name, data in (("plain", text), ("gz", gzip.compress(text)),
                               ("bz2", bz2.compress(text)), ("xz", lzma.compress(text)),
                               ("zst", zstd), ("two.zst", two_frames),
                               ("two.gz", gzip.compress(text[:half]) + gzip.compress(text[half:]))):
                with self.subTest(name=name):
                    path = os.path.join(tmp, "f." + name)
                    with open(path, "wb") as f:
                        f.write(data)
                    s = vexl.read_qdimacs(path, options=["--dep-man=qdag"])
                    self.assertEqual(s.options, ("--dep-man=qdag",))
                    self.assertEqual(s.num_clauses, 3)
                    self.assertIs(s.solve(), True)
            # Damaged streams: zlib, CRC and format errors all become a ValueError that names
            # the file (a path and a file object's name).
            gz = gzip.compress(text * 20, mtime=0)
            damaged = [("cut zst", zstd[:-3]), ("damaged zst", zstd[:6] + b"\xff" * 8 + zstd[14:]),
                       ("cut gz", gz[:-5]), ("cut xz", lzma.compress(text)[:-9]),
                       ("damaged bz2", bz2.compress(text)[:12] + b"\0" * 6)]
            damaged += [("gz byte %d" % i, gz[:i] + bytes([gz[i] ^ 0x55]) + gz[i + 1:])
                        for i in range(10, len(gz) - 8, 7)]
            for name, data in damaged:
                with self.subTest(name=name):
                    path = os.path.join(tmp, "damaged")
                    with open(path, "wb") as f:
                        f.write(data)
                    message = "^%s: cannot decompress" % re.escape(path)
                    with self.assertRaisesRegex(ValueError, message):
                        vexl.read_qdimacs(path)
                    with open(path, "rb") as f, self.assertRaisesRegex(ValueError, message):
                        vexl.read_qdimacs(f)
        self.assertIs(vexl.read_qdimacs(io.BytesIO(text)).solve(), True)
        self.assertIs(vexl.parse_qdimacs(text, vexl.Solver()).solve(), True)  # bytes too

    def test_help_shows_the_documented_types(self):
        import pydoc
        text = pydoc.render_doc(vexl.Solver, renderer=pydoc.plaintext)
        # pybind11's own names for arguments it does not convert.
        self.assertIsNone(re.search(r": handle\b|: object\b|-> object\b|: iterable\b", text),
                          text)
        for signature in ("new_scope(self, qtype: str, vars: Iterable[int]) -> int",
                          "solve(self, time_limit: int | float | None = None) -> bool | None",
                          "assume(self, lits: Iterable[int]) -> None",
                          "depends(self, x: int, y: int) -> bool",
                          "__init__(self, options: 'str | Iterable[str] | None' = None) -> None"):
            self.assertIn(signature, text)

    def test_read_qdimacs_faults(self):
        cases = [
            ("p cnf 2 1\n1 2 0\ne 1 0\n", "quantifier line after a clause"),
            ("p cnf 2 1\ne 1 1 0\n1 0\n", "appears twice"),
            ("p cnf 2 1\ne 1 0\na 1 0\n", "already quantified"),
            ("p cnf 2 1\ne 1 2\n", "does not end in 0"),
            ("p cnf 2 1\n1 x 0\n", "bad literal"),
            ("p cnf 2 1\n1 2\n", "does not end in 0"),
            ("p cnf 2\n1 2 0\n", "bad header"),
        ]
        # No header line: morvane refuses these too (its "preamble missing!" and "expecting
        # preamble!").
        no_header = [
            ("", "<file>: no header line"),
            ("c only a comment\n\n", "<file>: no header line"),
            ("1 2 0\n", "<file>:1: expecting the header line"),
            ("c x\ne 1 0\np cnf 1 1\n1 0\n", "<file>:2: expecting the header line"),
        ]
        morvane = os.environ.get("MORVANE")
        for text, message in cases + no_header:
            with self.subTest(text=text):
                with self.assertRaisesRegex(ValueError, message):
                    vexl.read_qdimacs(io.StringIO(text))
                if morvane and (text, message) in no_header:
                    p = subprocess.run([morvane], input=text.encode(), capture_output=True)
                    self.assertEqual((p.returncode, p.stdout), (-signal.SIGABRT, b""))
        good = "p cnf 1 1\n1 0\n"
        wrong_types = [
            ("an int (not a file descriptor)", lambda: vexl.read_qdimacs(3), "path or a file"),
            ("None", lambda: vexl.read_qdimacs(None), "path or a file"),
            ("read() gives a list", lambda: vexl.read_qdimacs(ListFile()), "not bytes or str"),
            ("solver not a Solver", lambda: vexl.read_qdimacs(io.StringIO(good), solver=5),
             "vexl.Solver"),
            ("parse into a dict", lambda: vexl.parse_qdimacs(good, {}), "vexl.Solver"),
            ("parse a list", lambda: vexl.parse_qdimacs([good], vexl.Solver()), "str or bytes"),
        ]
        for name, call, message in wrong_types:
            with self.subTest(name):
                with self.assertRaisesRegex(TypeError, message):
                    call()
        with self.assertRaises(FileNotFoundError) as missing:
            vexl.read_qdimacs("/nonexistent/f.qdimacs")
        self.assertEqual(missing.exception.filename, "/nonexistent/f.qdimacs")


class ListFile:
    name = "list-file"

    def read(self):
        return ["p cnf 1 1"]


class MisuseTest(unittest.TestCase):
    """Each case would abort the process if it reached the library."""

    def test_formula_misuse(self):
        def quantified(s):
            s.new_scope("e", [8, 9])
            s.new_scope("a", [9])

        def free_then_quantified(s):
            s.add_clause([3, -1])
            s.new_scope("a", [1])

        cases = [
            ("qtype x", lambda s: s.new_scope("x", [1]), ValueError, "quantifier type"),
            ("qtype int", lambda s: s.new_scope(1, [1]), ValueError, "quantifier type"),
            ("qtype A", lambda s: s.new_scope("A", [1]), ValueError, "quantifier type"),
            ("0 in scope", lambda s: s.new_scope("e", [1, 0]), ValueError, "0 in a scope"),
            ("negative in scope", lambda s: s.new_scope("a", [-2]), ValueError, "negative"),
            ("twice in one scope", lambda s: s.new_scope("e", [4, 5, 4]), ValueError, "twice"),
            ("quantified twice", quantified, ValueError, "already quantified"),
            ("free then quantified", free_then_quantified, ValueError, "occurs free"),
            ("0 in clause", lambda s: s.add_clause([1, 0, 2]), ValueError, "0 inside a clause"),
            ("literal too large", lambda s: s.add_clause([2 ** 31]), ValueError, "out of range"),
            ("literal too small", lambda s: s.add_clause([-2 ** 31]), ValueError, "out of range"),
            ("variable beyond memory", lambda s: s.add_clause([2 ** 31 - 1]), ValueError,
             "too large"),
            ("scope beyond memory", lambda s: s.new_scope("e", [2 ** 31 - 1]), ValueError,
             "too large"),
            ("bool literal", lambda s: s.add_clause([True]), TypeError, "int"),
            ("float literal", lambda s: s.add_clause([1.0]), TypeError, "int"),
            ("str variable", lambda s: s.new_scope("e", ["1"]), TypeError, "int"),
            ("not iterable", lambda s: s.add_clause(5), TypeError, ""),
            ("value before solve", lambda s: s.value(1), RuntimeError, "solve"),
            ("value of 0", lambda s: s.value(0), ValueError, "positive"),
            ("value negative", lambda s: s.value(-1), ValueError, "positive"),
            ("witness before solve", lambda s: s.witness(), RuntimeError, "solve"),
            ("depends on 0", lambda s: s.depends(0, 1), ValueError, "positive"),
            ("depends on unknown", lambda s: s.depends(1, 99), ValueError, "not in the formula"),
            ("negative time limit", lambda s: s.solve(time_limit=-1), ValueError, "time_limit"),
            ("nan time limit", lambda s: s.solve(time_limit=float("nan")), ValueError,
             "time_limit"),
            ("str time limit", lambda s: s.solve(time_limit="1"), TypeError, "time_limit"),
            ("bool time limit", lambda s: s.solve(time_limit=True), TypeError, "time_limit"),
            ("huge negative time limit", lambda s: s.solve(time_limit=-10 ** 400), ValueError,
             "time_limit"),
            ("-inf time limit", lambda s: s.solve(time_limit=float("-inf")), ValueError,
             "time_limit"),
        ]
        for name, call, error, message in cases:
            with self.subTest(name):
                s = vexl.Solver()
                s.new_scope("e", [7])
                s.add_clause([1, 2])
                with self.assertRaisesRegex(error, message):
                    call(s)
                # The solver stays usable and the formula unchanged after the error.
                s.add_clause([-1])
                self.assertIs(s.solve(), True)

    def test_option_misuse(self):
        cases = [
            ("--bogus", "unknown option"),
            ("--qdo", "unknown option"),
            ("--max-dec=x", "Expecting number"),
            ("--dep-man=both", "expecting 'simple' or 'qdag'"),
            ("--trace=txt", "tracing format"),
            ("--tracex", "tracing format"),
            ("--max-space=0", "at least 1 megabyte"),
            ("--max-space=4294967296", "at least 1 megabyte"),
            ("--max-space=.", "at least 1 megabyte"),
            (["--dep-man=qdag", "--qdag-print-deps-by-search"], "before configuring QDAG"),
            (["--long-dist-res", "--dep-man=qdag"], "needs '--dep-man=simple'"),
            (["--long-dist-res", "--qpup-learning"], "QPUP"),
            (["--long-dist-res", "--qpup-sdcl"], "QPUP"),
            (["--qpup-stats-only", "--qpup-cdcl"], "stats-only"),
            (["--qpup-stats-only", "--trace"], "tracing"),
            (["--qpup-learning", "--qpup-skip-res", "--trace=bqrp"], "tracing"),
            (["--qpup-stats-only", "--qpup-skip-res"], "stats-only"),
            (["--no-cdcl", 5], "strings"),
        ]
        for options, message in cases:
            with self.subTest(options=options):
                with self.assertRaisesRegex((ValueError, TypeError), message):
                    vexl.Solver(options)
        # Accepted neighbours of the refused combinations.
        for options in (["--dep-man=qdag", "--dep-man=simple", "--long-dist-res"],
                        ["--qpup-skip-res", "--trace"], ["--qpup-cdcl", "--qpup-sdcl"],
                        ["--max-space=1.5"], ["--qpup-stats-only"]):
            with self.subTest(options=options):
                s = build(vexl.Solver(options), SMALL_TRUE)
                if any(o.startswith("--trace") for o in options):
                    continue  # a trace would go to this test's output
                self.assertIs(s.solve(), True)

    def test_closed_solver(self):
        s = build(vexl.Solver(), SMALL_TRUE)
        with s:
            self.assertIs(s.solve(), True)
        self.assertTrue(s.closed)
        for call in (s.solve, lambda: s.add_clause([1]), lambda: s.value(1), s.reset,
                     lambda: s.new_scope("e", [9]), s.formula_text):
            with self.assertRaisesRegex(RuntimeError, "closed"):
                call()
        s.close()  # closing twice is fine


class LimitTest(unittest.TestCase):
    def test_time_limit_then_usable(self):
        s = equality(vexl.Solver(), 40)
        start = time.monotonic()
        self.assertIsNone(s.solve(time_limit=0.3))
        self.assertLess(time.monotonic() - start, 5)
        self.assertIsNone(s.result)
        # The same handle answers a changed formula, and a decision limit gives None too.
        s.add_clause([1])
        s.add_clause([-1])
        self.assertIs(s.solve(time_limit=5), False)
        t = equality(vexl.Solver("--max-dec=100"), 40)
        self.assertIsNone(t.solve())
        self.assertIs(build(vexl.Solver(), SMALL_TRUE).solve(time_limit=0), True)
        # Limits beyond a deadline's reach mean no limit (an int too large for a float too).
        for limit in (10 ** 400, float("inf"), 1e9, 2 ** 63):
            with self.subTest(limit=limit):
                self.assertIs(build(vexl.Solver(), SMALL_TRUE).solve(time_limit=limit), True)

    def test_ctrl_c_raises_keyboard_interrupt(self):
        s = equality(vexl.Solver(), 40)
        self.assertIsNone(s.solve(time_limit=0.05))
        timer = threading.Timer(0.3, lambda: os.kill(os.getpid(), signal.SIGINT))
        start = time.monotonic()
        timer.start()
        try:
            with self.assertRaises(KeyboardInterrupt):
                s.solve()
        finally:
            timer.cancel()
        self.assertLess(time.monotonic() - start, 5)
        self.assertIsNone(s.result)
        self.assertIsNone(s.solve(time_limit=0.2))
        s.add_clause([])
        self.assertIs(s.solve(), False)

    def test_other_threads_run_during_solve(self):
        s = equality(vexl.Solver(), 40)
        ticks = []
        stop = threading.Event()

        def tick():
            while not stop.is_set():
                ticks.append(1)
                time.sleep(0.01)

        worker = threading.Thread(target=tick)
        worker.start()
        try:
            self.assertIsNone(s.solve(time_limit=0.5))
        finally:
            stop.set()
            worker.join()
        self.assertGreater(len(ticks), 10)


# Call sequences that once ended the interpreter (a library abort on a closed handle, a
# pybind11 assertion, a segmentation fault, std::terminate at exit). Each runs in an
# interpreter of its own, so that a crash fails its case instead of ending the test run; it
# must exit with 0 and print exactly what is given.
HARD = """
def hard(s, n=40):
    s.new_scope("e", range(1, n + 1))
    s.new_scope("a", range(n + 1, 2 * n + 1))
    s.new_scope("e", range(2 * n + 1, 3 * n + 1))
    for i in range(1, n + 1):
        s.add_clause([i, n + i, -2 * n - i])
        s.add_clause([-i, -n - i, -2 * n - i])
    s.add_clause(range(2 * n + 1, 3 * n + 1))
    return s
"""

CLOSE_WHILE_ITERATING = """
s = vexl.Solver()
s.new_scope("e", [1, 2])
s.add_clause([1, 2])
def lits():
    yield 1
    s.close()
    yield 2
try:
    s.%s(lits())
except RuntimeError as e:
    print(e)
"""

CLOSE_FROM_THREAD = """
s = vexl.Solver()
s.new_scope("e", [1, 2])
s.add_clause([1, 2])
halfway, closed = threading.Event(), threading.Event()
def lits():
    yield 1
    halfway.set()
    closed.wait(10)
    yield 2
def closer():
    halfway.wait(10)
    s.close()
    closed.set()
t = threading.Thread(target=closer)
t.start()
try:
    s.assume(lits())
except RuntimeError as e:
    print(e)
t.join()
"""

# A daemon thread still searching (or coming back from the search) while the interpreter
# shuts down.
DAEMON_AT_EXIT = HARD + """
s = hard(vexl.Solver())
threading.Thread(target=lambda: s.solve(time_limit=%s), daemon=True).start()
time.sleep(0.3)
print("exit")
"""

# Every method and attribute of an object that Solver.__init__ never initialised.
UNINITIALISED = """
ARGS = {"new_scope": ("e", [1]), "add_clause": ([1],), "value": (1,), "assume": ([1],),
        "failed": (1,), "depends": (1, 2), "solve": (1,), "_add_qcir": (b"", "x"),
        "new_var": (1,), "configure": ("-v",), "var_qtype": (1,), "var_block": (1,),
        "write_certificate": ("c.aag",)}
for cls in (vexl.Solver, vexl._vexl.Solver):
    for name in sorted(n for n in dir(cls) if not n.startswith("__")):
        s = cls.__new__(cls)
        try:
            attr = getattr(s, name)
            if callable(attr):
                attr(*ARGS.get(name, ()))
            print(name, "no error")
        except RuntimeError as e:
            if "not initialised" not in str(e):
                print(name, e)
try:
    with vexl.Solver.__new__(vexl.Solver):
        pass
    print("with: no error")
except RuntimeError:
    pass
try:
    copy.copy(vexl.Solver()).solve()
    print("copy: no error")
except (TypeError, RuntimeError):
    pass
try:
    vexl.Solver.solve(5)
except TypeError as e:
    print(e)
print("done")
"""

CRASH_CASES = [
    ("close() while assume() iterates a generator", CLOSE_WHILE_ITERATING % "assume",
     "the solver is closed\n"),
    ("close() while add_clause() iterates a generator", CLOSE_WHILE_ITERATING % "add_clause",
     "the solver is closed\n"),
    ("close() from another thread while assume() iterates", CLOSE_FROM_THREAD,
     "the solver is closed\n"),
    ("daemon thread in solve() at exit", DAEMON_AT_EXIT % "None", "exit\n"),
    ("daemon thread in solve() with a time limit at exit", DAEMON_AT_EXIT % "100", "exit\n"),
    ("daemon thread whose time limit ends at exit", DAEMON_AT_EXIT % "0.3", "exit\n"),
    ("uninitialised object", UNINITIALISED,
     "a vexl.Solver method called on a int\ndone\n"),
]


# Random call sequences, misuse mixed in (wrong types, zeros, ids out of range, calls at the
# wrong time), under several option sets: whatever they do, each call answers or raises
# ValueError, TypeError or RuntimeError.
RANDOM_CALLS = """
import random, sys
OPTIONS = [[], ["--dep-man=qdag"], ["--preprocess"], ["--preprocess", "--dep-man=qdag"],
           ["--no-cdcl"], ["--qpup-learning"], ["--max-dec=50"], ["--long-dist-res"],
           ["--cert"], ["--cert", "--preprocess"]]
BAD = [0, True, 1.5, "x", 2 ** 31, -2 ** 31, None]

def lit(rng, n):
    return rng.choice(BAD) if rng.random() < 0.03 else rng.choice((1, -1)) * rng.randint(1, n)

def lits(rng, n, most, s):
    values = [lit(rng, n) for _ in range(rng.randint(0, most))]
    if rng.random() < 0.03:  # a generator that closes the solver halfway
        def closing():
            yield from values[:1]
            s.close()
            yield from values[1:]
        return closing()
    return values

def sequence(seed):
    rng = random.Random(seed)
    n = rng.randint(1, 8)
    s = vexl.Solver(rng.choice(OPTIONS))
    calls = [
        (12, lambda: s.new_scope(rng.choice("ae" if rng.random() < 0.97 else "ax"),
                                 rng.sample(range(1, n + 3), rng.randint(0, 3)))),
        (33, lambda: s.add_clause(lits(rng, n, 3, s))),
        (10, s.push), (7, s.pop), (10, lambda: s.assume(lits(rng, n, 3, s))),
        (13, lambda: s.solve(time_limit=rng.choice([None, None, 0, 0.001, True, 10 ** 400]))),
        (3, s.witness), (3, lambda: s.failed(lit(rng, n))), (2, s.reset), (2, s.certificate),
        (2, lambda: s.depends(lit(rng, n), lit(rng, n))),
        (2, lambda: (s.formula_text(), s.outermost_block())), (1, lambda: s.value(lit(rng, n))),
        (1, s.close), (1, lambda: (s.scopes, s.options, s.frames, s.result, s.num_vars))]
    weights = [w for w, _ in calls]
    for _ in range(rng.randint(1, 40)):
        try:
            rng.choices(calls, weights)[0][1]()
        except (ValueError, TypeError, RuntimeError):
            pass

first, count = int(sys.argv[1]), int(sys.argv[2])
for seed in range(first, first + count):
    sequence(seed)
print("done")
"""

class CrashTest(unittest.TestCase):
    def test_no_call_sequence_ends_the_interpreter(self):
        prelude = "import copy, threading, time, vexl\n"
        for name, script, expected in CRASH_CASES:
            with self.subTest(name):
                proc = subprocess.run([sys.executable, "-c", prelude + script],
                                      capture_output=True, text=True, timeout=120)
                self.assertEqual((proc.returncode, proc.stdout), (0, expected), proc.stderr[-2000:])
                self.assertNotIn("terminate", proc.stderr)

    def test_random_call_sequences(self):
        count = int(os.environ.get("QBF_LONG", "300"))
        script = "import vexl\n" + RANDOM_CALLS
        proc = subprocess.run([sys.executable, "-c", script, "1", str(count)],
                              capture_output=True, text=True, timeout=600)
        self.assertEqual((proc.returncode, proc.stdout), (0, "done\n"), proc.stderr[-2000:])


if __name__ == "__main__":
    unittest.main()
