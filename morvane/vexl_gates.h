// Definitions in the clauses of the abstraction engine (vexl_gates.cpp): existential variables
// whose value the clauses fix from variables of outer levels move outward to those levels, and
// the clauses of gates are marked for the universal levels.
#ifndef VEXL_GATES_H_INCLUDED
#define VEXL_GATES_H_INCLUDED

#include "vexl_types.h"

struct VexlAbstraction;

// How a definition was found (counters in VexlAbstraction::gates_moved).
enum VexlGateKind
{
  VEXL_GATE_EQUIV = 0, // x = l (or x constant)
  VEXL_GATE_AND = 1,   // x = l1 & ... & lk (an OR is an AND of the negations)
  VEXL_GATE_XOR = 2,   // x = l1 ^ l2
  VEXL_GATE_ITE = 3,   // x = c ? t : e
  VEXL_GATE_SAT = 4,   // proved by a SAT call: the clauses admit at most one value of x
  VEXL_GATE_KINDS = 5
};

// After the engine's levels and clauses are built and before their solvers (each part left
// out by its switch):
//  - "--abs-no-gates": finds existential variables defined by their clauses over variables of
//    levels at least two outward (an existential one, or the universal one just outside an
//    existential level), moves each to the innermost existential level where all its inputs
//    are known, marks it in a->moved, drops levels left empty (merging their neighbours), sorts
//    each clause's literals by the new levels and reduces universal literals behind its
//    innermost existential one;
//  - "--abs-no-gate-clauses": marks in a->gate_clause the clauses of gates found by pattern over
//    variables of their output's level or outer ones, without cycles, which universal levels
//    then do not aim at.
void vexl_gates_apply (Vexl *vexl, VexlAbstraction *a);

#endif
