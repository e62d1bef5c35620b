// Definitions in the clauses of the abstraction engine. An existential variable x whose clauses
// over x and variables of outer levels admit at most one value of x for every value of those
// variables has that value in every play that satisfies the clauses: a strategy may choose it
// as soon as the inputs are known. Moving x outward to the innermost existential level where
// all its inputs are known keeps the formula's answer (a strategy of the new formula is one of
// the old; a winning strategy of the old one, its value of x replaced by the gate's, is one of
// the new), gives outer levels x's value to reason with, lets universal literals behind it be
// reduced, and can leave a level empty. Definitions are found by pattern (equivalence, AND and
// OR of any arity, XOR, ITE) and otherwise by one SAT call, within a budget: the clauses with x
// (x left out) and those with -x (-x left out) cannot be satisfied together. Then the clauses
// of gates found by pattern at any level are marked: a universal level gains nothing by
// leaving only those open, since giving every gate its value satisfies them all.
#include <algorithm>
#include <cadical.hpp>
#include <cstdio>
#include <cstring>

#include "vexl_abstraction.h"
#include "vexl_gates.h"

namespace
{

const uint32_t NO_LEVEL = UINT32_MAX;
const uint32_t MAX_CANDIDATES = 64;       // clauses of one variable looked at
const uint64_t SAT_LITERAL_BUDGET = 4000000; // literals given to the definability solver
const int SAT_CONFLICTS = 200;            // per definability call
const uint64_t WORK_BUDGET = 20000000;    // clause visits of the scans and wakes

struct GateScan
{
  VexlStack<uint32_t> occ_start; // by literal index, one more at the end: start in occ_list
  VexlStack<uint32_t> occ_list;  // clause indices by literal
  VexlStack<uint32_t> cand;      // clauses of the variable at hand that may define it
  VexlStack<signed char> mark;   // by literal index: scratch
  VexlStack<VarID> inputs;       // variables of the definition found
  VexlStack<uint32_t> def_clauses; // its clauses (patterns only)
  VexlStack<VarID> moved_vars;
  VexlStack<uint32_t> target;    // by VarID: the level a variable moves to (valid when moved)
  VexlStack<VarID> queue;        // variables to look at, read from the front by an index
  VexlStack<signed char> queued; // by VarID: in the queue behind the index
  CaDiCaL::Solver *solver;
  int32_t next_act;              // activation variables of the solver, above the formula's
  uint64_t sat_lits;
  uint64_t work;                 // clause visits so far
};

inline uint32_t
lit_index (LitID lit)
{
  return 2u * vexl_lit2varid (lit) + (lit < 0 ? 1u : 0u);
}

inline bool
is_type (const VexlAbstraction *a, uint32_t level, VexlQuantifierType type)
{
  return a->levels.start[level].type == type;
}

// Literal lists by literal: counted, then filled (one block each, exact sizes).
void
build_occurrences (Vexl *vexl, VexlAbstraction *a, GateScan *g)
{
  VexlMemMan *mm = vexl->mem;
  size_t num_lits = 2 * (size_t) vexl->formula.size_vars;
  for (size_t i = 0; i <= num_lits; i++)
    vexl_stack_push (mm, g->occ_start, (uint32_t) 0);
  uint32_t *start = g->occ_start.start;
  for (const LitID *p = a->lits.start; p < a->lits.top; p++)
    start[lit_index (*p) + 1]++;
  for (size_t i = 1; i <= num_lits; i++)
    start[i] += start[i - 1];
  size_t total = start[num_lits];
  for (size_t i = 0; i < total; i++)
    vexl_stack_push (mm, g->occ_list, (uint32_t) 0);
  // Fill from the back of each list, so that the start stays in place afterwards.
  uint32_t num_clauses = (uint32_t) vexl_stack_count (a->clauses);
  for (uint32_t ci = num_clauses; ci-- > 0;)
    {
      const VexlAbsClause *c = a->clauses.start + ci;
      for (uint32_t i = c->start; i < c->start + c->size; i++)
        {
          uint32_t li = lit_index (a->lits.start[i]);
          g->occ_list.start[--start[li + 1]] = ci;
        }
    }
  // Each start[li + 1] now holds the start of list li: shift back by one.
  for (size_t i = 0; i < num_lits; i++)
    start[i] = start[i + 1];
  start[num_lits] = (uint32_t) total;
}

// The clauses of x whose other variables all sit at level bound or outward. False when there
// are too many to look at.
bool
collect_candidates (Vexl *vexl, VexlAbstraction *a, GateScan *g, VarID x, uint32_t bound)
{
  vexl_stack_reset (g->cand);
  const uint32_t *lev = a->var_level.start;
  for (int sign = 0; sign < 2; sign++)
    {
      uint32_t li = 2u * x + (uint32_t) sign;
      g->work += g->occ_start.start[li + 1] - g->occ_start.start[li];
      for (uint32_t k = g->occ_start.start[li]; k < g->occ_start.start[li + 1]; k++)
        {
          const VexlAbsClause *c = a->clauses.start + g->occ_list.start[k];
          bool outer = true;
          for (uint32_t i = c->start; i < c->start + c->size && outer; i++)
            {
              VarID v = vexl_lit2varid (a->lits.start[i]);
              outer = v == x || lev[v] <= bound;
            }
          if (!outer)
            continue;
          if (vexl_stack_count (g->cand) >= MAX_CANDIDATES)
            return false;
          vexl_stack_push (vexl->mem, g->cand, g->occ_list.start[k]);
        }
    }
  return true;
}

// The literal of x in clause c (there is one: clauses have no repeated variables).
LitID
lit_of (const VexlAbstraction *a, const VexlAbsClause *c, VarID x)
{
  for (uint32_t i = c->start; i < c->start + c->size; i++)
    if (vexl_lit2varid (a->lits.start[i]) == x)
      return a->lits.start[i];
  return 0;
}

void
push_inputs_of (Vexl *vexl, const VexlAbstraction *a, GateScan *g, const VexlAbsClause *c, VarID x)
{
  for (uint32_t i = c->start; i < c->start + c->size; i++)
    {
      VarID v = vexl_lit2varid (a->lits.start[i]);
      if (v != x)
        vexl_stack_push (vexl->mem, g->inputs, v);
    }
}

// The candidate clause of exactly these literals (two, or three with l3 nonzero) in any order,
// or NO_CLAUSE.
const uint32_t NO_CLAUSE = UINT32_MAX;

uint32_t
find_clause (const VexlAbstraction *a, const GateScan *g, LitID l1, LitID l2, LitID l3)
{
  uint32_t size = l3 ? 3 : 2;
  for (const uint32_t *q = g->cand.start; q < g->cand.top; q++)
    {
      const VexlAbsClause *c = a->clauses.start + *q;
      if (c->size != size)
        continue;
      uint32_t hits = 0;
      for (uint32_t i = c->start; i < c->start + size; i++)
        {
          LitID lit = a->lits.start[i];
          hits += lit == l1 || lit == l2 || (l3 && lit == l3);
        }
      if (hits == size)
        return *q;
    }
  return NO_CLAUSE;
}

// o = l1 & ... & lk: a clause (o | -l1 | ... | -lk) and the binary clauses (-o | li). With
// k = 1 an equivalence, with k = 0 a constant.
bool
find_and (Vexl *vexl, VexlAbstraction *a, GateScan *g, VarID x, VexlGateKind *kind)
{
  signed char *mark = g->mark.start;
  for (int sign = 0; sign < 2; sign++)
    {
      LitID out = sign ? -(LitID) x : (LitID) x;
      // Mark li of every (-o | li).
      for (const uint32_t *q = g->cand.start; q < g->cand.top; q++)
        {
          const VexlAbsClause *c = a->clauses.start + *q;
          if (c->size != 2 || lit_of (a, c, x) != -out)
            continue;
          LitID other = a->lits.start[c->start] == -out ? a->lits.start[c->start + 1] : a->lits.start[c->start];
          mark[lit_index (other)] = 1;
        }
      const VexlAbsClause *found = nullptr;
      for (const uint32_t *q = g->cand.start; q < g->cand.top && !found; q++)
        {
          const VexlAbsClause *c = a->clauses.start + *q;
          if (lit_of (a, c, x) != out)
            continue;
          bool all = true;
          for (uint32_t i = c->start; i < c->start + c->size && all; i++)
            {
              LitID lit = a->lits.start[i];
              all = lit == out || mark[lit_index (-lit)];
            }
          if (all)
            found = c;
        }
      for (const uint32_t *q = g->cand.start; q < g->cand.top; q++)
        {
          const VexlAbsClause *c = a->clauses.start + *q;
          for (uint32_t i = c->start; i < c->start + c->size; i++)
            mark[lit_index (a->lits.start[i])] = 0;
        }
      if (found)
        {
          push_inputs_of (vexl, a, g, found, x);
          vexl_stack_push (vexl->mem, g->def_clauses, (uint32_t) (found - a->clauses.start));
          for (uint32_t i = found->start; i < found->start + found->size; i++)
            if (a->lits.start[i] != out)
              vexl_stack_push (vexl->mem, g->def_clauses, find_clause (a, g, -out, -a->lits.start[i], 0));
          *kind = found->size <= 2 ? VEXL_GATE_EQUIV : VEXL_GATE_AND;
          return true;
        }
    }
  return false;
}

bool
has_ternary (const VexlAbstraction *a, const GateScan *g, LitID l1, LitID l2, LitID l3)
{
  return find_clause (a, g, l1, l2, l3) != NO_CLAUSE;
}

// x = p ^ q (either parity): the four clauses over x, p, q whose literals' signs have one
// parity. x = c ? t : e: (-c | -t | x), (-c | t | -x), (c | -e | x), (c | e | -x).
bool
find_xor_ite (Vexl *vexl, VexlAbstraction *a, GateScan *g, VarID x, VexlGateKind *kind)
{
  LitID px = (LitID) x;
  for (const uint32_t *q = g->cand.start; q < g->cand.top; q++)
    {
      const VexlAbsClause *c = a->clauses.start + *q;
      if (c->size != 3 || lit_of (a, c, x) != px)
        continue;
      LitID o[2];
      uint32_t n = 0;
      for (uint32_t i = c->start; i < c->start + 3; i++)
        if (a->lits.start[i] != px)
          o[n++] = a->lits.start[i];
      // XOR: (x | p | q) with (x | -p | -q), (-x | -p | q), (-x | p | -q).
      if (has_ternary (a, g, px, -o[0], -o[1]) && has_ternary (a, g, -px, -o[0], o[1])
          && has_ternary (a, g, -px, o[0], -o[1]))
        {
          vexl_stack_push (vexl->mem, g->inputs, vexl_lit2varid (o[0]));
          vexl_stack_push (vexl->mem, g->inputs, vexl_lit2varid (o[1]));
          vexl_stack_push (vexl->mem, g->def_clauses, *q);
          vexl_stack_push (vexl->mem, g->def_clauses, find_clause (a, g, px, -o[0], -o[1]));
          vexl_stack_push (vexl->mem, g->def_clauses, find_clause (a, g, -px, -o[0], o[1]));
          vexl_stack_push (vexl->mem, g->def_clauses, find_clause (a, g, -px, o[0], -o[1]));
          *kind = VEXL_GATE_XOR;
          return true;
        }
      // ITE with p = -c, q = -t (either way round): (-x | p | -q), then (x | -p | r) and
      // (-x | -p | -r) for some r.
      for (int k = 0; k < 2; k++)
        {
          LitID p = o[k], qq = o[1 - k];
          if (!has_ternary (a, g, -px, p, -qq))
            continue;
          for (const uint32_t *r = g->cand.start; r < g->cand.top; r++)
            {
              const VexlAbsClause *d = a->clauses.start + *r;
              if (d->size != 3 || lit_of (a, d, x) != px)
                continue;
              LitID third = 0;
              bool with_not_p = false;
              for (uint32_t i = d->start; i < d->start + 3; i++)
                {
                  LitID lit = a->lits.start[i];
                  if (lit == -p)
                    with_not_p = true;
                  else if (lit != px)
                    third = lit;
                }
              if (!with_not_p || !third || !has_ternary (a, g, -px, -p, -third))
                continue;
              vexl_stack_push (vexl->mem, g->inputs, vexl_lit2varid (p));
              vexl_stack_push (vexl->mem, g->inputs, vexl_lit2varid (qq));
              vexl_stack_push (vexl->mem, g->inputs, vexl_lit2varid (third));
              vexl_stack_push (vexl->mem, g->def_clauses, *q);
              vexl_stack_push (vexl->mem, g->def_clauses, find_clause (a, g, -px, p, -qq));
              vexl_stack_push (vexl->mem, g->def_clauses, *r);
              vexl_stack_push (vexl->mem, g->def_clauses, find_clause (a, g, -px, -p, -third));
              *kind = VEXL_GATE_ITE;
              return true;
            }
        }
    }
  return false;
}

// By one SAT call: with x's own literal left out, the clauses of x and those of -x cannot be
// satisfied together (then no value of the other variables lets x take both values). Each call
// has its activation variable, retired by a unit afterwards.
bool
find_by_sat (Vexl *vexl, VexlAbstraction *a, GateScan *g, VarID x)
{
  if (g->sat_lits > SAT_LITERAL_BUDGET)
    return false;
  if (!g->solver)
    {
      g->solver = new CaDiCaL::Solver;
      g->solver->set ("quiet", 1);
      g->next_act = (int32_t) vexl->formula.size_vars + 1;
    }
  CaDiCaL::Solver *s = g->solver;
  int act = g->next_act++;
  bool pos = false, neg = false;
  for (const uint32_t *q = g->cand.start; q < g->cand.top; q++)
    {
      const VexlAbsClause *c = a->clauses.start + *q;
      for (uint32_t i = c->start; i < c->start + c->size; i++)
        {
          LitID lit = a->lits.start[i];
          if (vexl_lit2varid (lit) == x)
            (lit > 0 ? pos : neg) = true;
          else
            s->add ((int) lit);
        }
      s->add (act);
      s->add (0);
      g->sat_lits += c->size;
    }
  if (!pos || !neg)
    {
      // One polarity only: the clauses fix x only if they are unsatisfiable without it, which
      // the pattern of a constant has already seen.
      s->add (act);
      s->add (0);
      return false;
    }
  s->assume (-act);
  s->limit ("conflicts", SAT_CONFLICTS);
  int res = s->solve ();
  a->gate_sat_calls++;
  s->add (act);
  s->add (0);
  if (res != 20)
    return false;
  for (const uint32_t *q = g->cand.start; q < g->cand.top; q++)
    push_inputs_of (vexl, a, g, a->clauses.start + *q, x);
  return true;
}

// The existential variables two levels or more inward that share a clause with x go into the
// queue again: x moved outward, so they may have all their inputs outward now.
void
wake_neighbours (Vexl *vexl, VexlAbstraction *a, GateScan *g, VarID x)
{
  for (int sign = 0; sign < 2; sign++)
    {
      uint32_t li = 2u * x + (uint32_t) sign;
      g->work += g->occ_start.start[li + 1] - g->occ_start.start[li];
      for (uint32_t k = g->occ_start.start[li]; k < g->occ_start.start[li + 1]; k++)
        {
          const VexlAbsClause *c = a->clauses.start + g->occ_list.start[k];
          for (uint32_t i = c->start; i < c->start + c->size; i++)
            {
              VarID y = vexl_lit2varid (a->lits.start[i]);
              uint32_t l = a->var_level.start[y];
              if (y == x || g->queued.start[y] || l < 2 || !is_type (a, l, VEXL_QTYPE_EXISTS))
                continue;
              g->queued.start[y] = 1;
              vexl_stack_push (vexl->mem, g->queue, y);
            }
        }
    }
}

// The innermost existential level where every input is known: the innermost input's level, or
// the one after it when that one is universal.
uint32_t
target_level (const VexlAbstraction *a, const GateScan *g)
{
  uint32_t m = NO_LEVEL;
  for (const VarID *p = g->inputs.start; p < g->inputs.top; p++)
    {
      uint32_t l = a->var_level.start[*p];
      if (m == NO_LEVEL || l > m)
        m = l;
    }
  if (m == NO_LEVEL)
    return is_type (a, 0, VEXL_QTYPE_EXISTS) ? 0 : 1;
  return is_type (a, m, VEXL_QTYPE_EXISTS) ? m : m + 1;
}

// The levels again after the moves: moved variables join their new level, empty levels go,
// neighbours of one type merge; every variable gets its level and solver variable anew.
void
rebuild_levels (Vexl *vexl, VexlAbstraction *a, GateScan *g)
{
  VexlMemMan *mm = vexl->mem;
  const uint32_t *target = g->target.start;
  VexlStack<VexlAbsLevel> old = a->levels;
  a->levels.start = a->levels.top = a->levels.end = nullptr;
  uint32_t num_old = (uint32_t) vexl_stack_count (old);
  for (uint32_t L = 0; L < num_old; L++)
    {
      VexlAbsLevel *o = old.start + L;
      bool any = false;
      for (const VarID *p = o->vars.start; p < o->vars.top && !any; p++)
        any = !a->moved.start[*p];
      for (const VarID *p = g->moved_vars.start; p < g->moved_vars.top && !any; p++)
        any = target[*p] == L;
      if (!any)
        continue;
      VexlAbsLevel *l = vexl_abstraction_level_of_type (mm, a->levels, o->type);
      size_t n = vexl_stack_count (a->levels);
      for (int pass = 0; pass < 2; pass++)
        {
          const VarID *from = pass ? g->moved_vars.start : o->vars.start;
          const VarID *to = pass ? g->moved_vars.top : o->vars.top;
          for (const VarID *p = from; p < to; p++)
            {
              if (pass ? target[*p] != L : a->moved.start[*p] != 0)
                continue;
              a->var_level.start[*p] = (uint32_t) (n - 1);
              if (vexl_stack_empty (l->var_clause))
                vexl_stack_push (mm, l->var_clause, NO_LEVEL);
              vexl_stack_push (mm, l->var_clause, NO_LEVEL);
              a->var_local.start[*p] = l->next_var++;
              vexl_stack_push (mm, l->vars, *p);
            }
        }
    }
  for (VexlAbsLevel *o = old.start; o < old.top; o++)
    {
      vexl_stack_delete (mm, o->vars);
      vexl_stack_delete (mm, o->var_clause);
    }
  vexl_stack_delete (mm, old);
}

// Each clause's literals by their new level, universal ones behind the innermost existential
// one reduced, its outermost and innermost level anew.
void
resort_clauses (Vexl *vexl, VexlAbstraction *a)
{
  const uint32_t *lev = a->var_level.start;
  for (VexlAbsClause *c = a->clauses.start; c < a->clauses.top; c++)
    {
      LitID *begin = a->lits.start + c->start, *end = begin + c->size;
      std::sort (begin, end, [lev] (LitID x, LitID y) {
        return lev[vexl_lit2varid (x)] < lev[vexl_lit2varid (y)];
      });
      uint32_t inner_e = 0;
      for (LitID *p = begin; p < end; p++)
        {
          uint32_t l = lev[vexl_lit2varid (*p)];
          if (a->levels.start[l].type == VEXL_QTYPE_EXISTS && l > inner_e)
            inner_e = l;
        }
      while (end > begin && lev[vexl_lit2varid (end[-1])] > inner_e)
        {
          end--;
          if (a->cert)
            vexl_cert_abs_resorted (vexl, a, (uint32_t) (c - a->clauses.start), *end);
        }
      c->size = (uint32_t) (end - begin);
      c->min_level = lev[vexl_lit2varid (begin[0])];
      c->max_level = inner_e;
    }
}

// The clauses of gates found by pattern at every existential level, over variables of that
// level or outer ones, defined in an order without cycles (an input of the output's own level
// is defined before it, or never). Whatever the outer values, an existential player that gives
// every output its gate's value satisfies all of these clauses, so a universal level cannot win
// by leaving only such clauses open: its solver need not look for that.
void
mark_gate_clauses (Vexl *vexl, VexlAbstraction *a, GateScan *g)
{
  VexlMemMan *mm = vexl->mem;
  size_t size_vars = vexl->formula.size_vars;
  size_t num_clauses = vexl_stack_count (a->clauses);
  for (size_t i = 0; i < num_clauses; i++)
    vexl_stack_push (mm, a->gate_clause, (signed char) 0);
  // By VarID: 1 defined, 2 an input of its own level's gate that must stay undefined.
  VexlStack<signed char> state;
  state.start = state.top = state.end = nullptr;
  for (size_t i = 0; i < size_vars; i++)
    vexl_stack_push (mm, state, (signed char) 0);
  uint32_t num_levels = (uint32_t) vexl_stack_count (a->levels);
  for (uint32_t L = 0; L < num_levels && g->work <= WORK_BUDGET; L++)
    {
      if (!is_type (a, L, VEXL_QTYPE_EXISTS))
        continue;
      const VexlAbsLevel *l = a->levels.start + L;
      for (const VarID *p = l->vars.start; p < l->vars.top && g->work <= WORK_BUDGET; p++)
        {
          VarID x = *p;
          if (state.start[x] || !a->var_occurs.start[x] || !collect_candidates (vexl, a, g, x, L)
              || vexl_stack_empty (g->cand))
            continue;
          vexl_stack_reset (g->inputs);
          vexl_stack_reset (g->def_clauses);
          VexlGateKind kind;
          if (!find_and (vexl, a, g, x, &kind) && !find_xor_ite (vexl, a, g, x, &kind))
            continue;
          for (const VarID *q = g->inputs.start; q < g->inputs.top; q++)
            if (a->var_level.start[*q] == L && !state.start[*q])
              state.start[*q] = 2;
          state.start[x] = 1;
          for (const uint32_t *q = g->def_clauses.start; q < g->def_clauses.top; q++)
            if (*q != NO_CLAUSE)
              a->gate_clause.start[*q] = 1;
          if (a->cert)
            vexl_cert_abs_definition (vexl, a, x, g->def_clauses.start, vexl_stack_count (g->def_clauses), false);
          a->gates_defined++;
        }
    }
  vexl_stack_delete (mm, state);
}

// Every existential variable two levels or more inward whose definition has all its inputs
// further out moves to the innermost existential level where they are known.
void
move_defined (Vexl *vexl, VexlAbstraction *a, GateScan *g)
{
  VexlMemMan *mm = vexl->mem;
  uint32_t num_levels = (uint32_t) vexl_stack_count (a->levels);
  size_t size_vars = vexl->formula.size_vars;
  for (size_t i = 0; i < size_vars; i++)
    vexl_stack_push (mm, g->target, NO_LEVEL);
  for (size_t i = 0; i < size_vars; i++)
    vexl_stack_push (mm, a->moved, (signed char) 0);
  for (size_t i = 0; i < size_vars; i++)
    vexl_stack_push (mm, g->queued, (signed char) 0);
  // Every existential variable two levels or more inward, outer levels first; a variable that
  // moves wakes the others of its clauses, which may now have all their inputs further out.
  // Each move is justified by the levels at that moment, which only ever move outward.
  for (uint32_t L = 2; L < num_levels; L++)
    if (is_type (a, L, VEXL_QTYPE_EXISTS))
      for (const VarID *p = a->levels.start[L].vars.start; p < a->levels.start[L].vars.top; p++)
        if (a->var_occurs.start[*p])
          {
            vexl_stack_push (mm, g->queue, *p);
            g->queued.start[*p] = 1;
          }
  for (size_t head = 0; head < vexl_stack_count (g->queue) && g->work <= WORK_BUDGET; head++)
    {
      VarID x = g->queue.start[head];
      g->queued.start[x] = 0;
      uint32_t L = a->var_level.start[x];
      if (L < 2 || !collect_candidates (vexl, a, g, x, L - 2) || vexl_stack_empty (g->cand))
        continue;
      vexl_stack_reset (g->inputs);
      vexl_stack_reset (g->def_clauses);
      VexlGateKind kind;
      if (!find_and (vexl, a, g, x, &kind) && !find_xor_ite (vexl, a, g, x, &kind))
        {
          if (!find_by_sat (vexl, a, g, x))
            continue;
          kind = VEXL_GATE_SAT;
        }
      uint32_t t = target_level (a, g);
      if (t >= L)
        continue;
      a->var_level.start[x] = t;
      g->target.start[x] = t;
      if (a->cert)
        {
          const VexlStack<uint32_t> &ids = kind == VEXL_GATE_SAT ? g->cand : g->def_clauses;
          vexl_cert_abs_definition (vexl, a, x, ids.start, vexl_stack_count (ids), true);
        }
      if (!a->moved.start[x])
        {
          a->moved.start[x] = 1;
          vexl_stack_push (mm, g->moved_vars, x);
          a->gates_moved[kind]++;
        }
      wake_neighbours (vexl, a, g, x);
    }
  if (!vexl_stack_empty (g->moved_vars))
    {
      rebuild_levels (vexl, a, g);
      resort_clauses (vexl, a);
    }
}

} // namespace

void
vexl_gates_apply (Vexl *vexl, VexlAbstraction *a)
{
  VexlMemMan *mm = vexl->mem;
  uint32_t num_levels = (uint32_t) vexl_stack_count (a->levels);
  // Moves need an existential level two levels out, gate clauses a universal level.
  bool moves = !vexl->options.abs_no_gates && num_levels >= 3;
  bool marks = !vexl->options.abs_no_gate_clauses && num_levels >= 2;
  if (!moves && !marks)
    return;
  double start = vexl_abstraction_now ();
  GateScan g;
  std::memset (&g, 0, sizeof g);
  size_t size_vars = vexl->formula.size_vars;
  build_occurrences (vexl, a, &g);
  for (size_t i = 0; i < 2 * size_vars; i++)
    vexl_stack_push (mm, g.mark, (signed char) 0);
  if (moves)
    move_defined (vexl, a, &g);
  if (marks)
    mark_gate_clauses (vexl, a, &g);
  delete g.solver;
  vexl_stack_delete (mm, g.occ_start);
  vexl_stack_delete (mm, g.occ_list);
  vexl_stack_delete (mm, g.cand);
  vexl_stack_delete (mm, g.mark);
  vexl_stack_delete (mm, g.inputs);
  vexl_stack_delete (mm, g.def_clauses);
  vexl_stack_delete (mm, g.moved_vars);
  vexl_stack_delete (mm, g.target);
  vexl_stack_delete (mm, g.queue);
  vexl_stack_delete (mm, g.queued);
  a->gate_time = vexl_abstraction_now () - start;
  if (vexl->options.verbosity < 1)
    return;
  if (moves)
    std::fprintf (stderr,
                  "abstraction: moved outward by definitions: %u equivalences, %u and/or, %u "
                  "xor, %u ite, %u by SAT (%llu SAT calls); %u levels left\n",
                  a->gates_moved[VEXL_GATE_EQUIV], a->gates_moved[VEXL_GATE_AND],
                  a->gates_moved[VEXL_GATE_XOR], a->gates_moved[VEXL_GATE_ITE],
                  a->gates_moved[VEXL_GATE_SAT], (unsigned long long) a->gate_sat_calls,
                  (unsigned) vexl_stack_count (a->levels));
  if (marks)
    std::fprintf (stderr, "abstraction: %u gates whose clauses no universal level aims at\n",
                  a->gates_defined);
  std::fprintf (stderr, "abstraction: definitions and gates in %.2f s\n", a->gate_time);
}
