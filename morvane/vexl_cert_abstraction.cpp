// Certificates of the abstraction engine's answers, built from the run itself (clausal
// abstraction certified as by Rabe and Tentrup, FMCAD 2015).
//
// Every result a level's player passes outward through level p (a "win") is a pair (values of
// level p, justification J): for an existential level, whenever the outer levels satisfy every
// clause of J, these values and the levels inside satisfy every clause whose innermost level
// is p or deeper; for a universal level, whenever the outer levels leave every clause of J
// open, these values and the levels inside falsify a clause. The level above learnt exactly
// this (its refinement), and when it failed, every value of it met the condition of one of
// these wins. So the wins through level p, in order, are the case list of p's variables: the
// first case whose condition the outer values meet gives the values. When none does:
//  - existential level: only after a universal level failed because nothing but gates' clauses
//    were left to leave open (the clauses of gates are no universal level's aim); the gates of
//    the level get their gates' values, the other variables false;
//  - universal level: only when a clause is false already; any values do.
//
// Expansion: when a universal level wins, its values may also go, with the clauses that end two
// levels inward over fresh copies of that level's variables, into the existential level above
// it; that level then fails whenever no copy can answer the values. Such a failure names no
// case of the universal level: for the certificate each one is explained again without the
// copies. With the level's clauses and refinements alone (a SAT solver of its own), every value
// of the level left over leaves one expanded win's clauses without an answer; their core K
// makes a case of the universal level (the expanded values, when the outer levels falsify K),
// and a refinement that rules the value out, until none is left.
//
// Universal reduction: the engine drops universal literals behind a clause's innermost
// existential one, when the clauses are built and again after definitions moved variables.
// A Herbrand function falsifies such a literal when its clause is the first one (by innermost
// level, then index) whose other literals are all false.
//
// Definitions: a variable that a definition moved outward is, for the certificate of a true
// answer, a variable of its new level like any other (it reads only variables its old place
// could read). For a false answer the universal functions read a moved variable's definition
// over its inputs in its place: where the existential player chose otherwise, a clause of the
// definition is false.
#include <algorithm>
#include <cadical.hpp>
#include <cstdio>
#include <cstring>

#include "vexl_abstraction.h"
#include "vexl_cert.h"
#include "vexl_external.h"
#include "vexl_incremental.h"
#include "vexl_mem.h"

struct VexlAbsCertWin
{
  uint32_t level;
  uint32_t num_just;
  uint64_t bits; // offset of the level's values (one bit per variable of the level)
  uint64_t just; // offset of J in ids
  bool expanded;
};

// A run of clause ids: an existential level's failed core, or a definition of var.
struct VexlAbsCertIds
{
  uint32_t owner; // the level of a core, the variable of a definition, the win of a case
  uint32_t size;
  uint64_t start;
};

struct VexlAbsCertDrop
{
  uint32_t clause;
  LitID lit;
  uint32_t max_level;
};

struct VexlAbsCert
{
  VexlStack<VexlAbsCertWin> wins;
  VexlStack<uint32_t> bits;
  VexlStack<uint32_t> ids;
  VexlStack<VexlAbsCertIds> cores;
  VexlStack<VexlAbsCertIds> moves;   // definitions of moved variables, in the order of the moves
  VexlStack<VexlAbsCertIds> gates;   // gates of their own level, in the order found
  VexlStack<VexlAbsCertDrop> built;  // literals reduced when the clauses were built
  VexlStack<VexlAbsCertDrop> moved;  // literals reduced after the moves
  VexlStack<uint32_t> first_level;   // by VarID: the level before the moves
  VexlStack<LitID> false_clause;     // a clause of universal literals only
  bool has_false_clause;
  // Cases of universal levels from expanded wins (owner: the win), made once by the refusal.
  bool expansion_cases_done;
  const char *expansion_failure;
  uint64_t expansion_solves; // SAT calls that explained failures again
  uint64_t expansion_budget; // at most this many
  double expansion_deadline; // and until this clock time
  VexlStack<VexlAbsCertIds> expansion_cases;
};

namespace
{

const uint32_t NO_LEVEL = UINT32_MAX;
const VexlAigLit UNSET = UINT32_MAX;

// SAT calls that may explain failures after expansions again: this many, and this many more
// per iteration of the solve; and no longer than twice the solve, plus two seconds (the calls
// of the corpus formulas that got certificates: at most 3,578, on 3,099 iterations).
const uint64_t MIN_EXPANSION_BUDGET = 4000;
const uint64_t EXPANSION_BUDGET_PER_ITERATION = 4;
const double EXPANSION_TIME_FACTOR = 2.0;
const double EXPANSION_SECONDS = 2.0;

template <typename T>
void
fill (VexlMemMan *mm, VexlStack<T> &s, size_t n, T value)
{
  vexl_stack_reset (s);
  for (size_t i = 0; i < n; i++)
    vexl_stack_push (mm, s, value);
}

void
push_ids (VexlMemMan *mm, VexlAbsCert *r, VexlStack<VexlAbsCertIds> &to, uint32_t owner,
          const uint32_t *ids, size_t n)
{
  VexlAbsCertIds run = { owner, 0, (uint64_t) vexl_stack_count (r->ids) };
  for (size_t i = 0; i < n; i++)
    if (ids[i] != UINT32_MAX)
      {
        vexl_stack_push (mm, r->ids, ids[i]);
        run.size++;
      }
  vexl_stack_push (mm, to, run);
}

bool
win_bit (const VexlAbsCert *r, const VexlAbsCertWin *w, uint32_t i)
{
  return (r->bits.start[w->bits + i / 32] >> (i % 32)) & 1u;
}

// The position of every variable in its level's list.
void
positions (VexlMemMan *mm, const VexlAbstraction *a, VexlStack<uint32_t> &pos)
{
  fill (mm, pos, vexl_stack_count (a->var_level), (uint32_t) 0);
  for (const VexlAbsLevel *l = a->levels.start; l < a->levels.top; l++)
    for (uint32_t i = 0; i < vexl_stack_count (l->vars); i++)
      pos.start[l->vars.start[i]] = i;
}

uint32_t
level_of (const VexlAbstraction *a, LitID lit)
{
  return a->var_level.start[vexl_lit2varid (lit)];
}

/* ------------------------------------------------------------------------------------------
 * Expanded wins made into cases (false answers): one SAT solver over the existential level q
 * with its clauses and refinements (o_c: "satisfied by an outer level"), one over level q + 2
 * with the clauses ending there (f_c: "left out").
 * ---------------------------------------------------------------------------------------- */

struct ExpansionWork
{
  Vexl *vexl;
  VexlAbstraction *a;
  VexlAbsCert *r;
  uint32_t q;
  CaDiCaL::Solver *level;  // level q
  CaDiCaL::Solver *inner;  // level q + 2
  VexlStack<int32_t> outer_var; // by clause: o_c in 'level' (0: none yet)
  VexlStack<int32_t> flag_var;  // by clause: f_c in 'inner'
  VexlStack<signed char> in_core;
  VexlStack<uint32_t> expanded; // wins through q + 1 whose values were expanded, newest first
  VexlStack<int> active;        // assumptions of 'inner'
  VexlStack<uint32_t> core;     // K
  VexlStack<uint32_t> pos;
  int32_t next_level_var;
  int32_t next_inner_var;
};

// Adds to the solver of level q: the clauses' literals at q, with o_c for those that have
// literals further out, over the clauses in ids (one clause: satisfy one of them).
void
add_level_clause (ExpansionWork *w, const uint32_t *ids, size_t n)
{
  VexlAbstraction *a = w->a;
  for (size_t k = 0; k < n; k++)
    {
      const VexlAbsClause *c = a->clauses.start + ids[k];
      if (c->min_level > w->q)
        continue;
      for (uint32_t i = c->start; i < c->start + c->size; i++)
        {
          LitID lit = a->lits.start[i];
          if (level_of (a, lit) != w->q)
            continue;
          int local = a->var_local.start[vexl_lit2varid (lit)];
          w->level->add (lit > 0 ? local : -local);
        }
      if (c->min_level < w->q)
        {
          int32_t &o = w->outer_var.start[ids[k]];
          if (!o)
            o = w->next_level_var++;
          w->level->add (o);
        }
    }
  w->level->add (0);
}

bool
sat_at (const ExpansionWork *w, const VexlAbsClause *c, uint32_t L, const VexlAbsCertWin *win)
{
  const VexlAbstraction *a = w->a;
  for (uint32_t i = c->start; i < c->start + c->size; i++)
    {
      LitID lit = a->lits.start[i];
      if (level_of (a, lit) != L)
        continue;
      bool value;
      if (win)
        value = win_bit (w->r, win, w->pos.start[vexl_lit2varid (lit)]);
      else
        value = w->level->val (a->var_local.start[vexl_lit2varid (lit)]) > 0;
      if ((lit > 0) == value)
        return true;
    }
  return false;
}


// Explains one failure of level q (its core in the record) without the copies. False when a
// value of level q is left that no expanded win's clauses leave without an answer (or the SAT
// solver gave up).
bool
explain_failure (ExpansionWork *w, const VexlAbsCertIds *failure)
{
  VexlAbstraction *a = w->a;
  VexlAbsCert *r = w->r;
  VexlMemMan *mm = w->vexl->mem;
  const VexlAbsLevel *l2 = a->levels.start + w->q + 2;
  for (uint32_t k = 0; k < failure->size; k++)
    w->in_core.start[r->ids.start[failure->start + k]] = 1;
  bool explained = true;
  for (;;)
    {
      for (uint32_t k = 0; k < failure->size; k++)
        {
          int32_t &o = w->outer_var.start[r->ids.start[failure->start + k]];
          if (!o)
            o = w->next_level_var++;
          w->level->assume (-o);
        }
      if (r->expansion_solves > r->expansion_budget
          || ((r->expansion_solves & 15) == 0 && vexl_abstraction_now () > r->expansion_deadline))
        {
          r->expansion_solves = r->expansion_budget + 1;
          explained = false;
          break;
        }
      int res = w->level->solve ();
      r->expansion_solves++;
      if (res == 20)
        break;
      bool found = false;
      for (const uint32_t *e = w->expanded.start; res == 10 && e < w->expanded.top && !found; e++)
        {
          const VexlAbsCertWin *win = r->wins.start + *e;
          vexl_stack_reset (w->active);
          for (const uint32_t *ci = l2->inner.start; ci < l2->inner.top; ci++)
            {
              const VexlAbsClause *c = a->clauses.start + *ci;
              if (c->min_level < w->q && !w->in_core.start[*ci])
                continue;
              if (sat_at (w, c, w->q + 1, win) || sat_at (w, c, w->q, nullptr))
                continue;
              int32_t &f = w->flag_var.start[*ci];
              if (!f)
                {
                  f = w->next_inner_var++;
                  for (uint32_t i = c->start; i < c->start + c->size; i++)
                    {
                      LitID lit = a->lits.start[i];
                      if (level_of (a, lit) != w->q + 2)
                        continue;
                      int local = a->var_local.start[vexl_lit2varid (lit)];
                      w->inner->add (lit > 0 ? local : -local);
                    }
                  w->inner->add (f);
                  w->inner->add (0);
                }
              vexl_stack_push (mm, w->active, (int) *ci);
            }
          for (const int *p = w->active.start; p < w->active.top; p++)
            w->inner->assume (-w->flag_var.start[*p]);
          r->expansion_solves++;
          if (w->inner->solve () != 20)
            continue;
          // The core, trimmed by solving again with it alone (as the engine trims its cores).
          for (uint32_t round = 0; round < 3; round++)
            {
              vexl_stack_reset (w->core);
              for (const int *p = w->active.start; p < w->active.top; p++)
                if (w->inner->failed (-w->flag_var.start[*p]))
                  vexl_stack_push (mm, w->core, (uint32_t) *p);
              if (vexl_stack_count (w->core) < 2 || vexl_stack_count (w->core) == vexl_stack_count (w->active))
                break;
              vexl_stack_reset (w->active);
              for (const uint32_t *p = w->core.start; p < w->core.top; p++)
                vexl_stack_push (mm, w->active, (int) *p);
              for (const int *p = w->active.start; p < w->active.top; p++)
                w->inner->assume (-w->flag_var.start[*p]);
              r->expansion_solves++;
              if (w->inner->solve () != 20)
                break; // cannot happen: the core alone fails
            }
          push_ids (mm, r, r->expansion_cases, *e, w->core.start, vexl_stack_count (w->core));
          add_level_clause (w, w->core.start, vexl_stack_count (w->core));
          found = true;
        }
      if (!found)
        {
          explained = false;
          break;
        }
    }
  for (uint32_t k = 0; k < failure->size; k++)
    w->in_core.start[r->ids.start[failure->start + k]] = 0;
  return explained;
}

// The cases from expanded wins for every failure of an existential level that held copies.
const char *
expansion_cases (Vexl *vexl, VexlAbstraction *a, VexlAbsCert *r)
{
  VexlMemMan *mm = vexl->mem;
  const char *failure = nullptr;
  uint32_t num_levels = (uint32_t) vexl_stack_count (a->levels);
  ExpansionWork w;
  std::memset ((void *) &w, 0, sizeof w);
  w.vexl = vexl;
  w.a = a;
  w.r = r;
  positions (mm, a, w.pos);
  // The budget grows with the solve's own SAT calls.
  r->expansion_budget = MIN_EXPANSION_BUDGET + EXPANSION_BUDGET_PER_ITERATION * a->iterations;
  r->expansion_deadline = vexl_abstraction_now () + EXPANSION_TIME_FACTOR * a->solve_time + EXPANSION_SECONDS;
  size_t num_clauses = vexl_stack_count (a->clauses);
  for (uint32_t q = 0; q + 2 < num_levels && !failure; q++)
    {
      bool any = false;
      for (const VexlAbsCertIds *f = r->cores.start; f < r->cores.top && !any; f++)
        any = f->owner == q;
      if (!any)
        continue;
      w.q = q;
      vexl_stack_reset (w.expanded);
      for (uint32_t k = (uint32_t) vexl_stack_count (r->wins); k-- > 0;)
        if (r->wins.start[k].level == q + 1 && r->wins.start[k].expanded)
          vexl_stack_push (mm, w.expanded, k);
      fill (mm, w.outer_var, num_clauses, (int32_t) 0);
      fill (mm, w.flag_var, num_clauses, (int32_t) 0);
      fill (mm, w.in_core, num_clauses, (signed char) 0);
      const VexlAbsLevel *l = a->levels.start + q;
      w.next_level_var = l->next_var;
      w.next_inner_var = a->levels.start[q + 2].next_var;
      w.level = new CaDiCaL::Solver;
      w.inner = new CaDiCaL::Solver;
      w.level->set ("quiet", 1);
      w.inner->set ("quiet", 1);
      if (l->next_var > 1)
        w.level->reserve (l->next_var - 1);
      if (a->levels.start[q + 2].next_var > 1)
        w.inner->reserve (a->levels.start[q + 2].next_var - 1);
      for (const uint32_t *ci = l->inner.start; ci < l->inner.top; ci++)
        add_level_clause (&w, ci, 1);
      for (const VexlAbsCertWin *win = r->wins.start; win < r->wins.top; win++)
        if (win->level == q + 1)
          add_level_clause (&w, r->ids.start + win->just, win->num_just);
      size_t num_failures = vexl_stack_count (r->cores);
      for (size_t k = 0; k < num_failures && !failure; k++)
        if (r->cores.start[k].owner == q && !explain_failure (&w, r->cores.start + k))
          failure = r->expansion_solves > r->expansion_budget
                      ? "no certificate: explaining the failures after expansions again takes too "
                        "long (without expansion, '--abs-no-expand', it needs nothing)"
                      : "no certificate: a failure after an expansion could not be explained again";
      delete w.level;
      delete w.inner;
      w.level = w.inner = nullptr;
    }
  vexl_stack_delete (mm, w.outer_var);
  vexl_stack_delete (mm, w.flag_var);
  vexl_stack_delete (mm, w.in_core);
  vexl_stack_delete (mm, w.expanded);
  vexl_stack_delete (mm, w.active);
  vexl_stack_delete (mm, w.core);
  vexl_stack_delete (mm, w.pos);
  return failure;
}

/* ------------------------------------------------------------------------------------------
 * Building the functions.
 * ---------------------------------------------------------------------------------------- */

struct Builder
{
  Vexl *vexl;
  VexlMemMan *mm;
  VexlAig *aig;
  VexlAbstraction *a;
  VexlAbsCert *r;
  bool sat;
  VexlStack<VexlAigLit> outer_lit;   // by clause: "satisfied before level outer_stamp"
  VexlStack<uint32_t> outer_stamp;
  VexlStack<VexlAigLit> corrected;   // by VarID: a moved variable's definition (false answers)
  VexlStack<uint32_t> move_of;       // by VarID: its last move + 1, or 0
  VexlStack<signed char> visit;      // by VarID: 1 on the way, 2 done
  VexlStack<VexlAigLit> local;       // by VarID: a gate's value where no case holds
  VexlStack<uint32_t> gate_of;       // by VarID: its gate + 1, or 0
  VexlStack<VexlAigLit> conds;       // the cases' conditions of one level
  VexlStack<const VexlAbsCertWin *> case_win;
  VexlStack<VexlAigLit> value;       // per variable of one level: its function so far
};

// The graph literal of a clause literal as a function reads it: for a false answer an
// existential variable that moved stands for its definition.
VexlAigLit read_lit (Builder *b, LitID lit);

// A definition's value: true when a clause of it with x has every other literal false.
VexlAigLit
definition_value (Builder *b, const VexlAbsCertIds *def, VarID x, bool gate_level)
{
  VexlAbstraction *a = b->a;
  VexlAigLit res = VEXL_AIG_FALSE;
  for (uint32_t k = 0; k < def->size; k++)
    {
      const VexlAbsClause *c = a->clauses.start + b->r->ids.start[def->start + k];
      bool with_x = false;
      VexlAigLit all_false = VEXL_AIG_TRUE;
      for (uint32_t i = c->start; i < c->start + c->size; i++)
        {
          LitID lit = a->lits.start[i];
          VarID v = vexl_lit2varid (lit);
          if (v == x)
            {
              with_x = lit > 0;
              continue;
            }
          VexlAigLit l;
          if (gate_level && a->var_level.start[v] == a->var_level.start[x])
            {
              // A variable of the gate's own level: its value where no case holds.
              VexlAigLit val = b->local.start[v] == UNSET ? VEXL_AIG_FALSE : b->local.start[v];
              l = lit > 0 ? val : vexl_aig_not (val);
            }
          else
            l = read_lit (b, lit);
          all_false = vexl_aig_and (b->mm, b->aig, all_false, vexl_aig_not (l));
        }
      if (with_x)
        res = vexl_aig_or (b->mm, b->aig, res, all_false);
    }
  return res;
}

// A moved variable's definition over its inputs, the inputs that moved read the same way
// (depth first over the definitions' literals; the definitions have no cycles, a literal met
// again on the path reads the variable itself).
struct DefFrame
{
  VarID var;
  uint32_t clause; // position in the definition's clauses
  uint32_t lit;    // position in that clause
};

VexlAigLit
corrected_var (Builder *b, VarID x)
{
  if (b->corrected.start[x] != UNSET)
    return b->corrected.start[x];
  VexlAbstraction *a = b->a;
  VexlAbsCert *r = b->r;
  VexlStack<DefFrame> path = {};
  DefFrame first = { x, 0, 0 };
  vexl_stack_push (b->mm, path, first);
  b->visit.start[x] = 1;
  while (!vexl_stack_empty (path))
    {
      DefFrame &f = path.top[-1];
      const VexlAbsCertIds *def = r->moves.start + b->move_of.start[f.var] - 1;
      VarID next = 0;
      while (!next && f.clause < def->size)
        {
          const VexlAbsClause *c = a->clauses.start + r->ids.start[def->start + f.clause];
          if (f.lit >= c->size)
            {
              f.clause++;
              f.lit = 0;
              continue;
            }
          VarID v = vexl_lit2varid (a->lits.start[c->start + f.lit++]);
          if (v != f.var && b->move_of.start[v] && !b->visit.start[v])
            next = v;
        }
      if (next)
        {
          b->visit.start[next] = 1;
          DefFrame g = { next, 0, 0 };
          vexl_stack_push (b->mm, path, g);
          continue;
        }
      VarID y = f.var;
      path.top--;
      b->corrected.start[y] = definition_value (b, def, y, false);
      b->visit.start[y] = 2;
    }
  vexl_stack_delete (b->mm, path);
  return b->corrected.start[x];
}

VexlAigLit
read_lit (Builder *b, LitID lit)
{
  VarID v = vexl_lit2varid (lit);
  if (!b->sat && b->move_of.start[v] && b->visit.start[v] != 1)
    {
      VexlAigLit d = corrected_var (b, v);
      return lit > 0 ? d : vexl_aig_not (d);
    }
  return vexl_aig_lit (b->mm, b->aig, lit);
}

// "Clause ci has a true literal before level p".
VexlAigLit
outer_sat (Builder *b, uint32_t ci, uint32_t p)
{
  if (b->outer_stamp.start[ci] == p + 1)
    return b->outer_lit.start[ci];
  VexlAbstraction *a = b->a;
  const VexlAbsClause *c = a->clauses.start + ci;
  VexlAigLit res = VEXL_AIG_FALSE;
  for (uint32_t i = c->start; i < c->start + c->size; i++)
    {
      LitID lit = a->lits.start[i];
      if (level_of (a, lit) >= p)
        break; // sorted by level
      res = vexl_aig_or (b->mm, b->aig, res, read_lit (b, lit));
    }
  b->outer_stamp.start[ci] = p + 1;
  b->outer_lit.start[ci] = res;
  return res;
}

// The condition of a case at level p: the outer levels satisfy every clause (true answer) or
// leave every clause open (false answer).
VexlAigLit
condition (Builder *b, const uint32_t *ids, uint32_t n, uint32_t p)
{
  VexlAigLit res = VEXL_AIG_TRUE;
  for (uint32_t k = 0; k < n && res != VEXL_AIG_FALSE; k++)
    {
      VexlAigLit s = outer_sat (b, ids[k], p);
      res = vexl_aig_and (b->mm, b->aig, res, b->sat ? s : vexl_aig_not (s));
    }
  return res;
}

// The case list of level p into b->value (one literal per variable of the level, started with
// the values where no case holds): the first case whose condition holds gives the values.
void
case_list (Builder *b, uint32_t p)
{
  VexlAbsCert *r = b->r;
  const VexlAbsLevel *l = b->a->levels.start + p;
  vexl_stack_reset (b->conds);
  vexl_stack_reset (b->case_win);
  for (const VexlAbsCertWin *w = r->wins.start; w < r->wins.top; w++)
    if (w->level == p)
      {
        vexl_stack_push (b->mm, b->conds, condition (b, r->ids.start + w->just, w->num_just, p));
        vexl_stack_push (b->mm, b->case_win, w);
      }
  if (!b->sat)
    for (const VexlAbsCertIds *e = r->expansion_cases.start; e < r->expansion_cases.top; e++)
      if (r->wins.start[e->owner].level == p)
        {
          vexl_stack_push (b->mm, b->conds, condition (b, r->ids.start + e->start, e->size, p));
          const VexlAbsCertWin *w = r->wins.start + e->owner;
          vexl_stack_push (b->mm, b->case_win, w);
        }
  size_t num_cases = vexl_stack_count (b->conds);
  uint32_t num_vars = (uint32_t) vexl_stack_count (l->vars);
  for (size_t k = num_cases; k-- > 0;)
    {
      VexlAigLit cond = b->conds.start[k];
      if (cond == VEXL_AIG_FALSE)
        continue;
      const VexlAbsCertWin *w = b->case_win.start[k];
      for (uint32_t i = 0; i < num_vars; i++)
        {
          VexlAigLit &f = b->value.start[i];
          f = win_bit (r, w, i) ? vexl_aig_or (b->mm, b->aig, cond, f)
                                : vexl_aig_and (b->mm, b->aig, vexl_aig_not (cond), f);
        }
    }
}

// Skolem functions, level by level from the outside: gates where no case holds.
void
skolem_functions (Builder *b)
{
  VexlAbstraction *a = b->a;
  VexlAbsCert *r = b->r;
  uint32_t num_levels = (uint32_t) vexl_stack_count (a->levels);
  for (uint32_t p = 0; p < num_levels; p++)
    {
      const VexlAbsLevel *l = a->levels.start + p;
      if (l->type != VEXL_QTYPE_EXISTS)
        continue;
      for (const VexlAbsCertIds *g = r->gates.start; g < r->gates.top; g++)
        if (a->var_level.start[g->owner] == p)
          b->local.start[g->owner] = definition_value (b, g, g->owner, true);
      uint32_t num_vars = (uint32_t) vexl_stack_count (l->vars);
      vexl_stack_reset (b->value);
      for (uint32_t i = 0; i < num_vars; i++)
        {
          VexlAigLit d = b->local.start[l->vars.start[i]];
          vexl_stack_push (b->mm, b->value, d == UNSET ? VEXL_AIG_FALSE : d);
        }
      case_list (b, p);
      for (uint32_t i = 0; i < num_vars; i++)
        vexl_aig_set_function (b->mm, b->aig, l->vars.start[i], b->value.start[i]);
    }
}

// Universal reduction undone for one set of reduced literals: per literal its clause's
// "first clause whose kept literals are all false", in the order (innermost level, clause).
enum ReductionKind
{
  REDUCED_GIVEN = 0, // when the clause was added to the formula (clause: index in 'given')
  REDUCED_BUILT = 1, // when the engine built its clauses
  REDUCED_MOVED = 2  // after definitions moved variables
};

struct Reduction
{
  const VexlStack<VexlAbsCertDrop> *drops;
  int kind;
  const VexlConstraint *const *given; // the formula's clauses of REDUCED_GIVEN
  VexlStack<uint32_t> order;      // drops by (level, clause)
  VexlStack<uint32_t> by_var;     // drops by variable
  VexlStack<VexlAigLit> first;    // by drop: its clause is the first false one
  size_t next;
  VexlAigLit any;                 // some clause before 'next' is false
};

uint32_t
drop_level (const Builder *b, const Reduction *red, uint32_t k)
{
  const VexlAbsCertDrop *d = red->drops->start + k;
  return red->kind != REDUCED_MOVED ? d->max_level : b->a->clauses.start[d->clause].max_level;
}

void
reduction_init (Builder *b, Reduction *red, const VexlStack<VexlAbsCertDrop> *drops, int kind)
{
  std::memset ((void *) red, 0, sizeof *red);
  red->drops = drops;
  red->kind = kind;
  red->any = VEXL_AIG_FALSE;
  uint32_t n = (uint32_t) vexl_stack_count (*drops);
  for (uint32_t k = 0; k < n; k++)
    {
      vexl_stack_push (b->mm, red->order, k);
      vexl_stack_push (b->mm, red->by_var, k);
      vexl_stack_push (b->mm, red->first, VEXL_AIG_FALSE);
    }
  const VexlAbsCertDrop *d = drops->start;
  std::sort (red->order.start, red->order.top, [b, red, d] (uint32_t x, uint32_t y) {
    uint32_t lx = drop_level (b, red, x), ly = drop_level (b, red, y);
    return lx != ly ? lx < ly : d[x].clause != d[y].clause ? d[x].clause < d[y].clause : x < y;
  });
  std::sort (red->by_var.start, red->by_var.top, [d] (uint32_t x, uint32_t y) {
    VarID vx = vexl_lit2varid (d[x].lit), vy = vexl_lit2varid (d[y].lit);
    return vx != vy ? vx < vy : x < y;
  });
}

void
reduction_delete (Builder *b, Reduction *red)
{
  vexl_stack_delete (b->mm, red->order);
  vexl_stack_delete (b->mm, red->by_var);
  vexl_stack_delete (b->mm, red->first);
}

// "Every literal of the clause kept (and, for a clause reduced when built, those reduced after
// the moves) is false".
VexlAigLit
clause_false (Builder *b, const Reduction *red, uint32_t ci, const Reduction *moved)
{
  VexlAbstraction *a = b->a;
  VexlAigLit res = VEXL_AIG_TRUE;
  if (red->kind == REDUCED_GIVEN)
    {
      const VexlConstraint *c = red->given[ci];
      for (uint32_t i = 0; i < c->num_lits; i++)
        res = vexl_aig_and (b->mm, b->aig, res, vexl_aig_not (vexl_aig_lit (b->mm, b->aig, c->lits[i])));
      return res;
    }
  const VexlAbsClause *c = a->clauses.start + ci;
  bool built = red->kind == REDUCED_BUILT;
  for (uint32_t i = c->start; i < c->start + c->size; i++)
    {
      LitID lit = a->lits.start[i];
      VexlAigLit l = built ? vexl_aig_lit (b->mm, b->aig, lit) : read_lit (b, lit);
      res = vexl_aig_and (b->mm, b->aig, res, vexl_aig_not (l));
    }
  if (built)
    for (const VexlAbsCertDrop *d = moved->drops->start; d < moved->drops->top; d++)
      if (d->clause == ci)
        res = vexl_aig_and (b->mm, b->aig, res, vexl_aig_not (vexl_aig_lit (b->mm, b->aig, d->lit)));
  return res;
}

// Takes in the clauses of innermost level before 'level'.
void
reduction_advance (Builder *b, Reduction *red, uint32_t level, const Reduction *moved)
{
  size_t n = vexl_stack_count (red->order);
  const VexlAbsCertDrop *d = red->drops->start;
  while (red->next < n && drop_level (b, red, red->order.start[red->next]) < level)
    {
      uint32_t ci = d[red->order.start[red->next]].clause;
      VexlAigLit f = clause_false (b, red, ci, moved);
      VexlAigLit first = vexl_aig_and (b->mm, b->aig, f, vexl_aig_not (red->any));
      red->any = vexl_aig_or (b->mm, b->aig, red->any, f);
      while (red->next < n && d[red->order.start[red->next]].clause == ci)
        red->first.start[red->order.start[red->next++]] = first;
    }
}

// u's function g, overridden where a clause u was reduced from is the first false one.
VexlAigLit
reduction_apply (Builder *b, const Reduction *red, VarID u, VexlAigLit g)
{
  const VexlAbsCertDrop *d = red->drops->start;
  const uint32_t *lo = std::lower_bound (red->by_var.start, red->by_var.top, u,
                                         [d] (uint32_t k, VarID v) { return vexl_lit2varid (d[k].lit) < v; });
  VexlAigLit must_false = VEXL_AIG_FALSE, must_true = VEXL_AIG_FALSE;
  for (const uint32_t *p = lo; p < red->by_var.top && vexl_lit2varid (d[*p].lit) == u; p++)
    {
      VexlAigLit &side = d[*p].lit > 0 ? must_false : must_true;
      side = vexl_aig_or (b->mm, b->aig, side, red->first.start[*p]);
    }
  if (must_false == VEXL_AIG_FALSE && must_true == VEXL_AIG_FALSE)
    return g;
  return vexl_aig_and (b->mm, b->aig, vexl_aig_not (must_false), vexl_aig_or (b->mm, b->aig, must_true, g));
}

// The universal literals that went when the formula's clauses were added (the steps of
// "--cert" hold the clauses before), by the declared scope of each clause's innermost literal
// (the clean-up may merge blocks whose universal block between went: the declared prefix
// orders them).
void
given_reductions (Builder *b, VexlStack<VexlAbsCertDrop> &drops,
                  VexlStack<const VexlConstraint *> &clauses)
{
  Vexl *vexl = b->vexl;
  const VexlFormula *f = &vexl->formula;
  VexlStack<LitID> unreduced = {};
  VexlStack<signed char> kept = {};
  fill (b->mm, kept, f->size_vars, (signed char) 0);
  for (const VexlConstraint *c = f->clauses.first; c; c = c->next)
    {
      if (c->disabled || !vexl_cert_unreduced_clause (vexl, c->id, unreduced))
        continue;
      uint32_t nesting = 0;
      for (uint32_t i = 0; i < c->num_lits; i++)
        {
          VarID v = vexl_lit2varid (c->lits[i]);
          kept.start[v] = 1;
          nesting = std::max (nesting, vexl_decl_scope_of (vexl, v));
        }
      uint32_t index = (uint32_t) vexl_stack_count (clauses);
      bool any = false;
      for (const LitID *p = unreduced.start; p < unreduced.top; p++)
        {
          VarID v = vexl_lit2varid (*p);
          if (v < f->size_vars && kept.start[v])
            continue;
          VexlAbsCertDrop d = { index, *p, nesting };
          vexl_stack_push (b->mm, drops, d);
          any = true;
        }
      for (uint32_t i = 0; i < c->num_lits; i++)
        kept.start[vexl_lit2varid (c->lits[i])] = 0;
      if (any)
        vexl_stack_push (b->mm, clauses, c);
    }
  vexl_stack_delete (b->mm, unreduced);
  vexl_stack_delete (b->mm, kept);
}

bool
in_formula (const Vexl *vexl, VarID v)
{
  const VexlFormula *f = &vexl->formula;
  return v < f->size_vars && f->vars[v].id && f->vars[v].scope;
}

// Herbrand functions, level by level from the outside; with 'cases' false only the reductions
// of the formula's clauses on the functions set already (the formula was false at once).
void
herbrand_functions (Builder *b, bool cases)
{
  VexlAbstraction *a = b->a;
  VexlAbsCert *r = b->r;
  VexlStack<VexlAbsCertDrop> given_drops = {};
  VexlStack<const VexlConstraint *> given_clauses = {};
  given_reductions (b, given_drops, given_clauses);
  Reduction moved, built, given;
  reduction_init (b, &moved, &r->moved, REDUCED_MOVED);
  reduction_init (b, &built, &r->built, REDUCED_BUILT);
  reduction_init (b, &given, &given_drops, REDUCED_GIVEN);
  given.given = given_clauses.start;
  uint32_t num_levels = (uint32_t) vexl_stack_count (a->levels);
  for (uint32_t p = 0; p < num_levels; p++)
    {
      const VexlAbsLevel *l = a->levels.start + p;
      if (l->type != VEXL_QTYPE_FORALL)
        continue;
      uint32_t num_vars = (uint32_t) vexl_stack_count (l->vars);
      vexl_stack_reset (b->value);
      for (uint32_t i = 0; i < num_vars; i++)
        vexl_stack_push (b->mm, b->value, cases ? VEXL_AIG_FALSE : vexl_aig_var (b->mm, b->aig, l->vars.start[i]));
      if (cases)
        {
          case_list (b, p);
          reduction_advance (b, &moved, p, nullptr);
        }
      for (uint32_t i = 0; i < num_vars; i++)
        {
          VarID u = l->vars.start[i];
          VexlAigLit g = b->value.start[i];
          if (cases)
            {
              g = reduction_apply (b, &moved, u, g);
              reduction_advance (b, &built, r->first_level.start[u], &moved);
              g = reduction_apply (b, &built, u, g);
            }
          reduction_advance (b, &given, vexl_decl_scope_of (b->vexl, u), nullptr);
          g = reduction_apply (b, &given, u, g);
          vexl_aig_set_function (b->mm, b->aig, u, g);
        }
    }
  // Universal variables that occurred only where reduction took them out.
  reduction_advance (b, &given, UINT32_MAX, nullptr);
  for (const uint32_t *k = given.by_var.start; k < given.by_var.top; k++)
    {
      VarID u = vexl_lit2varid (given_drops.start[*k].lit);
      if (in_formula (b->vexl, u) || vexl_aig_has_function (b->aig, u)
          || !vexl_aig_is_declared (b->aig, u))
        continue;
      vexl_aig_set_function (b->mm, b->aig, u, reduction_apply (b, &given, u, VEXL_AIG_FALSE));
    }
  reduction_delete (b, &moved);
  reduction_delete (b, &built);
  reduction_delete (b, &given);
  vexl_stack_delete (b->mm, given_drops);
  vexl_stack_delete (b->mm, given_clauses);
}

} // namespace

/* ------------------------------------------------------------------------------------------
 * The record.
 * ---------------------------------------------------------------------------------------- */

VexlAbsCert *
vexl_cert_abs_create (VexlMemMan *mm)
{
  VexlAbsCert *r = (VexlAbsCert *) vexl_malloc (mm, sizeof (VexlAbsCert));
  std::memset ((void *) r, 0, sizeof *r);
  return r;
}

void
vexl_cert_abs_delete (VexlMemMan *mm, VexlAbsCert *r)
{
  if (!r)
    return;
  vexl_stack_delete (mm, r->wins);
  vexl_stack_delete (mm, r->bits);
  vexl_stack_delete (mm, r->ids);
  vexl_stack_delete (mm, r->cores);
  vexl_stack_delete (mm, r->moves);
  vexl_stack_delete (mm, r->gates);
  vexl_stack_delete (mm, r->built);
  vexl_stack_delete (mm, r->moved);
  vexl_stack_delete (mm, r->first_level);
  vexl_stack_delete (mm, r->false_clause);
  vexl_stack_delete (mm, r->expansion_cases);
  vexl_free (mm, r, sizeof (VexlAbsCert));
}

void
vexl_cert_abs_reduced (Vexl *vexl, VexlAbstraction *a, uint32_t clause, LitID lit, uint32_t max_level)
{
  VexlAbsCertDrop d = { clause, lit, max_level };
  vexl_stack_push (vexl->mem, a->cert->built, d);
}

void
vexl_cert_abs_resorted (Vexl *vexl, VexlAbstraction *a, uint32_t clause, LitID lit)
{
  VexlAbsCertDrop d = { clause, lit, 0 };
  vexl_stack_push (vexl->mem, a->cert->moved, d);
}

void
vexl_cert_abs_levels (Vexl *vexl, VexlAbstraction *a)
{
  VexlAbsCert *r = a->cert;
  vexl_stack_reset (r->first_level);
  for (const uint32_t *p = a->var_level.start; p < a->var_level.top; p++)
    vexl_stack_push (vexl->mem, r->first_level, *p);
}

void
vexl_cert_abs_false_clause (Vexl *vexl, VexlAbstraction *a)
{
  VexlAbsCert *r = a->cert;
  r->has_false_clause = true;
  for (const int *p = a->buffer.start; p < a->buffer.top; p++)
    vexl_stack_push (vexl->mem, r->false_clause, (LitID) *p);
}

void
vexl_cert_abs_win (Vexl *vexl, VexlAbstraction *a, uint32_t p)
{
  VexlMemMan *mm = vexl->mem;
  VexlAbsCert *r = a->cert;
  const VexlAbsLevel *l = a->levels.start + p;
  VexlAbsCertWin w;
  w.level = p;
  w.num_just = (uint32_t) vexl_stack_count (a->just);
  w.bits = (uint64_t) vexl_stack_count (r->bits);
  w.just = (uint64_t) vexl_stack_count (r->ids);
  w.expanded = false;
  uint32_t word = 0, n = (uint32_t) vexl_stack_count (l->vars);
  for (uint32_t i = 0; i < n; i++)
    {
      if (a->value.start[l->vars.start[i]] > 0)
        word |= 1u << (i % 32);
      if (i % 32 == 31 || i + 1 == n)
        {
          vexl_stack_push (mm, r->bits, word);
          word = 0;
        }
    }
  for (const uint32_t *q = a->just.start; q < a->just.top; q++)
    vexl_stack_push (mm, r->ids, *q);
  vexl_stack_push (mm, r->wins, w);
}

void
vexl_cert_abs_core (Vexl *vexl, VexlAbstraction *a, uint32_t level)
{
  const VexlAbsLevel *l = a->levels.start + level;
  if (l->type != VEXL_QTYPE_EXISTS || !l->expansions)
    return;
  push_ids (vexl->mem, a->cert, a->cert->cores, level, a->just.start, vexl_stack_count (a->just));
}

void
vexl_cert_abs_expanded (VexlAbstraction *a)
{
  VexlAbsCert *r = a->cert;
  if (!vexl_stack_empty (r->wins))
    r->wins.top[-1].expanded = true;
}

void
vexl_cert_abs_definition (Vexl *vexl, VexlAbstraction *a, VarID x, const uint32_t *ids,
                          size_t num_ids, bool moved)
{
  VexlAbsCert *r = a->cert;
  push_ids (vexl->mem, r, moved ? r->moves : r->gates, x, ids, num_ids);
}

/* ------------------------------------------------------------------------------------------
 * The entries.
 * ---------------------------------------------------------------------------------------- */

const char *
vexl_cert_abstraction_refusal (Vexl *vexl)
{
  VexlAbstraction *a = vexl->abstraction;
  if (!a || !a->cert)
    return "no certificate: the engine's record of the last solve is gone";
  const VexlFormula *f = &vexl->formula;
  VexlQuantifierType certified = vexl->result == VEXL_RESULT_SAT ? VEXL_QTYPE_EXISTS : VEXL_QTYPE_FORALL;
  for (VarID v = 1; v < f->size_vars && v < vexl_stack_count (a->var_level); v++)
    {
      const VexlVar *var = f->vars + v;
      // A universal variable fixed for a false answer could also need to falsify a literal
      // that went when its clause was added: refused as well.
      if (var->id && var->scope && (var->scope->type != certified || certified == VEXL_QTYPE_FORALL)
          && a->var_level.start[v] == NO_LEVEL && var->assignment != VEXL_ASSIGNMENT_UNDEF)
        return "no certificate: an earlier solve fixed variables that the certificate must leave open";
    }
  VexlAbsCert *r = a->cert;
  if (certified == VEXL_QTYPE_FORALL && !r->has_false_clause && !r->expansion_cases_done)
    {
      r->expansion_cases_done = true;
      r->expansion_failure = expansion_cases (vexl, a, r);
    }
  return certified == VEXL_QTYPE_FORALL ? r->expansion_failure : nullptr;
}

void
vexl_cert_abstraction_functions (Vexl *vexl, VexlAig *aig)
{
  VexlAbstraction *a = vexl->abstraction;
  VexlAbsCert *r = a->cert;
  VexlMemMan *mm = vexl->mem;
  const VexlFormula *f = &vexl->formula;
  bool sat = vexl_aig_certified (aig) == VEXL_QTYPE_EXISTS;
  VexlQuantifierType certified = vexl_aig_certified (aig);
  size_t num_vars = vexl_stack_count (a->var_level);
  // Variables fixed before the solve keep their values.
  for (VarID v = 1; v < f->size_vars && v < num_vars; v++)
    {
      const VexlVar *var = f->vars + v;
      if (var->id && var->scope && var->scope->type == certified && a->var_level.start[v] == NO_LEVEL
          && var->assignment != VEXL_ASSIGNMENT_UNDEF)
        vexl_aig_set_function (mm, aig, v,
                               var->assignment == VEXL_ASSIGNMENT_TRUE ? VEXL_AIG_TRUE : VEXL_AIG_FALSE);
    }
  if (r->has_false_clause && !sat)
    {
      // Falsifying the clause of universal literals only.
      for (const LitID *p = r->false_clause.start; p < r->false_clause.top; p++)
        vexl_aig_set_function (mm, aig, vexl_lit2varid (*p), *p > 0 ? VEXL_AIG_FALSE : VEXL_AIG_TRUE);
    }
  Builder b;
  std::memset ((void *) &b, 0, sizeof b);
  b.vexl = vexl;
  b.mm = mm;
  b.aig = aig;
  b.a = a;
  b.r = r;
  b.sat = sat;
  size_t num_clauses = vexl_stack_count (a->clauses);
  fill (mm, b.outer_lit, num_clauses, VEXL_AIG_FALSE);
  fill (mm, b.outer_stamp, num_clauses, (uint32_t) 0);
  fill (mm, b.corrected, num_vars, UNSET);
  fill (mm, b.move_of, num_vars, (uint32_t) 0);
  fill (mm, b.visit, num_vars, (signed char) 0);
  fill (mm, b.local, num_vars, UNSET);
  for (uint32_t k = 0; k < vexl_stack_count (r->moves); k++)
    b.move_of.start[r->moves.start[k].owner] = k + 1;
  if (sat)
    skolem_functions (&b);
  else
    herbrand_functions (&b, !r->has_false_clause);
  if (vexl->options.verbosity >= 1)
    std::fprintf (stderr,
                  "abstraction certificate: %zu wins, %zu cases from expanded wins (%llu SAT calls), "
                  "%zu moved variables, %zu gates, %zu reduced literals, %zu graph nodes\n",
                  vexl_stack_count (r->wins), vexl_stack_count (r->expansion_cases),
                  (unsigned long long) r->expansion_solves,
                  vexl_stack_count (r->moves), vexl_stack_count (r->gates),
                  vexl_stack_count (r->built) + vexl_stack_count (r->moved),
                  vexl_aig_num_nodes (aig));
  vexl_stack_delete (mm, b.outer_lit);
  vexl_stack_delete (mm, b.outer_stamp);
  vexl_stack_delete (mm, b.corrected);
  vexl_stack_delete (mm, b.move_of);
  vexl_stack_delete (mm, b.visit);
  vexl_stack_delete (mm, b.local);
  vexl_stack_delete (mm, b.gate_of);
  vexl_stack_delete (mm, b.conds);
  vexl_stack_delete (mm, b.case_win);
  vexl_stack_delete (mm, b.value);
}
