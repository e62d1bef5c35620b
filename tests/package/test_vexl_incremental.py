"""Frames and assumptions from Python: push(), pop(), assume(lits), failed(lit) with their
argument checks, and random incremental sequences against the morvane program on the formula
each solve stands for (assumptions as unit clauses; formulas with an existential outermost
block). Environment as for test_vexl_differential.py; QBF_LONG=N runs N sequences."""
import os
import random
import subprocess
import tempfile
import unittest

import vexl

from test_vexl_differential import ANSWER, with_clauses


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
        self.assertIs(s.failed(-2), False)
        self.assertIs(s.solve(), True)

    def test_misuse(self):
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
            s.assume([1])
            s.solve()
            s.failed(-1)

        cases = [
            ("pop without push", lambda s: s.pop(), RuntimeError, "without an open frame"),
            ("0 assumed", lambda s: s.assume([0]), ValueError, "0 among"),
            ("unknown variable", lambda s: s.assume([9]), ValueError, "does not contain"),
            ("universal assumed", lambda s: (s.assume([2]), s.solve()), ValueError,
             "outermost block"),
            ("failed before solve", lambda s: s.failed(1), RuntimeError, "answer"),
            ("failed of another literal", failed_of_other, ValueError, "not assumed"),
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

    def test_random_sequences_against_morvane(self):
        count = int(os.environ.get("QBF_LONG", "25"))
        solves = checked_failed = 0
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "f.qdimacs")
            for seed in range(1, 1 + 4 * count):
                text = subprocess.run([os.environ["QBF_GEN"], "--seed", str(seed), "--model",
                                       "random", "--max-vars", "16"],
                                      capture_output=True, check=True).stdout
                for options in ([], ["--dep-man=qdag"]):
                    s = vexl.Solver(options)
                    vexl.parse_qdimacs(text.decode(), s)
                    # Once frames are used, declared variables stay in their blocks even when
                    # they occur in no clause, so blocks may not merge as they did before.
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
                            if answer is False and assumed:
                                core = [l for l in assumed if s.failed(l)]
                                with open(path, "wb") as f:
                                    f.write(with_clauses(text, clauses + [[l] for l in core]))
                                self.assertIs(self.morvane(path), False)
                                checked_failed += 1
                    s.close()
        print("%d solves, %d failed-assumption sets checked" % (solves, checked_failed))
        self.assertGreater(solves, 50)

    @staticmethod
    def morvane(path):
        proc = subprocess.run([os.environ["MORVANE"], path], capture_output=True, timeout=120)
        return ANSWER[proc.returncode]


if __name__ == "__main__":
    unittest.main()
