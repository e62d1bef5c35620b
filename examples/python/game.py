#!/usr/bin/env python3
"""A small game encoded as a QBF in code: a race to N. Two players alternately add 1 or 2 to
a counter that starts at 0; who brings it to N wins. The first player wins unless N is a
multiple of 3. The formula: exists move1, for all move2, exists move3, ... such that the
first player's winning condition holds, with the counter in unary (c[t][k]: after turn t the
counter is at least k).

    game.py [N]   (default: N = 1 .. 10)
"""
import sys

import vexl


def race(n):
    solver = vexl.Solver(["--dep-man=qdag"])
    turns = n  # the game ends after at most n turns
    next_var = [0]

    def new():
        next_var[0] += 1
        return next_var[0]

    move = [None] + [new() for _ in range(turns)]  # true: add 2, false: add 1
    count = [[None] * (n + 1) for _ in range(turns + 1)]  # count[t][k]: counter == k
    for t in range(turns + 1):
        for k in range(n + 1):
            count[t][k] = new()
    # Prefix: the moves alternate between the players, the counters are innermost.
    for t in range(1, turns + 1):
        solver.new_scope("e" if t % 2 else "a", [move[t]])
    solver.new_scope("e", [count[t][k] for t in range(turns + 1) for k in range(n + 1)])
    solver.add_clause([count[0][0]])
    for t in range(turns + 1):
        for k in range(n + 1):  # at most one counter value per turn
            for j in range(k + 1, n + 1):
                solver.add_clause([-count[t][k], -count[t][j]])
    for t in range(1, turns + 1):
        for k in range(n):  # a move from k goes to k+1 or k+2, capped at n
            solver.add_clause([-count[t - 1][k], move[t], count[t][k + 1]])
            solver.add_clause([-count[t - 1][k], -move[t], count[t][min(k + 2, n)]])
        solver.add_clause([-count[t - 1][n], count[t][n]])  # a finished game stays finished
    # The first player wins: the first turn reaching n is odd.
    for t in range(1, turns + 1):
        if t % 2 == 0:
            solver.add_clause([-count[t][n], count[t - 1][n]])
    solver.add_clause([count[turns][n]])
    return solver


for n in ([int(sys.argv[1])] if len(sys.argv) > 1 else range(1, 11)):
    with race(n) as solver:
        wins = solver.solve()
        first = solver.witness()
        print("N = %2d: the first player %s%s" % (
            n, "wins" if wins else "loses",
            ", opening with +%d" % (2 if first[1] else 1) if wins and first else ""))
