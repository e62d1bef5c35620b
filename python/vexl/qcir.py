"""Reading QCIR-G14 circuits into a vexl.Solver, plain or compressed, with the translation
morvane makes of them: one variable per gate that the output reaches (other gates are
dropped), for each gate only the implications its polarity needs, the gate variables
innermost existential, free inputs (a free block, or inputs in no block) outermost
existential, and the output as a unit clause. Numeric names keep their numbers (unless they
are too sparse), identifiers get ids above them; solver.qcir_names maps each input's variable
to its name."""
import os
import re

from .qdimacs import _text

_HEADER = re.compile(r"#QCIR-G14[ \t\r\v\f]*[0-9]*[ \t\r\v\f]*\Z")
_TOKEN = re.compile(r"\s*(?:(-?[A-Za-z0-9_]+)|([=(),])|(-)|(\S))")
_BLOCKS = {"free": "free", "exists": "e", "forall": "a"}
_ARITY = {"xor": 2, "ite": 3}
_INT32_MAX = 2147483647


def _number(name):
    if name[0] in "123456789" and name.isdigit() and int(name) <= _INT32_MAX:
        return int(name)
    return 0


class _Tokens:
    def __init__(self, text, where):
        self.where = where
        self.tokens = []
        lines = text.split("\n")
        for number, line in enumerate(lines[1:], 2):
            # A comment line: a '#' first after blanks.
            if line.lstrip(" \t\r\v\f").startswith("#"):
                continue
            for m in _TOKEN.finditer(line):
                name, punct, minus, other = m.groups()
                if minus:
                    self.fail(number, "expecting a name directly after '-'")
                if other:
                    self.fail(number, "unexpected character %r" % other)
                self.tokens.append((name or punct, number))
        self.end_line = len(lines)
        self.i = 0

    def fail(self, line, what):
        raise ValueError("%s:%d: %s" % (self.where, line, what))

    def peek(self):
        return self.tokens[self.i][0] if self.i < len(self.tokens) else None

    def line(self):
        return self.tokens[self.i][1] if self.i < len(self.tokens) else self.end_line

    def take(self, what):
        if self.i >= len(self.tokens):
            self.fail(self.end_line, "input ends inside a statement")
        token = self.tokens[self.i]
        self.i += 1
        return token

    def expect(self, token, what):
        got, line = self.take(what)
        if got != token:
            self.fail(line, what)

    def name(self, what="expecting a name"):
        got, line = self.take(what)
        if got in "=(),":
            self.fail(line, what)
        return got, line

    def items(self):
        """A parenthesised list of names or literals, '(' already read."""
        items = []
        if self.peek() == ")":
            self.take("")
            return items
        while True:
            items.append(self.name())
            sep, line = self.take("expecting ',' or ')'")
            if sep == ")":
                return items
            if sep != ",":
                self.fail(line, "expecting ',' or ')'")


def parse_qcir(text, solver, name="<text>"):
    """Adds the translation of QCIR text to solver; returns the solver. Faults raise
    ValueError naming the line."""
    first = text.split("\n", 1)[0]
    if not first.startswith("#QCIR-G14") or re.match(r"[A-Za-z0-9_]", first[9:10]):
        raise ValueError("%s:1: not QCIR (the first line must be '#QCIR-G14')" % name)
    if not _HEADER.match(first):
        raise ValueError("%s:1: malformed header line" % name)
    t = _Tokens(text, name)
    kind = {}       # name -> 'quant', 'free' (read by a gate, in no block), 'gate', 'named'
    blocks = []     # [type, [names]]
    order = []      # names in order of first appearance
    gates = []      # (name, kind, [(negative, name)])
    gate_index = {}
    output = None

    def note(n):
        if n not in kind:
            kind[n] = "named"
            order.append(n)

    while t.peek() is not None:
        word, line = t.name("expecting a statement")
        sep, sep_line = t.take("expecting '=' or '('")
        if sep == "(":
            if word == "output":
                if output is not None:
                    t.fail(line, "second output statement")
                lit, _ = t.name()
                t.expect(")", "expecting ')' after the output's literal")
                neg = lit.startswith("-")
                note(lit.lstrip("-"))
                output = (neg, lit.lstrip("-"), line)
                continue
            if word not in _BLOCKS:
                t.fail(line, "unknown statement '%s'" % word)
            if output is not None or gates:
                t.fail(line, "quantifier block after the output or a gate")
            qtype = _BLOCKS[word]
            if qtype == "free" and blocks and blocks[-1][0] != "free":
                t.fail(line, "free block after a quantifier block")
            if not blocks or blocks[-1][0] != qtype:
                blocks.append([qtype, []])
            for n, nline in t.items():
                if n.startswith("-"):
                    t.fail(nline, "negated name in a quantifier block")
                if n in kind:
                    t.fail(nline, "variable quantified twice: '%s'" % n)
                kind[n] = "quant"
                order.append(n)
                blocks[-1][1].append(n)
        elif sep == "=":
            note(word)
            gkind, kline = t.name("expecting a gate kind")
            if gkind not in ("and", "or", "xor", "ite"):
                t.fail(line, "unknown gate kind '%s'" % gkind)
            t.expect("(", "expecting '(' after the gate kind")
            args = []
            for lit, _ in t.items():
                n = lit.lstrip("-")
                note(n)
                if kind[n] == "named":
                    kind[n] = "free"
                args.append((lit.startswith("-"), n))
            if gkind in _ARITY and len(args) != _ARITY[gkind]:
                t.fail(line, "%s gate without exactly %d literals: '%s'"
                       % (gkind, _ARITY[gkind], word))
            k = kind[word]
            if k == "quant":
                t.fail(line, "gate named like a quantified variable: '%s'" % word)
            if k == "free":
                t.fail(line, "gate used before its definition: '%s'" % word)
            if k == "gate":
                t.fail(line, "gate defined twice: '%s'" % word)
            kind[word] = "gate"
            gate_index[word] = len(gates)
            gates.append((word, gkind, args))
        else:
            t.fail(sep_line, "expecting '=' or '('")
    if output is None:
        t.fail(t.end_line, "no output statement")
    if kind[output[1]] == "named":
        t.fail(output[2], "undefined name in the output: '%s'" % output[1])
    _translate(solver, kind, blocks, order, gates, output)
    return solver


def _flip(pol):
    return ((pol & 1) << 1) | ((pol & 2) >> 1)


def _translate(solver, kind, blocks, order, gates, output):
    pol = {output[1]: 2 if output[0] else 1}
    for name, gkind, args in reversed(gates):
        p = pol.get(name, 0)
        if not p:
            continue
        for j, (neg, n) in enumerate(args):
            child = 3 if gkind == "xor" or (gkind == "ite" and j == 0) else (_flip(p) if neg else p)
            pol[n] = pol.get(n, 0) | child

    # Inputs that nothing reached reads get no variable (the library would drop them).
    quantified = [n for _, ns in blocks for n in ns if pol.get(n)]
    free = [n for n in order if kind[n] == "free" and pol.get(n)]
    reached = [g[0] for g in gates if pol.get(g[0])]
    with_var = quantified + free + reached
    numbers = [_number(n) for n in with_var]
    max_number = max([x for x in numbers if x] or [0])
    others = sum(1 for x in numbers if not x)
    keep = max_number + others <= _INT32_MAX and max_number <= 4 * len(with_var) + (1 << 20)
    var, next_id = {}, (max_number + 1 if keep else 1)
    for n, x in zip(with_var, numbers):
        if keep and x:
            var[n] = x
        else:
            var[n] = next_id
            next_id += 1

    # The prefix: free inputs outermost existential, blocks of one type in a row merged, the
    # gate variables innermost existential.
    scopes = []

    def add(qtype, names):
        if not names:
            return
        if scopes and scopes[-1][0] == qtype:
            scopes[-1][1].extend(var[n] for n in names)
        else:
            scopes.append((qtype, [var[n] for n in names]))

    add("e", [n for qtype, ns in blocks if qtype == "free" for n in ns if n in var] + free)
    for qtype, ns in blocks:
        if qtype != "free":
            add(qtype, [n for n in ns if n in var])
    add("e", reached)
    for qtype, vs in scopes:
        solver.new_scope(qtype, vs)

    def lit(neg, n):
        return -var[n] if neg else var[n]

    def clause(lits):
        # A clause with a literal and its complement is left out, as morvane leaves it out.
        if not any(-l in lits for l in lits):
            solver.add_clause(lits)

    by_name = {g[0]: g for g in gates}
    for name in reached:
        _, gkind, args = by_name[name]
        g, p = var[name], pol[name]
        ls = [lit(neg, n) for neg, n in args]
        pos, neg = p & 1, p & 2
        if gkind == "and":
            if pos:
                for l in ls:
                    clause([-g, l])
            if neg:
                clause([g] + [-l for l in ls])
        elif gkind == "or":
            if neg:
                for l in ls:
                    clause([g, -l])
            if pos:
                clause([-g] + ls)
        elif gkind == "xor":
            a, b = ls
            if pos:
                clause([-g, a, b])
                clause([-g, -a, -b])
            if neg:
                clause([g, -a, b])
                clause([g, a, -b])
        else:
            c, x, y = ls
            if pos:
                clause([-g, -c, x])
                clause([-g, c, y])
            if neg:
                clause([g, -c, -x])
                clause([g, c, -y])
    clause([lit(output[0], output[1])])
    solver.qcir_names = {var[n]: n for n in quantified + free}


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
            data = data.encode("ascii", errors="replace")
    if solver is None:
        from . import Solver
        solver = Solver(options)
    return parse_qcir(_text(data, name), solver, name)
