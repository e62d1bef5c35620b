"""Frames and assumptions from Python: push(), pop(), assume(lits), failed(lit) with their
argument checks, and random incremental sequences against the morvane program on the formula
each solve stands for (assumptions as unit clauses; formulas with an existential outermost
block). Environment as for test_vexl_differential.py; QBF_LONG=N runs N sequences."""
import itertools
import os
import random
import subprocess
import tempfile
import unittest

import vexl

from test_vexl_differential import ANSWER, with_clauses


def qdimacs(scopes, clauses):
    num = max([0] + [v for _, vs in scopes for v in vs] + [abs(l) for c in clauses for l in c])
    lines = ["p cnf %d %d" % (num, len(clauses))]
    lines += ["%s %s 0" % (q, " ".join(map(str, vs))) for q, vs in scopes if vs]
    lines += [" ".join(map(str, c + [0])) for c in clauses]
    return "\n".join(lines) + "\n"


def evaluate(text, fixed):
    argv = [os.environ["QBF_EVAL"], "-"]
    if fixed:
        argv[1:1] = ["--fix", " ".join(map(str, fixed))]
    proc = subprocess.run(argv, input=text.encode(), capture_output=True, timeout=60)
    return ANSWER[proc.returncode]


def check_solve(test, s, scopes, clauses, assumed):
    """The answer of the last solve, its witness and its failed set against the evaluator on
    the formula with the assumed values substituted."""
    text = qdimacs(scopes, clauses)
    answer = s.result
    test.assertIs(answer, evaluate(text, assumed))
    qtype, outer = s.outermost_block()
    witness = s.witness()
    shows = (qtype == "e") == answer
    if not shows:
        test.assertIsNone(witness)
    else:
        test.assertEqual(sorted(witness), outer)
        # An assumed variable has its assumed value, or None when it occurs in no clause.
        for v in assumed:
            test.assertIn(witness[abs(v)], (v > 0, None))
        # Every value given holds the answer; a None must hold it either way.
        free = [v for v in outer if witness[v] is None][:4]
        given = [v if witness[v] else -v for v in outer if witness[v] is not None]
        for signs in itertools.product((1, -1), repeat=len(free)):
            fixed = given + [sign * v for sign, v in zip(signs, free)]
            test.assertIs(evaluate(text, fixed), answer, "witness %s" % witness)
    if shows or not assumed:
        if assumed:
            with test.assertRaisesRegex(RuntimeError, "refutes"):
                s.failed(assumed[0])
        return
    core = [l for l in assumed if s.failed(l)]
    test.assertIs(evaluate(text, core), answer, "failed set %s of %s" % (core, assumed))


# Call sequences whose answers, witnesses or failed sets were once wrong, or that aborted:
# (name, options, steps). A step is ("e" or "a", vars) for a scope, a list for a clause,
# "push", "pop", ("assume", lits), ("solve", answer) or ("witness", values). After every solve
# the answer, the witness and the failed set are also checked against the evaluator on the
# formula of that call.
REPRODUCERS = [
    ("clause over a variable the clean-up dropped", [],
     [("e", [1]), ("a", [2]), [1], ("solve", True), "push", [-1, 2], ("solve", False)]),
    ("the same after an assumption", [],
     [("e", [1]), ("a", [2]), [1], ("assume", [1]), ("solve", True), "push", [-1, 2],
      ("solve", False)]),
    ("universal outermost, an existential unused at first", [],
     [("a", [1]), ("e", [2, 3]), [1, 3], [-1, 3], ("solve", True), "push", [-3, 2], [-2, 1],
      ("solve", False), ("witness", {1: False})]),
    ("preprocessing, push, a contradicting unit", ["--preprocess"],
     [[1], ("solve", True), "push", [-1], ("solve", False)]),
    ("preprocessing, new clauses", ["--preprocess"],
     [[1, 2], ("solve", True), [-1], [-2], ("solve", False)]),
    ("preprocessing, frames over a false formula", ["--preprocess"],
     [[1], [-1], ("solve", False), "push", "push", ("solve", False), "pop", ("solve", False)]),
    ("preprocessing keeps the universal witness", ["--preprocess"],
     [("a", [1]), ("e", [2]), [-1], [1, 2], ("solve", False), ("witness", {1: True})]),
    ("all-universal clause under an assumption", [],
     [("a", [1]), ("e", [2]), [1], [-1, 2], [-2], ("assume", [1]), ("solve", False),
      ("witness", {1: True})]),
    ("a needed witness value", [],
     [("a", [1]), ("e", [2, 3]), [1, 2], [2], [-3], [-1, 2], [-3], [1, -2, 3],
      ("solve", False), ("witness", {1: False})]),
    # Assumptions on declared outermost variables of no clause: accepted, without effect.
    ("the whole outermost block in no clause", [],
     [("e", [1]), ("a", [2]), ("e", [3]), [2, 3], [-2, 3], ("assume", [1]), ("solve", True),
      ("assume", [-1]), ("solve", True), "push", [1, -3], ("assume", [-1]), ("solve", False)]),
    ("the same after first solves", ["--dep-man=qdag"],
     [("e", [1]), ("a", [2]), ("e", [3]), [2, 3], ("solve", True), ("solve", True),
      ("assume", [1]), ("solve", True), "push", [1, -2], ("assume", [-1]), ("solve", False)]),
    ("a universal outermost variable of no clause", ["--preprocess"],
     [("a", [1, 4]), ("e", [2]), [2], [-4, 2], ("assume", [-1]), ("solve", True),
      ("assume", [1, 4]), ("solve", True), "push", [-2, 1], ("assume", [-1]), ("solve", False)]),
]


class IncrementalTest(unittest.TestCase):
    def test_frames_and_assumptions(self):
        s = vexl.Solver()
        s.new_scope("e", [1, 2, 3])
        s.add_clause([1, 2])
        s.add_clause([-1, 3])
        self.assertIs(s.solve(), True)
        self.assertEqual(s.push(), 1)
        s.add_clause([-2])
        s.add_clause([-3])
        self.assertEqual(s.frames, 1)
        self.assertIs(s.solve(), False)
        self.assertEqual(s.pop(), 0)
        self.assertEqual(s.num_clauses, 2)
        self.assertIs(s.solve(), True)
        s.assume([-2, -3])
        self.assertIs(s.solve(), False)
        self.assertTrue(s.failed(-2) or s.failed(-3))
        s.assume([-2])
        self.assertIs(s.solve(), True)  # assumptions hold for one solve only
        with self.assertRaisesRegex(RuntimeError, "refutes the assumptions"):
            s.failed(-2)  # a true answer with an existential outermost block refutes nothing
        self.assertIs(s.solve(), True)

    def test_misuse(self):
        def solver_with(options):
            s = vexl.Solver(options)
            s.new_scope("e", [1])
            s.new_scope("a", [2])
            s.add_clause([1, 2])
            return s

        def solver():
            s = vexl.Solver()
            s.new_scope("e", [1])
            s.new_scope("a", [2])
            s.add_clause([1, 2])
            return s

        def scope_in_frame(s):
            s.push()
            s.new_scope("e", [5])

        def scope_after_incremental_solve(s):
            s.push()
            s.solve()
            s.pop()
            s.new_scope("e", [5])

        def failed_of_other(s):
            s.assume([-1])
            s.solve()  # false: with 1 false, the universal 2 falsifies (1 2)
            s.failed(1)

        def free_before_universal(s):
            t = vexl.Solver()
            t.new_scope("a", [1])
            t.add_clause([1])
            t.assume([1])  # accepted: 1 is outermost so far
            t.add_clause([4, -1])  # the free 4 puts an existential block before it
            t.solve()

        def failed_after_true(s):
            s.assume([1])
            s.solve()
            s.failed(1)

        cases = [
            ("pop without push", lambda s: s.pop(), RuntimeError, "without an open frame"),
            ("0 assumed", lambda s: s.assume([0]), ValueError, "0 among"),
            ("unknown variable", lambda s: s.assume([9]), ValueError, "does not contain"),
            ("universal assumed", lambda s: s.assume([2]), ValueError, "outermost block"),
            ("free variable before a universal outermost block", free_before_universal,
             ValueError, "not in the outermost block"),
            ("failed before solve", lambda s: s.failed(1), RuntimeError, "answer"),
            ("failed of another literal", failed_of_other, ValueError, "not assumed"),
            ("failed after an answer that refutes nothing", failed_after_true, RuntimeError,
             "refutes the assumptions"),
            ("scope in a frame", scope_in_frame, RuntimeError, "frame is open"),
            ("scope after an incremental solve", scope_after_incremental_solve, RuntimeError,
             "no new scopes"),
        ]
        for name, call, error, message in cases:
            with self.subTest(name):
                s = solver()
                with self.assertRaisesRegex(error, message):
                    call(s)
                self.assertIs(s.solve(), True)  # still usable, nothing assumed
        t = vexl.Solver("--trace")
        for call in (t.push, lambda: t.assume([1])):
            with self.assertRaisesRegex(RuntimeError, "proof trace"):
                call()
        # The abstraction engine refuses frames and assumptions (the library would end the
        # process at the solve); a later engine option wins.
        for options, refused in ((["--engine=abstraction"], True),
                                 (["--engine=abstraction", "--engine=qcdcl"], False)):
            with self.subTest(options=options):
                a = solver_with(options)
                self.assertIs(a.solve(), True)
                for call in (a.push, lambda: a.assume([1])):
                    if refused:
                        with self.assertRaisesRegex(RuntimeError, "engine=abstraction"):
                            call()
                    else:
                        call()
                self.assertIs(a.solve(), True)

    def test_reproducers(self):
        for name, options, steps in REPRODUCERS:
            with self.subTest(name), vexl.Solver(options) as s:
                scopes, frames, assumed = [], [[]], []
                for step in steps:
                    if step == "push":
                        s.push()
                        frames.append([])
                    elif step == "pop":
                        s.pop()
                        frames.pop()
                    elif isinstance(step, list):
                        s.add_clause(step)
                        frames[-1].append(step)
                    elif step[0] in ("e", "a"):
                        s.new_scope(*step)
                        scopes.append(step)
                    elif step[0] == "assume":
                        s.assume(step[1])
                        assumed = step[1]
                    elif step[0] == "witness":
                        self.assertEqual(s.witness(), step[1])
                    else:
                        self.assertIs(s.solve(), step[1])
                        check_solve(self, s, scopes, [c for f in frames for c in f], assumed)
                        assumed = []

    def test_random_sequences_against_morvane(self):
        count = int(os.environ.get("QBF_LONG", "25"))
        solves = checked_failed = checked_witnesses = 0
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "f.qdimacs")
            for seed in range(1, 1 + 4 * count):
                text = subprocess.run([os.environ["QBF_GEN"], "--seed", str(seed), "--model",
                                       "random", "--max-vars", "16"],
                                      capture_output=True, check=True).stdout
                for options in ([], ["--dep-man=qdag"], ["--preprocess"]):
                    s = vexl.Solver(options)
                    vexl.parse_qdimacs(text.decode(), s)
                    # An empty frame first; outermost_block() is the declared block, variables
                    # of no clause included, which assumptions may name.
                    s.push()
                    s.pop()
                    qtype, outer = s.outermost_block()
                    if qtype != "e" or not outer:
                        break
                    rng = random.Random(seed)
                    n = s.num_vars
                    frames = [[]]  # clauses of the base formula's frame 0 are in the text
                    for _ in range(rng.randint(20, 40)):
                        op = rng.random()
                        if op < 0.15:
                            s.push()
                            frames.append([])
                        elif op < 0.25 and len(frames) > 1:
                            s.pop()
                            frames.pop()
                        elif op < 0.6:
                            clause = [rng.choice((1, -1)) * rng.randint(1, n)
                                      for _ in range(rng.randint(1, 3))]
                            s.add_clause(clause)
                            frames[-1].append(clause)
                        else:
                            assumed = [rng.choice((1, -1)) * v
                                       for v in rng.sample(outer, rng.randint(0, min(3, len(outer))))]
                            if assumed:
                                s.assume(assumed)
                            answer = s.solve()
                            clauses = [c for f in frames for c in f]
                            with open(path, "wb") as f:
                                f.write(with_clauses(text, clauses + [[l] for l in assumed]))
                            expected = self.morvane(path)
                            with self.subTest(seed=seed, options=options, step=solves):
                                self.assertIs(answer, expected)
                            solves += 1
                            if answer is True:
                                # The witness with the variables it leaves open all true, and
                                # all false, keeps the formula true.
                                witness = s.witness()
                                self.assertEqual(sorted(witness), outer)
                                for open_value in (True, False):
                                    units = [[v if (open_value if b is None else b) else -v]
                                             for v, b in witness.items()]
                                    with open(path, "wb") as f:
                                        f.write(with_clauses(text, clauses + units))
                                    with self.subTest(seed=seed, options=options, step=solves,
                                                      witness=witness):
                                        self.assertIs(self.morvane(path), True)
                                checked_witnesses += 1
                            if answer is False and assumed:
                                core = [l for l in assumed if s.failed(l)]
                                with open(path, "wb") as f:
                                    f.write(with_clauses(text, clauses + [[l] for l in core]))
                                self.assertIs(self.morvane(path), False)
                                checked_failed += 1
                    s.close()
        print("%d solves, %d witnesses and %d failed-assumption sets checked"
              % (solves, checked_witnesses, checked_failed))
        self.assertGreater(solves, 50)

    @staticmethod
    def morvane(path):
        proc = subprocess.run([os.environ["MORVANE"], path], capture_output=True, timeout=120)
        return ANSWER[proc.returncode]


if __name__ == "__main__":
    unittest.main()
