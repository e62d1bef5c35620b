"""vexl.read_qcir: the translation is the one morvane makes (the printed formulas agree byte for
byte on generated circuits), answers and witnesses under the circuit's names, compressed
input, and every fault a ValueError naming the line. Damaged circuits (generated ones with
bytes changed, inserted or removed, and cut at every offset) through both programs: morvane
refuses one with a reader error exactly when read_qcir raises, both name the same input line
in the same words, and what both accept they decide alike.

Environment: PYTHONPATH holds the module; MORVANE names the morvane program."""
import gzip
import io
import os
import random
import re
import subprocess
import sys
import tempfile
import unittest

import vexl

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import qcir_gen  # noqa: E402

MORVANE = os.environ.get("MORVANE")
CIRCUIT = b"""#QCIR-G14 3
forall(x)
exists(y)
output(g)
# a comment
g = xor(x, y)
"""


class ReadQcirTest(unittest.TestCase):
    @unittest.skipUnless(MORVANE, "MORVANE not set")
    def test_translation_is_morvanes(self):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "c.qcir")
            for seed in range(300):
                rng = random.Random(seed)
                c = qcir_gen.generate(rng)
                text = qcir_gen.write_qcir(c, rng)
                with open(path, "w") as f:
                    f.write(text)
                printed = subprocess.run([MORVANE, "--pretty-print", path], capture_output=True,
                                         check=True).stdout.decode()
                with vexl.read_qcir(path) as s:
                    self.assertEqual(s.formula_text(), printed, "seed %d:\n%s" % (seed, text))

    @unittest.skipUnless(MORVANE, "MORVANE not set")
    def test_damaged_circuits_both_readers(self):
        def damaged():
            for seed in range(40):
                rng = random.Random(1000 + seed)
                c = qcir_gen.generate(rng)
                text = qcir_gen.write_qcir(c, rng)
                body = text.index("\n") + 1  # the header line stays
                if seed < 3:
                    for cut in range(body, len(text)):
                        yield text[:cut]
                    continue
                for _ in range(12):
                    at = rng.randrange(body, len(text) + 1)
                    piece = rng.choice(("(", ")", ",", "=", "-", "#", " ", "\n", "x", "1", "_",
                                        "and", "\x00", "\xff", "\x1c", "\x1f", "\t", "\r",
                                        "G", "-g = "))
                    how = rng.randrange(3)
                    if how == 0:
                        yield text[:at] + piece + text[at + 1:]
                    elif how == 1:
                        yield text[:at] + piece + text[at:]
                    else:
                        yield text[:at] + text[at + rng.randint(1, 3):]

        seen = 0
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "d.qcir")
            for text in damaged():
                data = text.encode("latin-1")
                with open(path, "wb") as f:
                    f.write(data)
                p = subprocess.run([MORVANE, path], capture_output=True)
                err = p.stderr.decode("latin-1")
                m = re.search(r"\[VEXL-APP\] parse at line [0-9]+: input line ([0-9]+): (.*)!\n",
                              err)
                try:
                    with vexl.read_qcir(io.BytesIO(data)) as s:
                        answer = s.solve()
                    raised = None
                except ValueError as e:
                    raised = str(e)
                where = "input %r: morvane status %d %s; read_qcir %s" % (
                    text, p.returncode, err[-200:], raised)
                if raised:
                    seen += 1
                    self.assertTrue(m and p.returncode < 0 and not p.stdout, where)
                    self.assertEqual("<file>:%s: %s" % (m.group(1), m.group(2)), raised, where)
                else:
                    self.assertEqual(p.returncode, 10 if answer else 20, where)
        self.assertGreater(seen, 100)

    @unittest.skipUnless(MORVANE, "MORVANE not set")
    def test_typo_in_a_gate_is_refused_by_both(self):
        # A generated circuit with one literal of one gate renamed to a name nothing defines:
        # both programs refuse it at that gate's line, naming the new name.
        checked = 0
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "t.qcir")
            for seed in range(120):
                rng = random.Random(5000 + seed)
                text = qcir_gen.write_qcir(qcir_gen.generate(rng), rng)
                lines = text.split("\n")
                gates = [i for i, line in enumerate(lines)
                         if "=" in line and re.search(r"\(\s*-?\w", line)]
                if not gates:
                    continue
                at = rng.choice(gates)
                head, _, args = lines[at].partition("(")
                names = list(re.finditer(r"\w+", args))
                m = rng.choice(names)
                typo = "Typo_%d" % seed
                lines[at] = head + "(" + args[:m.start()] + typo + args[m.end():]
                data = "\n".join(lines).encode()
                with open(path, "wb") as f:
                    f.write(data)
                words = "undefined name in a gate: '%s'" % typo
                p = subprocess.run([MORVANE, path], capture_output=True)
                self.assertIn("input line %d: %s!" % (at + 1, words), p.stderr.decode(), data)
                with self.assertRaises(ValueError) as raised:
                    vexl.read_qcir(io.BytesIO(data))
                self.assertEqual(str(raised.exception), "<file>:%d: %s" % (at + 1, words))
                checked += 1
        self.assertGreater(checked, 60)

    def test_answers_and_witness_names(self):
        with vexl.read_qcir(io.BytesIO(CIRCUIT)) as s:
            self.assertIs(s.solve(), True)
        false = b"#QCIR-G14\nforall(x)\nexists(y)\noutput(g)\ng = and(x, y)\n"
        with vexl.read_qcir(io.BytesIO(false)) as s:
            self.assertIs(s.solve(), False)
            named = {s.qcir_names[v]: value for v, value in s.witness().items()}
            self.assertEqual(named, {"x": False})
        numeric = b"#QCIR-G14\nexists(4, 2)\noutput(9)\n9 = and(-4, 2)\n"
        with vexl.read_qcir(io.StringIO(numeric.decode()), options=["--dep-man=qdag"]) as s:
            self.assertIs(s.solve(), True)
            # The gate variable 9 shares the one existential block, but is no input.
            self.assertEqual(s.qcir_names, {4: "4", 2: "2"})
            inputs = {v: b for v, b in s.witness().items() if v in s.qcir_names}
            self.assertEqual(inputs, {4: False, 2: True})

    def test_compressed(self):
        zstd = subprocess.run(["zstd", "-c"], input=CIRCUIT, capture_output=True, check=True).stdout
        with tempfile.TemporaryDirectory() as tmp:
            for name, data in (("gz", gzip.compress(CIRCUIT)), ("zst", zstd)):
                with self.subTest(name=name):
                    path = os.path.join(tmp, "c." + name)
                    with open(path, "wb") as f:
                        f.write(data)
                    with vexl.read_qcir(path) as s:
                        self.assertIs(s.solve(), True)

    def test_faults(self):
        cases = [
            ("p cnf 1 1\n1 0\n", ":1: not QCIR"),
            ("#QCIR-G14 x\noutput(x)\n", ":1: malformed header"),
            ("#QCIR-G14\nexists(x)\noutput(h)\ng = and(x)\n", ":3: undefined name in the output: 'h'"),
            ("#QCIR-G14\nexists(x)\noutput(g)\ng = and(x)\ng = or(x)\n", ":5: gate defined twice"),
            ("#QCIR-G14\nexists(x)\noutput(g)\ng = and(x, h)\nh = or(x)\n",
             ":4: gate used before its definition: 'h'"),
            ("#QCIR-G14\nexists(a)\noutput(h)\ng = and(a)\nh = or(G, a)\n",
             ":5: undefined name in a gate: 'G'"),
            ("#QCIR-G14\nexists(a)\noutput(g)\n-g = and(a)\n", ":4: expecting a statement"),
            ("#QCIR-G14\nexists(a)\noutput(g)\ng\x1c= and(a)\n", ":4: expecting '=' or '\\('"),
            ("#QCIR-G14\nexists(a)\noutput(g)\ng = and(a\x1f)\n", ":4: expecting ',' or '\\)'"),
            ("#QCIR-G14\nexists(a)\noutput(g)\ng = and(a) )\nh = and(\n",
             ":4: expecting a statement"),
            ("\ufeff#QCIR-G14\noutput(x)\n", ":1: the input looks like QCIR, but its first line"),
            (" #QCIR-G14\noutput(x)\n", ":1: the input looks like QCIR"),
            ("#qcir-g14\noutput(x)\n", ":1: the input looks like QCIR"),
            ("#QCIR-14\noutput(x)\n", ":1: the input looks like QCIR"),
            ("#QCIR-G14\nexists(x)\noutput(x)\nx = and()\n", ":4: gate named like a quantified"),
            ("#QCIR-G14\nexists(x)\nforall(x)\noutput(x)\n", ":3: variable quantified twice"),
            ("#QCIR-G14\nexists(x)\n", ":3: no output statement"),
            ("#QCIR-G14\nexists(x)\noutput(x)\noutput(x)\n", ":4: second output"),
            ("#QCIR-G14\nexists(x)\noutput(g)\ng = nand(x)\n", ":4: unknown gate kind 'nand'"),
            ("#QCIR-G14\nexists(x)\noutput(g)\ng = xor(x)\n", ":4: xor gate without exactly 2"),
            ("#QCIR-G14\nexists(x)\noutput(g)\ng = ite(x, x)\n", ":4: ite gate without exactly 3"),
            ("#QCIR-G14\nexists(x)\noutput(g)\ng = and(x,", "input ends inside a statement"),
            ("#QCIR-G14\nexists(x)\noutput(g)\ng = and(x)\nforall(y)\n", ":5: quantifier block after"),
            ("#QCIR-G14\nexists(x)\nfree(y)\noutput(x)\n", ":3: free block after"),
            ("#QCIR-G14\nexists(x)\noutput(- x)\n", ":3: expecting a name directly after '-'"),
            ("#QCIR-G14\nexists(x)\noutput(x) # no\n", ":3: expecting a statement"),
            ("#QCIR-G14\nexists(x)\noutput(x y)\n", ":3: expecting '\\)' after the output's literal"),
            ("#QCIR-G14\nexists(x)\noutput(g)\ng = (x)\n", ":4: expecting a gate kind"),
            ("#QCIR-G14\nexists(x)\noutput(g)\ng = and x\n", ":4: expecting '\\(' after the gate"),
            ("#QCIR-G14\nexists(x, )\noutput(x)\n", ":2: expecting a name"),
        ]
        for text, message in cases:
            with self.subTest(text=text):
                with self.assertRaisesRegex(ValueError, message):
                    vexl.read_qcir(io.StringIO(text))


    def test_argument_types(self):
        text = CIRCUIT.decode()
        for solver in (None, 5, "s"):
            with self.subTest(solver=solver):
                with self.assertRaisesRegex(TypeError, "vexl.Solver"):
                    vexl.parse_qcir(text, solver)
        with self.assertRaisesRegex(TypeError, "str or bytes"):
            vexl.parse_qcir(5, vexl.Solver())
        for source in (3, None, [CIRCUIT]):
            with self.subTest(source=source):
                with self.assertRaisesRegex(TypeError, "path or a file object"):
                    vexl.read_qcir(source)
        with self.assertRaisesRegex(TypeError, "vexl.Solver"):
            vexl.read_qcir(io.BytesIO(CIRCUIT), solver={})
        # A file object whose name is a descriptor number.
        with tempfile.TemporaryFile() as f:
            f.write(CIRCUIT[:-2])
            f.seek(0)
            with open(f.fileno(), "rb", closefd=False) as by_fd:
                with self.assertRaisesRegex(ValueError, "^%d:6: " % f.fileno()):
                    vexl.read_qcir(by_fd)
        # Text and bytes read alike; a solver that holds a formula already is refused.
        with vexl.parse_qcir(CIRCUIT, vexl.Solver()) as s:
            self.assertIs(s.solve(), True)
            self.assertEqual(s.scopes, [("a", [1]), ("e", [2, 3])])
        s = vexl.Solver()
        s.add_clause([1])
        with self.assertRaisesRegex(RuntimeError, "holds no scope or clause"):
            vexl.parse_qcir(text, s)
        self.assertEqual(s.num_clauses, 1)

    def test_long_chain(self):
        # A chain of 20,000 gates, each reading the one before: read by the library's reader,
        # without recursion, into the same formula as morvane's.
        n = 20000
        lines = ["#QCIR-G14", "forall(x)", "exists(y)", "output(g%d)" % n, "g0 = xor(x, y)"]
        lines += ["g%d = and(g%d, y)" % (i, i - 1) for i in range(1, n + 1)]
        with vexl.parse_qcir("\n".join(lines) + "\n", vexl.Solver()) as s:
            self.assertEqual(s.num_vars, n + 3)
            self.assertIs(s.solve(), False)
            self.assertEqual(s.qcir_names, {1: "x", 2: "y"})


if __name__ == "__main__":
    unittest.main()
