"""The Python examples in examples/python run and print the right answers."""
import os
import subprocess
import sys
import unittest

EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples")


def example(name, *args):
    proc = subprocess.run([sys.executable, os.path.join(EXAMPLES, "python", name), *args],
                          capture_output=True, text=True, timeout=300)
    if proc.returncode != 0:
        raise AssertionError("%s failed: %s" % (name, proc.stderr[-1000:]))
    return proc.stdout


class ExamplesTest(unittest.TestCase):
    def test_solve_file(self):
        self.assertEqual(example("solve_file.py", os.path.join(EXAMPLES, "adder.qdimacs")),
                         "SAT\n")

    def test_enumerate_witnesses(self):
        out = example("enumerate_witnesses.py").splitlines()
        self.assertEqual(out[-1], "3 witnesses")
        # exists x1 x2 ... with (x1 or x2): every assignment but x1 = x2 = false, once each.
        self.assertEqual(sorted(l.split(": ")[1] for l in out[:-1]), ["-1 2", "1 -2", "1 2"])

    def test_game_answers_follow_the_rule(self):
        for line in example("game.py").splitlines():
            n = int(line.split("=")[1].split(":")[0])
            self.assertEqual("loses" in line, n % 3 == 0, line)


if __name__ == "__main__":
    unittest.main()
