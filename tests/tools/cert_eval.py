"""Brute-force check of an ASCII AIGER certificate against a formula, for the Python tests
(tests/cert/morvane_cert_check.py, tests/package/test_vexl_fuzz.py). It shares no code with
the programs and the library it checks.

check_certificate(blocks, clauses, text, answer, rng) -> None or why the certificate fails:

  blocks   the prefix, outermost first: [("e" or "a", [vars]), ...] (every variable of the
           formula in one block; neighbouring blocks of one type may be given apart)
  clauses  lists of non-zero literals (tautologies and the empty clause allowed)
  text     the certificate: inputs and outputs named "iK VAR" / "oK VAR" in the symbol table
  answer   True (Skolem functions of every existential variable) or False (Herbrand
           functions of every universal one)

It holds when every variable of the certified type has exactly one function, every input is a
variable of the other type, each function reads only variables of blocks before its own, and
for every assignment of the other type's variables (a sample of `sample` random ones from
2^enum assignments on) the functions' values satisfy every clause (Skolem) or falsify one
(Herbrand).
"""


def read_aag(text):
    """(inputs {node: var}, outputs [(var, literal)], gates {node: (a, b)})."""
    lines = text.split("\n")
    head = lines[0].split()
    if len(head) != 6 or head[0] != "aag" or head[3] != "0":
        raise ValueError("not an ASCII AIGER without latches: %r" % lines[0][:40])
    n_in, n_out, n_and = int(head[2]), int(head[4]), int(head[5])
    in_lits = [int(lines[1 + k]) for k in range(n_in)]
    out_lits = [int(lines[1 + n_in + k]) for k in range(n_out)]
    gates = {}
    for k in range(n_and):
        lhs, a, b = map(int, lines[1 + n_in + n_out + k].split())
        if lhs & 1 or lhs // 2 in gates:
            raise ValueError("bad gate line %r" % lines[1 + n_in + n_out + k])
        gates[lhs // 2] = (a, b)
    inputs, outputs = {}, [None] * n_out
    for line in lines[1 + n_in + n_out + n_and:]:
        if line == "c":
            break
        if not line:
            continue
        sym, name = line.split(None, 1)
        k = int(sym[1:])
        if sym[0] == "i":
            inputs[in_lits[k] // 2] = int(name)
        elif sym[0] == "o":
            outputs[k] = (int(name), out_lits[k])
    if None in outputs or len(inputs) != n_in:
        raise ValueError("a symbol is missing")
    return inputs, outputs, gates


def check_certificate(blocks, clauses, text, answer, rng, enum=12, sample=1000):
    try:
        inputs, outputs, gates = read_aag(text)
    except (ValueError, IndexError) as e:
        return "unreadable certificate: %s" % e
    certified = "e" if answer else "a"
    level, qtype = {}, {}
    for n, (t, vs) in enumerate(blocks):
        for v in vs:
            level[v], qtype[v] = n, t
    function = {}
    for v, lit in outputs:
        if qtype.get(v) != certified or v in function:
            return "output for %d, not one new variable of the certified type" % v
        function[v] = lit
    missing = [v for v in qtype if qtype[v] == certified and v not in function]
    if missing:
        return "no function for %s" % missing
    for node, v in inputs.items():
        if qtype.get(v, certified) == certified:
            return "input %d is no variable of the other type" % v
    free = sorted(v for v in qtype if qtype[v] != certified)

    # Gates after what they read, and the latest block each node reads.
    reads, order = {0: -1}, []
    for node, v in inputs.items():
        reads[node] = level[v]
    for v, lit in function.items():
        stack = [lit // 2]
        while stack:
            n = stack[-1]
            if n in reads:
                stack.pop()
                continue
            if n not in gates:
                return "node %d is neither input nor gate" % n
            todo = [x // 2 for x in gates[n] if x // 2 not in reads]
            if todo:
                if len(stack) > 4 * len(gates) + 4:
                    return "cyclic gates"
                stack += todo
                continue
            stack.pop()
            reads[n] = max(reads[gates[n][0] // 2], reads[gates[n][1] // 2])
            order.append(n)
        if reads[lit // 2] >= level[v]:
            return "the function of %d reads a variable quantified after it" % v

    def holds(assignment):
        value = {0: False}
        for node, v in inputs.items():
            value[node] = assignment[v]
        for n in order:
            a, b = gates[n]
            value[n] = (value[a // 2] != bool(a & 1)) and (value[b // 2] != bool(b & 1))
        full = dict(assignment)
        for v, lit in function.items():
            full[v] = value[lit // 2] != bool(lit & 1)
        return all(any(full[abs(l)] == (l > 0) for l in c) for c in clauses)

    if len(free) <= enum:
        assignments = ({v: bool(bits >> k & 1) for k, v in enumerate(free)}
                       for bits in range(1 << len(free)))
    else:
        assignments = ({v: rng.random() < 0.5 for v in free} for _ in range(sample))
    for a in assignments:
        if holds(a) != answer:
            return "the %s functions %s the matrix under [%s]" % (
                "Skolem" if answer else "Herbrand", "falsify" if answer else "satisfy",
                " ".join(str(v if a[v] else -v) for v in free))
    return None
