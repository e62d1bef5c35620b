"""The Python module against the morvane program on generated formulas: the same answers in
two configurations, outermost-block witnesses that the evaluator confirms, and a second
solve of the same solver after clauses were added; the dependency queries against the prefix;
searches stopped by the time limit and resumed on the same handle.

Environment: PYTHONPATH holds the module; MORVANE, QBF_GEN and QBF_EVAL name the programs.
Fixed seeds and a time budget (VEXL_DIFF_SEED, VEXL_DIFF_COUNT, VEXL_DIFF_BUDGET seconds);
QBF_LONG=N runs N formulas without a budget."""
import os
import random
import subprocess
import tempfile
import time
import unittest

import vexl

CONFIGS = ([], ["--dep-man=qdag"])
ANSWER = {10: True, 20: False}


def morvane(path, options=()):
    proc = subprocess.run([os.environ["MORVANE"], *options, path], capture_output=True,
                          timeout=120)
    if proc.returncode not in ANSWER:
        raise AssertionError("morvane exit %d on %s: %s" % (proc.returncode, path,
                                                            proc.stderr[-300:]))
    return ANSWER[proc.returncode]


def qdo_values(path, options=()):
    """The values of morvane's QDIMACS answer lines (--qdo): {var: bool}."""
    proc = subprocess.run([os.environ["MORVANE"], *options, "--qdo", path], capture_output=True,
                          text=True, timeout=120)
    values = {}
    for line in proc.stdout.splitlines():
        if line.startswith("V "):
            lit = int(line.split()[1])
            values[abs(lit)] = lit > 0
    return values


def evaluate(path, fixed=()):
    argv = [os.environ["QBF_EVAL"]]
    if fixed:
        argv += ["--fix", " ".join(map(str, fixed))]
    proc = subprocess.run(argv + [path], capture_output=True, timeout=120)
    return ANSWER[proc.returncode]


def with_clauses(text, clauses):
    """The QDIMACS text with the clauses appended and the header's clause count raised."""
    lines = text.decode().splitlines()
    for i, line in enumerate(lines):
        if line.startswith("p cnf"):
            _, _, nv, nc = line.split()
            lines[i] = "p cnf %s %d" % (nv, int(nc) + len(clauses))
            break
    lines += [" ".join(map(str, c)) + " 0" for c in clauses]
    return ("\n".join(lines) + "\n").encode()


class DifferentialTest(unittest.TestCase):
    def test_module_agrees_with_morvane(self):
        seed = int(os.environ.get("VEXL_DIFF_SEED", "1"))
        count = int(os.environ.get("VEXL_DIFF_COUNT", "400"))
        budget = float(os.environ.get("VEXL_DIFF_BUDGET", "60"))
        if os.environ.get("QBF_LONG"):
            count, budget = int(os.environ["QBF_LONG"]), float("inf")
        start = time.monotonic()
        done = witnesses = 0
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "f.qdimacs")
            more = os.path.join(tmp, "g.qdimacs")
            for s in range(seed, seed + count):
                if time.monotonic() - start > budget:
                    break
                model = ("mixed", "fuzz", "random")[s % 3]
                text = subprocess.run([os.environ["QBF_GEN"], "--seed", str(s), "--model", model],
                                      capture_output=True, check=True).stdout
                with open(path, "wb") as f:
                    f.write(text)
                expected = morvane(path)
                # Two clauses more, for the second solve of the same solver.
                rng = random.Random(s)
                solver = vexl.read_qdimacs(path)
                n = max(solver.num_vars, 1)
                extra = [[rng.choice((1, -1)) * rng.randint(1, n) for _ in range(rng.randint(1, 3))]
                         for _ in range(2)]
                with open(more, "wb") as f:
                    f.write(with_clauses(text, extra))
                expected_more = morvane(more)
                for options in CONFIGS:
                    with self.subTest(seed=s, options=options):
                        with vexl.read_qdimacs(path, options=options) as solver:
                            answer = solver.solve()
                            self.assertIs(answer, expected)
                            block = solver.witness()
                            if block:
                                fixed = [v if value else -v for v, value in block.items()
                                         if value is not None]
                                self.assertIs(evaluate(path, fixed), answer)
                                witnesses += 1
                                # One definition of the witness: morvane --qdo prints the same
                                # values and leaves out the open ones. Its block may hold more:
                                # the clean-up merges blocks that a universal block of no
                                # clause separates, the module keeps the declared ones.
                                given = {v: value for v, value in block.items()
                                         if value is not None}
                                printed = qdo_values(path, options)
                                self.assertEqual({v: printed[v] for v in block if v in printed},
                                                 given)
                            for clause in extra:
                                solver.add_clause(clause)
                            self.assertIs(solver.solve(), expected_more)
                done += 1
        print("%d formulas, %d witnesses checked" % (done, witnesses))
        self.assertGreater(done, 20)


    def test_dependencies_refine_the_prefix(self):
        """For every pair of variables of generated formulas: with --dep-man=simple, y depends
        on x exactly when x is in an outer block of the other type (in the normalised prefix);
        the dependency scheme (--dep-man=qdag) keeps a subset of those pairs."""
        seed = int(os.environ.get("VEXL_DIFF_SEED", "1"))
        pairs = refined = 0
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "f.qdimacs")
            for s in range(seed, seed + int(os.environ.get("QBF_LONG", "60"))):
                text = subprocess.run([os.environ["QBF_GEN"], "--seed", str(s), "--model",
                                       ("fuzz", "random")[s % 2]],
                                      capture_output=True, check=True).stdout
                with open(path, "wb") as f:
                    f.write(text)
                simple = vexl.read_qdimacs(path, options="--dep-man=simple")
                qdag = vexl.read_qdimacs(path, options="--dep-man=qdag")
                block = {}  # variable: (block index, quantifier type)
                lines = [l for l in simple.formula_text().splitlines() if l[:2] in ("a ", "e ")]
                for index, line in enumerate(lines):
                    for v in line.split()[1:-1]:
                        block[int(v)] = (index, line[0])
                n = simple.num_vars
                for x in range(1, n + 1):
                    for y in range(1, n + 1):
                        with self.subTest(seed=s, x=x, y=y):
                            bx, by = block.get(x), block.get(y)
                            prefix = bool(bx and by and bx[0] < by[0] and bx[1] != by[1])
                            self.assertIs(simple.depends(x, y), prefix)
                            scheme = qdag.depends(x, y)
                            self.assertTrue(prefix or not scheme)
                            pairs += prefix
                            refined += prefix and not scheme
                self.assertIs(simple.solve(), qdag.solve())
        print("%d prefix dependencies, %d of them dropped by the dependency scheme"
              % (pairs, refined))
        self.assertGreater(refined, 0)

    def test_stopped_searches_resume(self):
        """Crafted formulas with known answers, large enough that a search stopped by the time
        limit at its first check is still open: stopped again and again, then solved to the
        end on the same handle."""
        seed = int(os.environ.get("VEXL_DIFF_SEED", "1"))
        count = int(os.environ.get("QBF_LONG", "60"))
        stopped = answered = 0
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "f.qdimacs")
            for s in range(seed, seed + count):
                text = subprocess.run([os.environ["QBF_GEN"], "--seed", str(s), "--model",
                                       "crafted", "--max-vars", "40"],
                                      capture_output=True, check=True).stdout
                expected = {b"c expected SAT": True, b"c expected UNSAT": False}[
                    [l for l in text.splitlines() if l.startswith(b"c expected")][0]]
                with open(path, "wb") as f:
                    f.write(text)
                for options in CONFIGS:
                    with self.subTest(seed=s, options=options):
                        with vexl.read_qdimacs(path, options=options) as solver:
                            first = solver.solve(time_limit=0)
                            self.assertIn(first, (None, expected))
                            if first is not None:
                                continue
                            stopped += 1
                            for _ in range(3):
                                self.assertIn(solver.solve(time_limit=0.01), (None, expected))
                            answer = solver.solve(time_limit=3)
                            self.assertIn(answer, (None, expected))
                            answered += answer is not None
        print("%d searches stopped, %d of them answered after resuming" % (stopped, answered))
        self.assertGreater(answered, 0)


if __name__ == "__main__":
    unittest.main()
