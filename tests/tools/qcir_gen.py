#!/usr/bin/env python3
"""QCIR-G14 circuits for the test suite, each with its own plain translation to QDIMACS.

  qcir_gen.py --seed S [--gates N] [--inputs N] [--style numeric|ident|mixed]
              --qcir OUT.qcir [--qdimacs OUT.qdimacs]

A circuit has a prefix (sometimes a free block first, sometimes one of inputs declared only
there because the circuit's blocks left them out), and/or/xor/ite gates over inputs and earlier gates (empty and()/or() among them,
negated literals, deep sharing: a gate reads recent gates more often than old ones, so chains
are long and gates have many readers), gates the output does not reach, and one output that
may be negated or name an input. Names are numbers, identifiers or both; the layout varies
(comments, blank lines, blanks between tokens, the output before or after the gates).

The translation is the textbook one and shares nothing with morvane's: every gate (reached or
not) gets a variable defined by full equivalence clauses, the gate variables form the innermost
existential block, free inputs the outermost existential one, and the output is a unit clause.
Without --gates a small circuit for the evaluator (at most about 24 variables) is made; with
--gates a large one of that many gates over --inputs inputs (default 100), all of them
reached from the output, for measurements.
"""
import argparse
import random

KINDS = ("and", "or", "xor", "ite")


class Circuit:
    """inputs: list of names; blocks: [(type, [names])] with type 'free', 'exists' or 'forall';
    unquantified: names read by gates but in no other block (a free block declares them);
    gates: [(name, kind, [(neg, name)])];
    output: (neg, name)."""

    def __init__(self):
        self.blocks = []
        self.unquantified = []
        self.gates = []
        self.output = None

    def inputs(self):
        names = [n for _, vs in self.blocks for n in vs]
        return names + self.unquantified


def make_names(rng, count, style, first_number):
    """count distinct names: numbers from first_number on (sometimes with gaps), identifiers,
    or a mix of both."""
    names = []
    number = first_number
    for i in range(count):
        numeric = style == "numeric" or (style == "mixed" and rng.random() < 0.5)
        if numeric:
            names.append(str(number))
            number += 1 + (rng.randrange(3) if rng.random() < 0.2 else 0)
        else:
            stem = rng.choice(("x", "g", "In_", "v", "q_t", "Z"))
            names.append("%s%d" % (stem, i))
    return names, number


def generate(rng, gates=None, inputs=None, style=None):
    c = Circuit()
    large = gates is not None
    if style is None:
        style = rng.choice(("numeric", "ident", "mixed"))
    n_in = inputs if inputs is not None else (100 if large else rng.randint(1, 8))
    n_gates = gates if large else rng.randint(0, 22 - n_in)
    in_names, next_number = make_names(rng, n_in, style, 1)
    gate_names, _ = make_names(rng, n_gates, style, next_number)
    # Identifier gates apart from identifier inputs.
    gate_names = [n if n[0].isdigit() else "G" + n for n in gate_names]

    # The prefix: some inputs unquantified, sometimes a free block, alternating blocks.
    pool = list(in_names)
    rng.shuffle(pool)
    n_unq = 0 if large or not pool else rng.randint(0, min(2, len(pool)))
    c.unquantified = pool[:n_unq]
    rest = pool[n_unq:]
    if rest and not large and rng.random() < 0.25:
        k = rng.randint(1, min(2, len(rest)))
        c.blocks.append(("free", rest[:k]))
        rest = rest[k:]
    qtype = rng.choice(("exists", "forall"))
    while rest:
        k = rng.randint(1, min(len(rest), 3 if not large else 20))
        c.blocks.append((qtype, rest[:k]))
        rest = rest[k:]
        qtype = "forall" if qtype == "exists" else "exists"

    # Gates over inputs and earlier gates, recent gates preferred.
    def pick(defined):
        if defined and rng.random() < 0.7:
            back = min(len(defined), 1 + int(rng.expovariate(0.4)))
            name = defined[-back] if rng.random() < 0.8 else rng.choice(defined)
        else:
            name = rng.choice(in_names)
        return (rng.random() < 0.4, name)

    defined = []
    for name in gate_names:
        kind = rng.choice(KINDS)
        if kind == "xor":
            args = [pick(defined) for _ in range(2)]
        elif kind == "ite":
            args = [pick(defined) for _ in range(3)]
        else:
            r = rng.random()
            width = 0 if r < 0.08 else (1 if r < 0.2 else rng.randint(2, 4))
            args = [pick(defined) for _ in range(width)]
        if large and defined and args:
            # A large circuit is one chain of gates (each reads the one before), so the output
            # reaches them all.
            args[0] = (args[0][0], defined[-1])
        c.gates.append((name, kind, args))
        defined.append(name)
    used = {n for _, _, args in c.gates for _, n in args}

    if defined and (large or rng.random() < 0.85):
        # Usually the last gate, sometimes an earlier one (the gates after it are unused).
        out = defined[-1] if large or rng.random() < 0.7 else rng.choice(defined)
    else:
        # An input that is in no block and that no gate reads is an undefined name.
        unq = set(c.unquantified)
        out = rng.choice([n for n in in_names if n not in unq or n in used] or [None])
        if out is None:
            out = in_names[0]
            c.blocks.insert(0, ("exists", [out]))
            c.unquantified.remove(out)
    c.output = (not large and rng.random() < 0.4, out)
    used.add(out)
    # An unquantified input must be read somewhere, or it is no input at all.
    c.unquantified = [n for n in c.unquantified if n in used]
    return c


def declared_blocks(c):
    """The blocks as written: the unquantified inputs join the free block (a name that a gate
    reads and that no block declares is an undefined name)."""
    if not c.unquantified:
        return c.blocks
    if c.blocks and c.blocks[0][0] == "free":
        return [("free", c.blocks[0][1] + c.unquantified)] + c.blocks[1:]
    return [("free", list(c.unquantified))] + c.blocks


def lit_text(lit):
    neg, name = lit
    return ("-" if neg else "") + name


def write_qcir(c, rng, large=False):
    """The circuit as QCIR text; small circuits get a varied layout."""
    def sep():
        return "," if large else rng.choice((",", ", ", " ,", " , ", ",\t"))

    lines = [rng.choice(("#QCIR-G14", "#QCIR-G14 %d" % len(c.gates), "#QCIR-G14   "))
             if not large else "#QCIR-G14 %d" % len(c.gates)]
    for qtype, names in declared_blocks(c):
        lines.append("%s(%s)" % (qtype, sep().join(names)))
    out_line = "output(%s)" % lit_text(c.output)
    gate_lines = []
    for name, kind, args in c.gates:
        if large:
            gate_lines.append("%s = %s(%s)" % (name, kind, ",".join(lit_text(a) for a in args)))
            continue
        eq = rng.choice(("=", " = ", " =", "= ", "\t=\t"))
        gate_lines.append("%s%s%s(%s)" % (name, eq, kind, sep().join(lit_text(a) for a in args)))
    if large or rng.random() < 0.8:
        lines.append(out_line)
        lines.extend(gate_lines)
    else:
        lines.extend(gate_lines)
        lines.append(out_line)
    if not large:
        decorated = [lines[0]]
        for line in lines[1:]:
            r = rng.random()
            if r < 0.08:
                decorated.append("# a comment line")
            elif r < 0.14:
                decorated.append("")
            elif r < 0.18:
                decorated.append("   # indented comment")
            decorated.append(rng.choice(("", " ", "\t")) + line + rng.choice(("", "", " ", "\r")))
        lines = decorated
    return "\n".join(lines) + ("\n" if large or rng.random() < 0.9 else "")


def full_translation(c):
    """QDIMACS text of the circuit (full equivalences for every gate) and the map from each
    input's name to its variable."""
    var = {}
    for name in c.inputs():
        var[name] = len(var) + 1
    gate_first = len(var) + 1
    for name, _, _ in c.gates:
        var[name] = len(var) + 1

    def lit(a):
        return -var[a[1]] if a[0] else var[a[1]]

    clauses = []
    for name, kind, args in c.gates:
        g = var[name]
        ls = [lit(a) for a in args]
        if kind == "and":
            clauses.extend([-g, l] for l in ls)
            clauses.append([g] + [-l for l in ls])
        elif kind == "or":
            clauses.extend([g, -l] for l in ls)
            clauses.append([-g] + ls)
        elif kind == "xor":
            a, b = ls
            clauses += [[-g, a, b], [-g, -a, -b], [g, -a, b], [g, a, -b]]
        else:
            s, t, e = ls
            clauses += [[-g, -s, t], [-g, s, e], [g, -s, -t], [g, s, -e]]
    clauses.append([lit(c.output)])

    prefix = []
    outer = [var[n] for t, ns in c.blocks if t == "free" for n in ns]
    outer += [var[n] for n in c.unquantified]
    blocks = [("e", outer)] if outer else []
    for t, ns in c.blocks:
        if t == "free":
            continue
        q = "e" if t == "exists" else "a"
        blocks.append((q, [var[n] for n in ns]))
    blocks.append(("e", list(range(gate_first, len(var) + 1))))
    for q, vs in blocks:
        if vs:
            prefix.append("%s %s 0" % (q, " ".join(map(str, vs))))
    out = ["p cnf %d %d" % (len(var), len(clauses))] + prefix
    out += [" ".join(map(str, cl)) + " 0" for cl in clauses]
    inputs = {n: var[n] for n in c.inputs()}
    return "\n".join(out) + "\n", inputs


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--seed", type=int, required=True)
    ap.add_argument("--gates", type=int)
    ap.add_argument("--inputs", type=int)
    ap.add_argument("--style", choices=("numeric", "ident", "mixed"))
    ap.add_argument("--qcir", required=True)
    ap.add_argument("--qdimacs")
    args = ap.parse_args()
    rng = random.Random(args.seed)
    c = generate(rng, args.gates, args.inputs, args.style)
    with open(args.qcir, "w") as f:
        f.write(write_qcir(c, rng, args.gates is not None))
    if args.qdimacs:
        with open(args.qdimacs, "w") as f:
            f.write(full_translation(c)[0])


if __name__ == "__main__":
    main()
