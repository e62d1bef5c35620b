"""Reading QDIMACS into a vexl.Solver: plain text, or gzip, bzip2, xz or zstd compressed, as
morvane reads it (recognised by the leading bytes; Python's own modules for the first three,
libzstd through the extension for zstd)."""
import bz2
import gzip
import lzma
import os
import zlib

from . import _vexl

_COMPRESSED = (
    (b"\x1f\x8b", gzip.decompress),
    (b"BZh", bz2.decompress),
    (b"\xfd7zXZ\x00", lzma.decompress),
    (b"\x28\xb5\x2f\xfd", _vexl.zstd_decompress),
)


def _decompressed(data, name):
    for magic, decompress in _COMPRESSED:
        if data.startswith(magic):
            try:
                return decompress(data)
            except (OSError, EOFError, lzma.LZMAError, zlib.error, ValueError) as e:
                raise ValueError("%s: cannot decompress: %s" % (name, e)) from None
    return data


def _text(data, name):
    return _decompressed(data, name).decode("ascii", errors="replace")


def parse_qdimacs(text, solver, name="<text>"):
    """Adds the prefix and clauses of QDIMACS text (str, or ASCII bytes) to solver; returns
    the solver.

    Comment lines ('c') and the header ('p cnf V C') are read; as for morvane, the header
    comes before every other line, and a text without one (an empty file too) is no formula.
    Quantifier lines ('a'/'e' ... 0) must come before the first clause. Faults raise
    ValueError naming the line."""
    if isinstance(text, (bytes, bytearray)):
        text = bytes(text).decode("ascii", errors="replace")
    if not isinstance(text, str):
        raise TypeError("parse_qdimacs() takes the QDIMACS text as str or bytes, not %s"
                        % type(text).__name__)
    if not isinstance(solver, _vexl.Solver):
        raise TypeError("parse_qdimacs() adds to a vexl.Solver, not %s" % type(solver).__name__)
    clause = []
    seen_header = False
    seen_clause = False
    for number, line in enumerate(text.splitlines(), 1):
        tokens = line.split()
        if not tokens or tokens[0] == "c":
            continue
        where = "%s:%d" % (name, number)
        if tokens[0] != "p" and not seen_header:
            raise ValueError("%s: expecting the header line 'p cnf <vars> <clauses>'" % where)
        if tokens[0] == "p":
            if seen_header or len(tokens) != 4 or tokens[1] != "cnf":
                raise ValueError("%s: bad header line (expected 'p cnf <vars> <clauses>')" % where)
            seen_header = True
            continue
        if tokens[0] in ("a", "e"):
            if seen_clause or clause:
                raise ValueError("%s: quantifier line after a clause" % where)
            if tokens[-1] != "0":
                raise ValueError("%s: quantifier line does not end in 0" % where)
            try:
                variables = [int(t) for t in tokens[1:-1]]
            except ValueError:
                raise ValueError("%s: bad variable in quantifier line" % where) from None
            try:
                solver.new_scope(tokens[0], variables)
            except ValueError as e:
                raise ValueError("%s: %s" % (where, e)) from None
            continue
        try:
            values = [int(t) for t in tokens]
        except ValueError:
            raise ValueError("%s: bad literal" % where) from None
        for value in values:
            if value:
                clause.append(value)
                continue
            try:
                solver.add_clause(clause)
            except ValueError as e:
                raise ValueError("%s: %s" % (where, e)) from None
            seen_clause = True
            clause = []
    if not seen_header:
        raise ValueError("%s: no header line 'p cnf <vars> <clauses>' (the text holds no "
                         "formula)" % name)
    if clause:
        raise ValueError("%s: the last clause does not end in 0" % name)
    return solver


def read_qdimacs(source, options=None, solver=None):
    """Reads a QDIMACS file (a path, or a binary or text file object) into a new
    Solver(options) or into the given solver, and returns the solver.

    Faults of the file raise OSError (it cannot be read) or ValueError (it cannot be
    decompressed, or its text is not QDIMACS), naming the file; a source that is neither a
    path nor a file object raises TypeError."""
    if solver is not None and not isinstance(solver, _vexl.Solver):
        raise TypeError("read_qdimacs() reads into a vexl.Solver, not %s" % type(solver).__name__)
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
            data = data.encode("ascii", errors="replace")
        if not isinstance(data, (bytes, bytearray)):
            raise TypeError("%s: read() gave %s, not bytes or str" % (name, type(data).__name__))
    else:
        # An int would be taken by open() as a file descriptor.
        raise TypeError("read_qdimacs() takes a path or a file object, not %s"
                        % type(source).__name__)
    if solver is None:
        from . import Solver
        solver = Solver(options)
    return parse_qdimacs(_text(data, name), solver, name)
