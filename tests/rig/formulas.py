"""Formula families made by the rig's checks: a pigeonhole formula (hard for every solver that
learns by resolution, so a run of it lasts until a limit stops it) and large formulas that are
decided at once, for timing the readers."""


def pigeonhole(holes):
    """holes + 1 pigeons in `holes` holes, all variables existential: false, and hard."""
    pigeons = holes + 1
    var = lambda p, h: p * holes + h + 1
    clauses = [[var(p, h) for h in range(holes)] for p in range(pigeons)]
    for h in range(holes):
        for p in range(pigeons):
            for q in range(p + 1, pigeons):
                clauses.append([-var(p, h), -var(q, h)])
    return qdimacs(pigeons * holes, [("e", list(range(1, pigeons * holes + 1)))], clauses)


def forall_pigeonhole(holes):
    """The pigeonhole formula behind one universal switch u: u or PHP, and not u or PHP. False
    and as hard as the pigeonhole formula, with a universal block in the prefix."""
    pigeons = holes + 1
    n = pigeons * holes
    u = n + 1
    var = lambda p, h: p * holes + h + 1
    core = [[var(p, h) for h in range(holes)] for p in range(pigeons)]
    for h in range(holes):
        for p in range(pigeons):
            for q in range(p + 1, pigeons):
                core.append([-var(p, h), -var(q, h)])
    clauses = [c + [u] for c in core] + [c + [-u] for c in core]
    return qdimacs(u, [("a", [u]), ("e", list(range(1, n + 1)))], clauses)


def big_easy(num_clauses, num_vars=100000, seed=1):
    """num_clauses clauses of 3 literals; every clause holds the literal 1, which occurs only
    positively, so the formula is true and settled before any search. The prefix has a
    universal block, so the readers do all their work."""
    import random
    rnd = random.Random(seed)
    half = num_vars // 2
    lines = [f"p cnf {num_vars} {num_clauses}",
             "e 1 " + " ".join(str(v) for v in range(2, half)) + " 0",
             "a " + " ".join(str(v) for v in range(half, num_vars + 1)) + " 0"]
    for _ in range(num_clauses):
        a = rnd.randint(2, num_vars)
        b = rnd.randint(2, num_vars - 1)
        b += b >= a  # a second variable, so that no clause is a tautology
        lines.append(f"1 {a if rnd.random() < 0.5 else -a} {b if rnd.random() < 0.5 else -b} 0")
    return "\n".join(lines) + "\n"


def qdimacs(num_vars, blocks, clauses):
    out = [f"p cnf {num_vars} {len(clauses)}"]
    for kind, vars_ in blocks:
        out.append(kind + " " + " ".join(map(str, vars_)) + " 0")
    for c in clauses:
        out.append(" ".join(map(str, c)) + " 0")
    return "\n".join(out) + "\n"
