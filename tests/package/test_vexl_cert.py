"""Certificates from the Python module: Solver.certificate() and write_certificate() on small
formulas of both answers, with and without preprocessing and with the abstraction engine,
each certificate judged by qbfcert --check (ASCII and binary files) and by brute force
(tests/tools/cert_eval.py); and every case where no certificate can be given raises.

Environment: PYTHONPATH holds the module; QBFCERT names qbfcert."""
import os
import random
import subprocess
import sys
import tempfile
import unittest

import vexl

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from cert_eval import check_certificate  # noqa: E402

# e1 a2 e3: true (x1 = false, x3 = x2); with the clause (1) false.
SMALL = ([("e", [1]), ("a", [2]), ("e", [3])], [[1, 2, -3], [-2, 3], [-1, -3]])
# a1 a2 e3 e4 e5: x3 = x1 xor x2 through gate clauses, and x4, x5 copies: true.
XOR = ([("a", [1, 2]), ("e", [3, 4, 5])],
       [[-1, -2, -3], [1, 2, -3], [1, -2, 3], [-1, 2, 3], [-4, 3], [4, -3], [5, -4], [-5, 4]])
# a1 e2 a3 e4: x2 = not x1, x4 = not x3, x2 != x4: false (x3 = x1).
FALSE = ([("a", [1]), ("e", [2]), ("a", [3]), ("e", [4])],
         [[1, 2], [-1, -2], [3, 4], [-3, -4], [2, 4], [-2, -4]])


def qdimacs(formula):
    scopes, clauses = formula
    n = max(abs(l) for c in clauses for l in c)
    lines = ["p cnf %d %d" % (n, len(clauses))]
    lines += ["%s %s 0" % (q, " ".join(map(str, vs))) for q, vs in scopes]
    lines += [" ".join(map(str, c)) + " 0" for c in clauses]
    return "\n".join(lines) + "\n"


def solver(formula, options):
    s = vexl.Solver(options)
    for q, vs in formula[0]:
        s.new_scope(q, vs)
    for c in formula[1]:
        s.add_clause(c)
    return s


class CertificateTest(unittest.TestCase):
    def check_both_ways(self, formula, answer, text, tmp):
        path = os.path.join(tmp, "f.qdimacs")
        with open(path, "w") as f:
            f.write(qdimacs(formula))
        self.assertIsNone(check_certificate(formula[0], formula[1], text, answer,
                                            random.Random(1)))
        return path

    def test_true_and_false_in_every_configuration(self):
        configs = [[], ["--dep-man=qdag"], ["--long-dist-res"], ["--preprocess"],
                   ["--engine=abstraction"], ["--engine=abstraction", "--preprocess"]]
        with tempfile.TemporaryDirectory() as tmp:
            for formula, answer in ((SMALL, True), (XOR, True), (FALSE, False)):
                for options in configs:
                    with self.subTest(formula=formula[1][:2], options=options):
                        s = solver(formula, ["--cert"] + options)
                        self.assertEqual(s.solve(), answer)
                        text = s.certificate()
                        path = self.check_both_ways(formula, answer, text, tmp)
                        for name in ("c.aag", "c.aig"):
                            cert = os.path.join(tmp, name)
                            s.write_certificate(cert)
                            p = subprocess.run([os.environ["QBFCERT"], "--check", path, cert],
                                               capture_output=True)
                            self.assertEqual(p.returncode, 10 if answer else 20,
                                             p.stdout + p.stderr)
                            self.assertTrue(p.stdout.startswith(b"VALID"))
                        with open(os.path.join(tmp, "c.aag")) as f:
                            self.assertEqual(f.read(), text)
                        s.close()

    def test_solving_again_certifies_the_new_formula(self):
        # A clause after the answer: the next solve (a fresh handle from the whole formula)
        # certifies the new answer; with '--cert=aig' too, whose text is ASCII here.
        s = solver(SMALL, ["--cert=aig"])
        self.assertTrue(s.solve())
        self.assertTrue(s.certificate().startswith("aag "))
        s.add_clause([1])
        self.assertFalse(s.solve())
        formula = (SMALL[0], SMALL[1] + [[1]])
        self.assertIsNone(check_certificate(formula[0], formula[1], s.certificate(), False,
                                            random.Random(1)))

    def test_refusals(self):
        s = solver(SMALL, [])
        with self.assertRaisesRegex(RuntimeError, "call solve"):
            s.certificate()
        s.solve()
        with self.assertRaisesRegex(RuntimeError, "--cert"):
            s.certificate()
        with self.assertRaisesRegex(ValueError, "before the handle's first solve"):
            s.configure("--cert")
        s = solver(SMALL, ["--cert"])
        s.solve()
        s.add_clause([1, 3])
        with self.assertRaisesRegex(RuntimeError, "call solve"):
            s.certificate()
        s.reset()
        with self.assertRaisesRegex(RuntimeError, "call solve"):
            s.certificate()
        # Under assumptions: refused with the library's reason; without them again certified.
        s = solver(SMALL, ["--cert"])
        s.assume([1])
        self.assertFalse(s.solve())
        with self.assertRaisesRegex(RuntimeError, "assumptions"):
            s.certificate()
        with tempfile.TemporaryDirectory() as tmp:
            with self.assertRaises(RuntimeError):
                s.write_certificate(os.path.join(tmp, "c.aag"))
            self.assertEqual(os.listdir(tmp), [])
            self.assertTrue(s.solve())
            s.write_certificate(os.path.join(tmp, "c.aag"))
            with self.assertRaises(OSError):
                s.write_certificate(os.path.join(tmp, "missing", "c.aag"))
        # A time limit of 0 on a hard formula: no answer, nothing to certify.
        s = vexl.Solver(["--cert", "--no-cdcl", "--no-sdcl"])
        n = 9
        s.new_scope("e", range(1, (n + 1) * n + 1))
        for p in range(n + 1):
            s.add_clause([p * n + h + 1 for h in range(n)])
        for h in range(n):
            for p in range(n + 1):
                for q in range(p + 1, n + 1):
                    s.add_clause([-(p * n + h + 1), -(q * n + h + 1)])
        self.assertIsNone(s.solve(time_limit=0))
        with self.assertRaisesRegex(RuntimeError, "call solve"):
            s.certificate()


if __name__ == "__main__":
    unittest.main()
