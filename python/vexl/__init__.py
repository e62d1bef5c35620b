"""vexl: the QBF solver library behind morvane, from Python.

    import vexl
    with vexl.Solver(options=["--dep-man=qdag"]) as s:
        s.new_scope('a', [1, 2])
        s.new_scope('e', [3])
        s.add_clause([-1, -2, -3])
        ...
        answer = s.solve(time_limit=10)   # True, False, or None (limit reached)

Misuse raises ValueError, TypeError or RuntimeError instead of reaching the library, which
would end the process.
"""
import os
import sys

from . import _vexl
from .qdimacs import read_qdimacs, parse_qdimacs
from .qcir import read_qcir, parse_qcir

__all__ = ["Solver", "read_qdimacs", "parse_qdimacs", "read_qcir", "parse_qcir", "VERSION",
           "__version__"]

VERSION = _vexl.VERSION
__version__ = "%d.%d.%d" % VERSION


class Solver(_vexl.Solver):
    """One QBF: a prefix of scopes and the clauses, solved by one vexl handle.

    options: a string or a sequence of strings, each a configuration option of the library
    (for example "--dep-man=qdag", "--no-cdcl", "--max-dec=1000"); an option the library
    rejects raises ValueError.

    new_scope(qtype, vars)  'a' (for all) or 'e' (exists) and the block's variables; returns
                            the scope's number (1, 2, ...). Declare scopes before clauses.
    add_clause(lits)        non-zero literals; a variable no scope declared is free (an
                            outermost existential).
    solve(time_limit=None)  True, False, or None when the limit (seconds, an int or a float,
                            or a --max-dec decision limit) was reached; limits from 1e9
                            seconds on (float('inf'), any larger int) mean no limit. Ctrl-C
                            raises KeyboardInterrupt and the solver stays usable.
    value(var)              True, False or None (unassigned) after solve().
    witness()               after solve(): {var: value} of the declared outermost block when
                            it shows the answer (existential and true, universal and false),
                            else None; the values morvane --qdo prints, None for a variable
                            whose value does not matter.
    depends(x, y)           whether y depends on x (with --dep-man=qdag: the dependency scheme).
    reset()                 forgets the last result; the next solve() starts again.
    push(), pop()           open and close a frame of clauses; return the frame count.
    assume(lits)            literals of the declared outermost block (whether or not they
                            occur in a clause), for the next solve() only.
    failed(lit)             after an answer that refutes the assumptions (false with an
                            existential outermost block, true with a universal one): whether
                            lit is among those it needs; RuntimeError after another answer.
    outermost_block()       ('e' or 'a', [vars]): the declared outermost block (variables that
                            no scope declares form an existential one before all others).
    formula_text()          the formula as given in QDIMACS, normalised (merged blocks,
                            reduced clauses, variables of no clause left out).
    certificate()           with the option "--cert" (given before the first solve()): after
                            a True or False answer, the ASCII AIGER of its Skolem (True) or
                            Herbrand (False) functions; RuntimeError when there is no answer
                            or the library gives no certificate (for example under
                            assumptions), with the library's reason.
    write_certificate(path) writes certificate() to path, binary AIGER when the name ends
                            in ".aig".

    Misuse raises ValueError, TypeError or RuntimeError, also on an object whose __init__
    never ran and when another thread or a generator argument closes the solver meanwhile.
    """

    def __init__(self, options: "str | Iterable[str] | None" = None) -> None:
        super().__init__(options)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def write_certificate(self, path: "str | os.PathLike") -> None:
        """Writes certificate() to path: binary AIGER when the name ends in ".aig", else the
        ASCII text. The file is written only when there is a certificate."""
        name = os.fspath(path)
        binary = name.endswith(b".aig" if isinstance(name, bytes) else ".aig")
        data = self._certificate_binary() if binary else self.certificate().encode("ascii")
        with open(path, "wb") as f:
            f.write(data)

    def print_formula(self, file: "TextIO | None" = None) -> None:
        """Writes formula_text(): the formula as given, normalised, in QDIMACS."""
        (sys.stdout if file is None else file).write(self.formula_text())
