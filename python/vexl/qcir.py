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
    each input's variable to its name in the circuit.

    Faults of the file raise OSError (it cannot be read) or ValueError (it cannot be
    decompressed, or it is no circuit or a faulty one), naming the file; a source that is
    neither a path nor a file object raises TypeError."""
    if solver is not None and not isinstance(solver, _vexl.Solver):
        raise TypeError("read_qcir() reads into a vexl.Solver, not %s" % type(solver).__name__)
    if isinstance(source, (str, bytes, os.PathLike)):
        name = os.fsdecode(source)
        with open(source, "rb") as f:
            data = f.read()
    elif callable(getattr(source, "read", None)):
        name = getattr(source, "name", "<file>")
        if not isinstance(name, str):
            name = str(name)
        data = source.read()
        if isinstance(data, str):
            data = data.encode("utf-8", errors="surrogateescape")
        if not isinstance(data, (bytes, bytearray)):
            raise TypeError("%s: read() gave %s, not bytes or str" % (name, type(data).__name__))
    else:
        # An int would be taken by open() as a file descriptor.
        raise TypeError("read_qcir() takes a path or a file object, not %s"
                        % type(source).__name__)
    if solver is None:
        from . import Solver
        solver = Solver(options)
    return parse_qcir(_decompressed(bytes(data), name), solver, name)
