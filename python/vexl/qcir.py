"""Reading QCIR-G14 circuits into a vexl.Solver, plain or compressed, with the library's circuit
reader (the one morvane reads circuits with): the same checks, the same fault in the same
words and input line, and the same translation. One variable per gate that the output
reaches (other gates are dropped), for each gate only the implications its polarity needs,
the gate variables innermost existential, the free(...) inputs outermost existential, and the
output as a unit clause. Numeric names keep their numbers (unless they are too sparse),
identifiers get ids above them; solver.qcir_names maps each input's variable to its name."""
import os

from . import _vexl
from .qdimacs import _decompressed


def parse_qcir(text, solver, name="<text>"):
    """Adds the translation of QCIR text (str, or bytes) to solver, which holds no scope or
    clause yet; returns the solver. Faults raise ValueError naming the line."""
    if isinstance(text, str):
        text = text.encode("utf-8", errors="surrogateescape")
    elif isinstance(text, (bytes, bytearray, memoryview)):
        text = bytes(text)
    else:
        raise TypeError("parse_qcir() takes the QCIR text as str or bytes, not %s"
                        % type(text).__name__)
    if not isinstance(solver, _vexl.Solver):
        raise TypeError("parse_qcir() adds to a vexl.Solver, not %s" % type(solver).__name__)
    if not isinstance(name, str):
        raise TypeError("parse_qcir() takes the name for messages as str, not %s"
                        % type(name).__name__)
    solver.qcir_names = solver._add_qcir(text, name)
    return solver


def read_qcir(source, options=None, solver=None):
    """Reads a QCIR-G14 file (a path, or a binary or text file object) into a new
    Solver(options) or into the given solver, and returns the solver; solver.qcir_names maps
    each input's variable to its name in the circuit."""
    if isinstance(source, (str, bytes, os.PathLike)):
        name = os.fsdecode(source)
        with open(source, "rb") as f:
            data = f.read()
    else:
        name = getattr(source, "name", "<file>")
        data = source.read()
        if isinstance(data, str):
            data = data.encode("utf-8", errors="surrogateescape")
    if solver is None:
        from . import Solver
        solver = Solver(options)
    return parse_qcir(_decompressed(data, name), solver, name)
