// The clausal-abstraction engine ("--engine=abstraction"): counterexample-guided abstraction
// refinement over the quantifier levels, one CaDiCaL solver per level. An existential level
// looks for values that satisfy the clauses the outer levels left open, a universal level for
// values that leave one of them open; a level whose solver fails passes outward the clauses of
// its failed assumptions, and the level above, whose opponent just won, learns from them.
#include <algorithm>
#include <cadical.hpp>
#include <climits>
#include <cstdio>
#include <cstring>

#include "vexl_abstraction.h"
#include "vexl_error.h"
#include "vexl_incremental.h"
#include "vexl_preprocess.h"
#include "vexl_search.h"

namespace
{

const uint32_t NO_LEVEL = UINT32_MAX;

// Expansions into a level whose second level inward is not the innermost.
const uint64_t MAX_INNER_EXPANSIONS = 256;

// Guesses of a universal level that a level inside answered, before it stops guessing: with
// aims dropped, at least this many, or a quarter of its aims.
const uint32_t MAX_WRONG_GUESSES = 16;

// Conflicts of one guess solve before the level gives its guess up.
const int MAX_GUESS_CONFLICTS = 1000;

// Asks the client's callback (every 64 calls: CaDiCaL asks often) and samples the SAT solvers'
// memory when a sample is due, so that a long SAT call is held to "--max-space" too.
struct AbsTerminator : CaDiCaL::Terminator
{
  Vexl *vexl;
  uint32_t count;

  bool
  terminate () override
  {
    VexlAbstraction *a = vexl->abstraction;
    if (a->stop)
      return true;
    if ((++count & 63) != 0)
      return false;
    if (vexl->terminate && vexl->terminate (vexl->terminate_state))
      {
        a->stop = true;
        if (vexl->options.verbosity >= 2)
          std::fputs ("Aborting on request of the client.\n", stderr);
        return true;
      }
    vexl_abstraction_sample_memory_due (vexl);
    return false;
  }
};

VexlQuantifierType
opponent (VexlQuantifierType type)
{
  return type == VEXL_QTYPE_EXISTS ? VEXL_QTYPE_FORALL : VEXL_QTYPE_EXISTS;
}

// Fills a stack to n elements with a value.
template <typename T>
void
stack_fill (VexlMemMan *mm, VexlStack<T> &s, size_t n, T value)
{
  vexl_stack_reset (s);
  for (size_t i = 0; i < n; i++)
    vexl_stack_push (mm, s, value);
}

void
delete_solvers (VexlAbstraction *a)
{
  for (VexlAbsLevel *l = a->levels.start; l < a->levels.top; l++)
    if (l->solver)
      {
        delete l->solver;
        l->solver = nullptr;
      }
}

void
release_state (Vexl *vexl, VexlAbstraction *a)
{
  VexlMemMan *mm = vexl->mem;
  delete_solvers (a);
  for (VexlAbsLevel *l = a->levels.start; l < a->levels.top; l++)
    {
      vexl_stack_delete (mm, l->vars);
      vexl_stack_delete (mm, l->occs);
      vexl_stack_delete (mm, l->rel);
      vexl_stack_delete (mm, l->inner);
      vexl_stack_delete (mm, l->var_clause);
      vexl_stack_delete (mm, l->guess_aims);
    }
  vexl_stack_delete (mm, a->levels);
  vexl_stack_delete (mm, a->clauses);
  vexl_stack_delete (mm, a->lits);
  vexl_stack_delete (mm, a->var_level);
  vexl_stack_delete (mm, a->var_local);
  vexl_stack_delete (mm, a->value);
  vexl_stack_delete (mm, a->var_occurs);
  vexl_stack_delete (mm, a->just);
  vexl_stack_delete (mm, a->just_spare);
  vexl_stack_delete (mm, a->clause_mark);
  vexl_stack_delete (mm, a->buffer);
  vexl_stack_delete (mm, a->expand_map);
  vexl_stack_delete (mm, a->moved);
  vexl_stack_delete (mm, a->gate_clause);
  vexl_cert_abs_delete (mm, a->cert);
  a->cert = nullptr;
}

/* ------------------------------------------------------------------------------------------
 * The levels and clauses of the engine.
 * ---------------------------------------------------------------------------------------- */

// A new solver variable of a level: a block variable (clause NO_LEVEL) or a clause's selector.
int32_t
new_var (VexlMemMan *mm, VexlAbsLevel *l, uint32_t clause)
{
  if (vexl_stack_empty (l->var_clause))
    vexl_stack_push (mm, l->var_clause, NO_LEVEL); // variable 0 does not exist
  vexl_stack_push (mm, l->var_clause, clause);
  return l->next_var++;
}

// The quantifier levels: the scopes without their assigned variables (level-0 values of an
// earlier solve), empty ones dropped and neighbours of one type merged.
void
build_levels (Vexl *vexl, VexlAbstraction *a)
{
  VexlMemMan *mm = vexl->mem;
  VexlFormula *f = &vexl->formula;
  stack_fill (mm, a->var_level, f->size_vars, NO_LEVEL);
  stack_fill (mm, a->var_local, f->size_vars, (int32_t) 0);
  stack_fill (mm, a->value, f->size_vars, (signed char) 0);
  stack_fill (mm, a->var_occurs, f->size_vars, (signed char) 0);
  for (VexlScope *s = f->scopes.first; s; s = s->next)
    {
      bool any = false;
      for (VarID *p = s->vars.start; p < s->vars.top && !any; p++)
        any = f->vars[*p].assignment == VEXL_ASSIGNMENT_UNDEF;
      if (!any)
        continue;
      VexlAbsLevel *l = vexl_abstraction_level_of_type (mm, a->levels, s->type);
      size_t n = vexl_stack_count (a->levels);
      for (VarID *p = s->vars.start; p < s->vars.top; p++)
        if (f->vars[*p].assignment == VEXL_ASSIGNMENT_UNDEF)
          {
            a->var_level.start[*p] = (uint32_t) (n - 1);
            a->var_local.start[*p] = new_var (mm, l, NO_LEVEL);
            vexl_stack_push (mm, l->vars, *p);
            a->num_vars++;
          }
    }
}

// Copies the clauses: those satisfied by assigned variables and tautologies are left out,
// false and repeated literals dropped, universal literals behind the innermost existential
// one reduced. Returns false at a clause left with universal literals only (the formula is
// false), which stays in the buffer.
bool
build_clauses (Vexl *vexl, VexlAbstraction *a)
{
  VexlMemMan *mm = vexl->mem;
  VexlFormula *f = &vexl->formula;
  uint32_t *lev = a->var_level.start;
  signed char *seen = a->value.start; // scratch, all 0 outside this loop
  for (VexlConstraint *c = f->clauses.first; c; c = c->next)
    {
      if (c->disabled)
        continue;
      a->num_clauses_in++;
      vexl_stack_reset (a->buffer);
      bool satisfied = false;
      for (uint32_t i = 0; i < c->num_lits && !satisfied; i++)
        {
          LitID lit = c->lits[i];
          VarID v = vexl_lit2varid (lit);
          int val = f->vars[v].assignment;
          if (val)
            {
              satisfied = (val > 0) == (lit > 0);
              continue;
            }
          signed char sign = lit > 0 ? 1 : -1;
          if (seen[v] == -sign)
            satisfied = true;
          else if (!seen[v])
            {
              seen[v] = sign;
              vexl_stack_push (mm, a->buffer, (int) lit);
            }
        }
      for (int *p = a->buffer.start; p < a->buffer.top; p++)
        seen[vexl_lit2varid (*p)] = 0;
      if (satisfied)
        continue;
      // Universal reduction against the innermost existential literal.
      uint32_t inner_e = 0;
      bool has_e = false;
      for (int *p = a->buffer.start; p < a->buffer.top; p++)
        {
          uint32_t l = lev[vexl_lit2varid (*p)];
          if (a->levels.start[l].type == VEXL_QTYPE_EXISTS && (!has_e || l > inner_e))
            inner_e = l, has_e = true;
        }
      if (!has_e)
        return false;
      int *keep = a->buffer.start;
      for (int *p = a->buffer.start; p < a->buffer.top; p++)
        if (lev[vexl_lit2varid (*p)] <= inner_e)
          *keep++ = *p;
        else if (a->cert)
          vexl_cert_abs_reduced (vexl, a, (uint32_t) vexl_stack_count (a->clauses), (LitID) *p, inner_e);
      a->buffer.top = keep;
      std::sort (a->buffer.start, a->buffer.top, [lev] (int x, int y) {
        return lev[vexl_lit2varid (x)] < lev[vexl_lit2varid (y)];
      });
      VexlAbsClause ac;
      ac.start = (uint32_t) vexl_stack_count (a->lits);
      ac.size = (uint32_t) vexl_stack_count (a->buffer);
      ac.min_level = lev[vexl_lit2varid (a->buffer.start[0])];
      ac.max_level = inner_e;
      ac.sat_level = NO_LEVEL;
      for (int *p = a->buffer.start; p < a->buffer.top; p++)
        {
          vexl_stack_push (mm, a->lits, (LitID) *p);
          a->var_occurs.start[vexl_lit2varid (*p)] = 1;
        }
      vexl_stack_push (mm, a->clauses, ac);
    }
  return true;
}

// Per level: the clauses with literals there, the clauses that matter there with their
// selectors, and the existential level's own clauses.
void
build_level_clauses (Vexl *vexl, VexlAbstraction *a)
{
  VexlMemMan *mm = vexl->mem;
  uint32_t *lev = a->var_level.start;
  uint32_t num_clauses = (uint32_t) vexl_stack_count (a->clauses);
  for (uint32_t ci = 0; ci < num_clauses; ci++)
    {
      VexlAbsClause *c = a->clauses.start + ci;
      const LitID *lits = a->lits.start;
      uint32_t pos = c->start, end = c->start + c->size;
      uint32_t next_seg = pos;
      for (uint32_t L = c->min_level; L <= c->max_level; L++)
        {
          VexlAbsLevel *l = a->levels.start + L;
          bool here = next_seg < end && lev[vexl_lit2varid (lits[next_seg])] == L;
          uint32_t seg_begin = next_seg;
          while (next_seg < end && lev[vexl_lit2varid (lits[next_seg])] == L)
            next_seg++;
          if (here)
            {
              VexlAbsOcc occ = { ci, seg_begin, next_seg };
              vexl_stack_push (mm, l->occs, occ);
            }
          bool outer = c->min_level < L;
          VexlAbsRel rel = { ci, 0, 0 };
          if (l->type == VEXL_QTYPE_EXISTS)
            {
              if (L == c->max_level)
                vexl_stack_push (mm, l->inner, ci);
              else if (here)
                rel.sel = new_var (mm, l, ci);
              if (here && outer)
                rel.outer = new_var (mm, l, ci);
            }
          else
            {
              if (L == c->max_level)
                continue; // cannot happen after reduction
              rel.sel = new_var (mm, l, ci);
            }
          vexl_stack_push (mm, l->rel, rel);
        }
      (void) pos;
    }
}

// Gives a clause to a level's solver (the buffer holds its literals).
void
add_buffer_clause (VexlAbsLevel *l, VexlAbstraction *a)
{
  for (int *p = a->buffer.start; p < a->buffer.top; p++)
    l->solver->add (*p);
  l->solver->add (0);
}

void
push_level_lits (Vexl *vexl, VexlAbstraction *a, const VexlAbsOcc *occ, bool negated)
{
  for (uint32_t i = occ->begin; i < occ->end; i++)
    {
      LitID lit = a->lits.start[i];
      int local = a->var_local.start[vexl_lit2varid (lit)];
      int x = lit > 0 ? local : -local;
      vexl_stack_push (vexl->mem, a->buffer, negated ? -x : x);
    }
}

// The occurrence of clause ci at level l, or null (binary search: occurrences are by clause).
const VexlAbsOcc *
find_occ (const VexlAbsLevel *l, uint32_t ci)
{
  const VexlAbsOcc *lo = l->occs.start, *hi = l->occs.top;
  while (lo < hi)
    {
      const VexlAbsOcc *mid = lo + (hi - lo) / 2;
      if (mid->clause < ci)
        lo = mid + 1;
      else
        hi = mid;
    }
  return lo < l->occs.top && lo->clause == ci ? lo : nullptr;
}

VexlAbsRel *
find_rel (VexlAbsLevel *l, uint32_t ci)
{
  VexlAbsRel *lo = l->rel.start, *hi = l->rel.top;
  while (lo < hi)
    {
      VexlAbsRel *mid = lo + (hi - lo) / 2;
      if (mid->clause < ci)
        lo = mid + 1;
      else
        hi = mid;
    }
  return lo < l->rel.top && lo->clause == ci ? lo : nullptr;
}

// A universal level L first tries a guess (each solve assumes def_act, run): values of L for
// which values of the existential level inside, fresh copies of its variables here, satisfy
// every clause over the two levels but one, and falsify that one (per such clause c a variable
// f_c: with def_act and not f_c, c holds over the copies; f_c falsifies it). Such values are
// often a win of L: the level inside checks them as any values of L. Only def_act binds these
// clauses, so the level's own answers and cores without it stand as before.
void
add_inner_guess (Vexl *vexl, VexlAbstraction *a, VexlAbsLevel *l, uint32_t L)
{
  if (L + 1 >= vexl_stack_count (a->levels))
    return;
  VexlMemMan *mm = vexl->mem;
  CaDiCaL::Solver *s = l->solver;
  const uint32_t *lev = a->var_level.start;
  const VexlAbsLevel *inner = a->levels.start + L + 1;
  int32_t *map = a->expand_map.start; // all 0 outside the expansions
  uint32_t first = (uint32_t) l->next_var;
  for (const VarID *p = inner->vars.start; p < inner->vars.top; p++)
    if (a->var_occurs.start[*p])
      map[*p] = new_var (mm, l, NO_LEVEL);
  VexlStack<int> &aim = a->buffer; // the f_c
  vexl_stack_reset (aim);
  l->def_act = new_var (mm, l, NO_LEVEL);
  uint32_t num_clauses = (uint32_t) vexl_stack_count (a->clauses);
  for (uint32_t ci = 0; ci < num_clauses; ci++)
    {
      const VexlAbsClause *c = a->clauses.start + ci;
      if (c->min_level < L || c->max_level != L + 1)
        continue;
      bool over_two = true;
      for (uint32_t i = c->start; i < c->start + c->size && over_two; i++)
        over_two = lev[vexl_lit2varid (a->lits.start[i])] <= L + 1;
      if (!over_two)
        continue;
      // A clause of a gate (vexl_gates.cpp) holds whatever the outer values: no aim.
      bool gate = !vexl_stack_empty (a->gate_clause) && a->gate_clause.start[ci];
      int32_t f = gate ? 0 : new_var (mm, l, NO_LEVEL);
      s->add (-l->def_act);
      if (f)
        s->add (f);
      for (uint32_t i = c->start; i < c->start + c->size; i++)
        {
          LitID lit = a->lits.start[i];
          VarID v = vexl_lit2varid (lit);
          int32_t local = lev[v] == L ? a->var_local.start[v] : map[v];
          s->add (lit > 0 ? local : -local);
        }
      s->add (0);
      if (!f)
        continue;
      for (uint32_t i = c->start; i < c->start + c->size; i++)
        {
          LitID lit = a->lits.start[i];
          VarID v = vexl_lit2varid (lit);
          int32_t local = lev[v] == L ? a->var_local.start[v] : map[v];
          s->add (-f);
          s->add (lit > 0 ? -local : local);
          s->add (0);
        }
      vexl_stack_push (mm, aim, (int) f);
      vexl_stack_push (mm, l->guess_aims, f);
      a->inner_guess_aims++;
    }
  s->add (-l->def_act);
  for (const int *p = aim.start; p < aim.top; p++)
    s->add (*p);
  s->add (0);
  vexl_stack_reset (aim);
  a->inner_guess_vars += (uint32_t) l->next_var - first;
  l->guess_budget = MAX_WRONG_GUESSES;
  if (!vexl->options.abs_no_aim_drop)
    l->guess_budget = std::max (l->guess_budget, (uint32_t) (vexl_stack_count (l->guess_aims) / 4));
  for (const VarID *p = inner->vars.start; p < inner->vars.top; p++)
    map[*p] = 0;
}

// Creates the solvers with their first clauses. An existential level gets, per clause that
// matters there, s_c -> (its literals here or o_c), and for its own clauses (literals here or
// o_c); a universal level gets u_c -> (none of its literals here true) and, unless a clause
// without literals up to here is open anyway, the clause of all u_c.
void
build_solvers (Vexl *vexl, VexlAbstraction *a, AbsTerminator *terminator)
{
  VexlMemMan *mm = vexl->mem;
  uint32_t num_levels = (uint32_t) vexl_stack_count (a->levels);
  // Clauses of gates (vexl_gates.cpp) are satisfied by the gates' values: a universal level
  // does not count them among the clauses it may leave open.
  const signed char *gate_clause = vexl_stack_empty (a->gate_clause) ? nullptr : a->gate_clause.start;
  uint32_t max_min_level = 0;
  for (const VexlAbsClause *c = a->clauses.start; c < a->clauses.top; c++)
    if (c->min_level > max_min_level && !(gate_clause && gate_clause[c - a->clauses.start]))
      max_min_level = c->min_level;
  for (uint32_t L = 0; L < num_levels; L++)
    {
      VexlAbsLevel *l = a->levels.start + L;
      l->solver = new CaDiCaL::Solver;
      l->solver->set ("quiet", 1);
      l->solver->connect_terminator (terminator);
      const VexlAbsOcc *occ = l->occs.start;
      if (l->type == VEXL_QTYPE_EXISTS)
        {
          // Own clauses and selector definitions, walked together with the occurrences.
          VexlAbsRel *r = l->rel.start;
          for (; occ < l->occs.top; occ++)
            {
              if (((occ - l->occs.start) & 1023) == 0)
                vexl_abstraction_sample_memory_due (vexl);
              uint32_t ci = occ->clause;
              while (r < l->rel.top && r->clause < ci)
                r++;
              vexl_stack_reset (a->buffer);
              push_level_lits (vexl, a, occ, false);
              VexlAbsClause *c = a->clauses.start + ci;
              if (c->max_level != L)
                vexl_stack_push (mm, a->buffer, -r->sel);
              if (c->min_level < L)
                vexl_stack_push (mm, a->buffer, r->outer);
              add_buffer_clause (l, a);
            }
          for (VexlAbsRel *q = l->rel.start; q < l->rel.top; q++)
            if (q->sel)
              l->solver->phase (q->sel);
        }
      else
        {
          for (; occ < l->occs.top; occ++)
            {
              if (((occ - l->occs.start) & 1023) == 0)
                vexl_abstraction_sample_memory_due (vexl);
              VexlAbsRel *r = find_rel (l, occ->clause);
              for (uint32_t i = occ->begin; i < occ->end; i++)
                {
                  LitID lit = a->lits.start[i];
                  int local = a->var_local.start[vexl_lit2varid (lit)];
                  l->solver->add (-r->sel);
                  l->solver->add (lit > 0 ? -local : local);
                  l->solver->add (0);
                }
            }
          if (vexl->options.abs_inner_guess)
            add_inner_guess (vexl, a, l, L);
          // A clause with nothing up to this level is open whatever this level does.
          if (L >= max_min_level)
            {
              vexl_stack_reset (a->buffer);
              for (VexlAbsRel *q = l->rel.start; q < l->rel.top; q++)
                if (!(gate_clause && gate_clause[q->clause]))
                  vexl_stack_push (mm, a->buffer, q->sel);
              add_buffer_clause (l, a);
            }
          for (VexlAbsRel *q = l->rel.start; q < l->rel.top; q++)
            l->solver->phase (q->sel);
        }
      if (l->next_var > 1)
        l->solver->reserve (l->next_var - 1);
    }
}

/* ------------------------------------------------------------------------------------------
 * The refinement loop.
 * ---------------------------------------------------------------------------------------- */

bool
sat_at_level (VexlAbstraction *a, const VexlAbsOcc *occ)
{
  for (uint32_t i = occ->begin; i < occ->end; i++)
    {
      LitID lit = a->lits.start[i];
      signed char v = a->value.start[vexl_lit2varid (lit)];
      if ((lit > 0 && v > 0) || (lit < 0 && v < 0))
        return true;
    }
  return false;
}

// The level's values from its solver's model, and the clauses they satisfy.
void
take_model (VexlAbstraction *a, VexlAbsLevel *l, uint32_t L)
{
  for (VarID *p = l->vars.start; p < l->vars.top; p++)
    if (a->var_occurs.start[*p])
      a->value.start[*p] = l->solver->val (a->var_local.start[*p]) > 0 ? 1 : -1;
  for (const VexlAbsOcc *occ = l->occs.start; occ < l->occs.top; occ++)
    {
      VexlAbsClause *c = a->clauses.start + occ->clause;
      if (c->sat_level < L)
        continue;
      c->sat_level = sat_at_level (a, occ) ? L : NO_LEVEL;
    }
}

// Assumptions of a level: which of its clauses the outer levels satisfy.
void
assume_outer (Vexl *vexl, VexlAbstraction *a, VexlAbsLevel *l, uint32_t L)
{
  vexl_stack_reset (a->buffer);
  const VexlAbsClause *clauses = a->clauses.start;
  if (l->type == VEXL_QTYPE_EXISTS)
    {
      for (const VexlAbsRel *r = l->rel.start; r < l->rel.top; r++)
        if (r->outer)
          vexl_stack_push (vexl->mem, a->buffer,
                           clauses[r->clause].sat_level < L ? r->outer : -r->outer);
    }
  else
    for (const VexlAbsRel *r = l->rel.start; r < l->rel.top; r++)
      if (clauses[r->clause].sat_level < L)
        vexl_stack_push (vexl->mem, a->buffer, -r->sel);
  for (int *p = a->buffer.start; p < a->buffer.top; p++)
    l->solver->assume (*p);
}

// After a failed solve: the clauses of the failed assumptions (outer-satisfied ones for a
// universal level, open ones for an existential level), trimmed by solving again with them.
void
collect_core (Vexl *vexl, VexlAbstraction *a, VexlAbsLevel *l)
{
  vexl_stack_reset (a->just);
  for (int *p = a->buffer.start; p < a->buffer.top; p++)
    if (*p < 0 && l->solver->failed (*p))
      vexl_stack_push (vexl->mem, a->just, l->var_clause.start[-*p]);
  // Trimming: the core's assumptions alone fail again, often with fewer of them failed.
  for (uint32_t round = 0; round < 2 && !vexl->options.abs_no_trim; round++)
    {
      size_t before = vexl_stack_count (a->just);
      if (before < 2 || a->stop)
        break;
      vexl_stack_reset (a->buffer);
      for (const uint32_t *q = a->just.start; q < a->just.top; q++)
        {
          VexlAbsRel *r = find_rel (l, *q);
          vexl_stack_push (vexl->mem, a->buffer,
                           -(l->type == VEXL_QTYPE_EXISTS ? r->outer : r->sel));
        }
      for (int *p = a->buffer.start; p < a->buffer.top; p++)
        l->solver->assume (*p);
      a->trim_solves++;
      if (l->solver->solve () != 20)
        break; // stopped (a core's assumptions cannot be satisfied)
      vexl_stack_reset (a->just);
      for (int *p = a->buffer.start; p < a->buffer.top; p++)
        if (l->solver->failed (*p))
          vexl_stack_push (vexl->mem, a->just, l->var_clause.start[-*p]);
      if (vexl_stack_count (a->just) == before)
        break;
    }
}

// The innermost existential level has values: of the clauses that outer levels satisfy, find
// few that it needs (they go outward and make the universal level's refinement). Starting
// from none, each failed solve adds the outer-satisfied clauses of its core; a model found
// needs only those. Without a model within the rounds, the first model's needs stand.
void
shrink_outer_needs (Vexl *vexl, VexlAbstraction *a, VexlAbsLevel *l, uint32_t L)
{
  const uint32_t MAX_ROUNDS = 4;
  uint32_t *mark = a->clause_mark.start;
  const VexlAbsClause *clauses = a->clauses.start;
  // Nothing to do when the model needs no outer level already.
  bool needs = false;
  for (const uint32_t *q = l->inner.start; q < l->inner.top && !needs; q++)
    needs = clauses[*q].min_level < L && !sat_at_level (a, find_occ (l, *q));
  if (!needs)
    return;
  vexl_stack_reset (a->just_spare); // the clauses marked so far
  for (uint32_t round = 0; round < MAX_ROUNDS && !a->stop; round++)
    {
      vexl_stack_reset (a->buffer);
      for (const VexlAbsRel *r = l->rel.start; r < l->rel.top; r++)
        if (r->outer)
          vexl_stack_push (vexl->mem, a->buffer,
                           clauses[r->clause].sat_level < L && mark[r->clause] ? r->outer
                                                                             : -r->outer);
      for (int *p = a->buffer.start; p < a->buffer.top; p++)
        l->solver->assume (*p);
      int res = l->solver->solve ();
      a->shrink_solves++;
      if (res == 10)
        {
          take_model (a, l, L);
          break;
        }
      if (res != 20)
        break;
      bool grown = false;
      for (int *p = a->buffer.start; p < a->buffer.top; p++)
        if (*p < 0 && l->solver->failed (*p))
          {
            uint32_t ci = l->var_clause.start[-*p];
            if (clauses[ci].sat_level < L && !mark[ci])
              {
                mark[ci] = 1;
                vexl_stack_push (vexl->mem, a->just_spare, ci);
                grown = true;
              }
          }
      if (!grown)
        break;
    }
  for (uint32_t *q = a->just_spare.start; q < a->just_spare.top; q++)
    mark[*q] = 0;
}

// A level whose player has won (with the justification in a->just, relative to the values of
// levels up to p) passes the result outward: relative to the levels before p.
void
pass_through (Vexl *vexl, VexlAbstraction *a, uint32_t p)
{
  VexlAbsLevel *l = a->levels.start + p;
  VexlMemMan *mm = vexl->mem;
  vexl_stack_reset (a->just_spare);
  const VexlAbsClause *clauses = a->clauses.start;
  if (l->type == VEXL_QTYPE_EXISTS)
    {
      // What this level satisfies it satisfies for any outer values; the rest, its own
      // clauses included, the outer levels must satisfy.
      for (int pass = 0; pass < 2; pass++)
        {
          const uint32_t *from = pass ? l->inner.start : a->just.start;
          const uint32_t *to = pass ? l->inner.top : a->just.top;
          for (const uint32_t *q = from; q < to; q++)
            {
              const VexlAbsClause *c = clauses + *q;
              if (c->min_level == p)
                continue; // only literals here and inside: satisfied here
              const VexlAbsOcc *occ = find_occ (l, *q);
              if (occ && sat_at_level (a, occ))
                continue;
              vexl_stack_push (mm, a->just_spare, *q);
            }
        }
    }
  else
    for (const uint32_t *q = a->just.start; q < a->just.top; q++)
      if (clauses[*q].min_level < p)
        vexl_stack_push (mm, a->just_spare, *q);
  VexlStack<uint32_t> tmp = a->just;
  a->just = a->just_spare;
  a->just_spare = tmp;
  l->conflicts_won++;
  a->justification_lits += vexl_stack_count (a->just);
}

// Level q learns from its opponent's win below (justification in a->just): an existential
// level that one of the clauses must be satisfied up to q, a universal level that one of them
// must stay open.
void
refine (Vexl *vexl, VexlAbstraction *a, uint32_t q)
{
  VexlAbsLevel *l = a->levels.start + q;
  VexlMemMan *mm = vexl->mem;
  vexl_stack_reset (a->buffer);
  const VexlAbsClause *clauses = a->clauses.start;
  for (const uint32_t *p = a->just.start; p < a->just.top; p++)
    {
      if (clauses[*p].min_level > q)
        continue; // nothing up to q can satisfy it
      VexlAbsRel *r = find_rel (l, *p);
      if (!r)
        continue;
      if (!r->sel)
        {
          // A clause without literals here: its selector is its outer assumption.
          r->sel = r->outer = new_var (mm, l, *p);
          l->solver->reserve (r->sel);
        }
      vexl_stack_push (mm, a->buffer, r->sel);
    }
  add_buffer_clause (l, a);
  // A level inside answered the guess of this universal level (add_inner_guess): the clause
  // it aimed at is given up (it is satisfied here whatever the guess made of the copies), and
  // after its budget of answers the level stops guessing.
  if (l->def_act && l->guess_aim && !vexl->options.abs_no_aim_drop)
    {
      l->solver->add (-l->guess_aim);
      l->solver->add (0);
    }
  l->guess_aim = 0;
  if (l->def_act && ++l->def_wrong >= l->guess_budget)
    {
      l->solver->add (-l->def_act);
      l->solver->add (0);
      l->def_act = 0;
    }
  l->refinements++;
  l->refinement_lits += vexl_stack_count (a->buffer);
  a->refinements++;
}

// Expansion of the universal values of level q + 1 into existential level q: the clauses whose
// innermost literal is at level q + 2, with those values put in, over fresh copies of the
// variables of level q + 2 (outer levels through the clauses' o_c). Level q then must leave
// level q + 2 an answer to these universal values that satisfies all of them, not only one
// clause of the core. Any winning values of level q have such an answer: the clauses cannot
// be satisfied further inside. Held to a budget of literals per level, and left out once the
// engine holds half of "--max-space".
void
expand (Vexl *vexl, VexlAbstraction *a, uint32_t q)
{
  const uint64_t BUDGET = 4000000;
  VexlAbsLevel *l = a->levels.start + q;
  VexlAbsLevel *inner = a->levels.start + q + 2;
  if (l->expansion_lits > BUDGET)
    return;
  VexlMemMan *mm = vexl->mem;
  if (mm->limit_mb && ((mm->cur_allocated + mm->external_allocated) >> 19) > mm->limit_mb)
    return;
  const uint32_t *lev = a->var_level.start;
  int32_t *map = a->expand_map.start;
  for (VarID *p = inner->vars.start; p < inner->vars.top; p++)
    map[*p] = 0;
  for (const uint32_t *q_ci = inner->inner.start; q_ci < inner->inner.top; q_ci++)
    {
      if (((q_ci - inner->inner.start) & 1023) == 0)
        vexl_abstraction_sample_memory_due (vexl);
      const VexlAbsClause *c = a->clauses.start + *q_ci;
      vexl_stack_reset (a->buffer);
      bool satisfied = false, outer = false;
      for (uint32_t i = c->start; i < c->start + c->size && !satisfied; i++)
        {
          LitID lit = a->lits.start[i];
          VarID v = vexl_lit2varid (lit);
          uint32_t L = lev[v];
          if (L < q)
            outer = true;
          else if (L == q + 1)
            satisfied = (lit > 0) == (a->value.start[v] > 0);
          else
            {
              int32_t local;
              if (L == q)
                local = a->var_local.start[v];
              else
                {
                  if (!map[v])
                    map[v] = new_var (mm, l, NO_LEVEL);
                  local = map[v];
                }
              vexl_stack_push (mm, a->buffer, lit > 0 ? local : -local);
            }
        }
      if (satisfied)
        continue;
      if (outer)
        {
          VexlAbsRel *r = find_rel (l, *q_ci);
          if (!r->outer)
            {
              // Only a clause without literals here lacks it: its selector is its outer flag.
              r->sel = r->outer = new_var (mm, l, *q_ci);
              l->solver->reserve (r->sel);
            }
          vexl_stack_push (mm, a->buffer, r->outer);
        }
      add_buffer_clause (l, a);
      l->expansion_lits += vexl_stack_count (a->buffer);
    }
  l->expansions++;
  if (a->cert)
    vexl_cert_abs_expanded (a);
}

// Puts the outermost level's values where vexl_get_value and the QDIMACS output read them:
// on the trail above level 0, so that vexl_reset and the next solve take them back.
void
show_values (Vexl *vexl, VexlAbstraction *a)
{
  VexlFormula *f = &vexl->formula;
  if (vexl_stack_empty (a->levels))
    return;
  VexlAbsLevel *l = a->levels.start;
  for (VarID *p = l->vars.start; p < l->vars.top; p++)
    {
      VexlVar *var = f->vars + *p;
      signed char v = a->value.start[*p];
      // A variable in no clause (one that preprocessing took out) gets its value, if any,
      // from the reconstruction.
      if (!v)
        continue;
      // A variable moved here by its definition is no part of the outermost block.
      if (!vexl_stack_empty (a->moved) && a->moved.start[*p])
        continue;
      var->assignment = v > 0 ? VEXL_ASSIGNMENT_TRUE : VEXL_ASSIGNMENT_FALSE;
      var->decision_level = 1;
      var->mode = VEXL_VARMODE_UNIT;
      var->trail_pos = (int32_t) vexl_stack_count (vexl->trail);
      vexl_stack_push (vexl->mem, vexl->trail, *p);
    }
  vexl->cur_decision_level = 1;
  vexl->bcp_ptr = (uint32_t) vexl_stack_count (vexl->trail);
}

VexlResult
result_of (VexlQuantifierType winner)
{
  return winner == VEXL_QTYPE_EXISTS ? VEXL_RESULT_SAT : VEXL_RESULT_UNSAT;
}

VexlResult
run (Vexl *vexl, VexlAbstraction *a)
{
  uint32_t num_levels = (uint32_t) vexl_stack_count (a->levels);
  if (num_levels == 0)
    return VEXL_RESULT_SAT;
  uint32_t L = 0;
  for (;;)
    {
      if (a->stop || (vexl->terminate && vexl_terminate_requested (vexl)))
        return VEXL_RESULT_UNKNOWN;
      VexlAbsLevel *l = a->levels.start + L;
      a->current_level = L;
      assume_outer (vexl, a, l, L);
      int res;
      bool guessed = false; // the values come from the guess
      if (l->def_act)
        {
          // First the values that falsify a clause through the defined variables. Failing
          // on the activation literal alone, it never succeeds again: given up.
          // A guess that needs more than a few conflicts is given up too: its copies make a
          // search over two levels' clauses, which can cost far more than the level's own.
          l->solver->assume (l->def_act);
          l->solver->limit ("conflicts", MAX_GUESS_CONFLICTS);
          res = l->solver->solve ();
          a->inner_guess_solves++;
          guessed = res == 10;
          bool limited = res == 0 && !a->stop;
          if ((res == 20 && l->solver->failed (l->def_act)) || limited)
            {
              bool outer = false;
              for (const int *p = a->buffer.start; p < a->buffer.top && !outer && !limited; p++)
                outer = l->solver->failed (*p);
              if (limited || !outer || ++l->def_wrong >= l->guess_budget)
                {
                  l->solver->add (-l->def_act);
                  l->solver->add (0);
                  l->def_act = 0;
                }
              for (const int *p = a->buffer.start; p < a->buffer.top; p++)
                l->solver->assume (*p);
              res = l->solver->solve ();
            }
        }
      else
        res = l->solver->solve ();
      l->iterations++;
      a->iterations++;
      vexl_abstraction_sample_memory_due (vexl);
      if (vexl->options.progress)
        vexl_abstraction_progress (vexl);
      if (res != 10 && res != 20)
        return VEXL_RESULT_UNKNOWN;
      VexlQuantifierType winner;
      uint32_t p; // the level the result passes through
      if (res == 10)
        {
          // The aim of a guess: the first clause its copies falsify.
          l->guess_aim = 0;
          if (guessed)
            for (const int32_t *f = l->guess_aims.start; f < l->guess_aims.top && !l->guess_aim; f++)
              if (l->solver->val (*f) > 0)
                l->guess_aim = *f;
          take_model (a, l, L);
          if (L + 1 < num_levels)
            {
              L++;
              continue;
            }
          // The innermost level has values: its player wins.
          if (l->type == VEXL_QTYPE_EXISTS && vexl->options.abs_no_shrink == 0)
            shrink_outer_needs (vexl, a, l, L);
          winner = l->type;
          vexl_stack_reset (a->just);
          p = L;
        }
      else
        {
          winner = opponent (l->type);
          collect_core (vexl, a, l);
          if (a->cert)
            vexl_cert_abs_core (vexl, a, L);
          a->justification_lits += vexl_stack_count (a->just);
          if (L == 0)
            {
              return result_of (winner);
            }
          p = L - 1;
        }
      pass_through (vexl, a, p);
      if (a->cert)
        vexl_cert_abs_win (vexl, a, p);
      if (p == 0)
        {
          show_values (vexl, a);
          return result_of (winner);
        }
      refine (vexl, a, p - 1);
      // Level p is universal when its player won; expansion needs the level inside it. Above
      // a level that is not the innermost, a level takes a bounded number of copies: there
      // the clauses ending two levels inward are often few and say little, and every copy
      // stays in the solver.
      if (winner == VEXL_QTYPE_FORALL && p + 1 < num_levels && !vexl->options.abs_no_expand
          && (p + 2 == num_levels
              || (!vexl->options.abs_no_expand_all
                  && a->levels.start[p - 1].expansions < MAX_INNER_EXPANSIONS)))
        expand (vexl, a, p - 1);
      L = p - 1;
    }
}

// Undoes values above level 0 left on the trail by an earlier solve (this engine's shown
// values, or the search's last assignment when no vexl_reset came between).
void
unwind_trail (Vexl *vexl)
{
  VexlStack<VarID> &trail = vexl->trail;
  while (trail.top > trail.start && vexl->formula.vars[trail.top[-1]].decision_level > 0)
    {
      backtrack_undo_assignment (vexl, trail.top[-1], false);
      trail.top--;
    }
  vexl->cur_decision_level = 0;
  vexl->bcp_ptr = (uint32_t) vexl_stack_count (trail);
  if (vexl->dm_notified_ptr > vexl->bcp_ptr)
    vexl->dm_notified_ptr = vexl->bcp_ptr;
}

// The formula is false because its universals falsify a clause of universal literals only:
// the outermost level's values falsify its literals there (the others are left open).
void
show_falsifying_values (Vexl *vexl, VexlAbstraction *a)
{
  const int *lits = a->buffer.start;
  uint32_t size = (uint32_t) vexl_stack_count (a->buffer);
  if (vexl_stack_empty (a->levels) || a->levels.start[0].type != VEXL_QTYPE_FORALL)
    return;
  for (uint32_t i = 0; i < size; i++)
    {
      VarID v = vexl_lit2varid (lits[i]);
      if (a->var_level.start[v] == 0)
        a->value.start[v] = lits[i] < 0 ? 1 : -1;
    }
  show_values (vexl, a);
}

} // namespace

VexlAbsLevel *
vexl_abstraction_level_of_type (VexlMemMan *mm, VexlStack<VexlAbsLevel> &levels,
                                VexlQuantifierType type)
{
  size_t n = vexl_stack_count (levels);
  if (n == 0 || levels.start[n - 1].type != type)
    {
      VexlAbsLevel level;
      std::memset (&level, 0, sizeof level);
      level.type = type;
      level.next_var = 1;
      vexl_stack_push (mm, levels, level);
      n++;
    }
  return levels.start + n - 1;
}

VexlResult
vexl_abstraction_sat (Vexl *vexl)
{
  VEXL_ABORT_LIB_IF (!vexl_stack_empty (vexl->inc.frames)
                         || !vexl_stack_empty (vexl->inc.assumptions),
                     "vexl_sat",
                     "frames and assumptions cannot be combined with '--engine=abstraction'!");
  unwind_trail (vexl);
  vexl_abstraction_release (vexl);
  VexlAbstraction *a = (VexlAbstraction *) vexl_malloc (vexl->mem, sizeof (VexlAbstraction));
  vexl->abstraction = a;
  if (vexl->options.cert)
    a->cert = vexl_cert_abs_create (vexl->mem);
  a->start_time = vexl_abstraction_now ();
  a->running = true;
  vexl_abstraction_sample_memory (vexl); // the baseline

  vexl_preprocess (vexl);
  build_levels (vexl, a);
  VexlResult result;
  if (!build_clauses (vexl, a))
    {
      if (a->cert)
        vexl_cert_abs_false_clause (vexl, a);
      if (vexl->options.verbosity >= 1)
        std::fputs ("abstraction: a clause of universal literals only: the formula is false\n",
                    stderr);
      show_falsifying_values (vexl, a);
      result = VEXL_RESULT_UNSAT;
    }
  else
    {
      if (a->cert)
        vexl_cert_abs_levels (vexl, a);
      vexl_gates_apply (vexl, a);
      build_level_clauses (vexl, a);
      stack_fill (vexl->mem, a->clause_mark, vexl_stack_count (a->clauses), (uint32_t) 0);
      stack_fill (vexl->mem, a->expand_map, vexl->formula.size_vars, (int32_t) 0);
      AbsTerminator terminator;
      terminator.vexl = vexl;
      terminator.count = 0;
      build_solvers (vexl, a, &terminator);
      vexl_abstraction_sample_memory (vexl);
      if (vexl->options.verbosity >= 1)
        std::fprintf (stderr, "abstraction: %u levels, %u variables, %u clauses\n",
                      (unsigned) vexl_stack_count (a->levels), a->num_vars,
                      (unsigned) vexl_stack_count (a->clauses));
      if (vexl->options.verbosity >= 1 && a->inner_guess_aims)
        std::fprintf (stderr,
                      "abstraction: universal levels guess first with %u copied variables and "
                      "%u clauses\n",
                      a->inner_guess_vars, a->inner_guess_aims);
      result = run (vexl, a);
      vexl_abstraction_sample_memory (vexl);
      delete_solvers (a);
    }
  a->solve_time = vexl_abstraction_now () - a->start_time;
  a->running = false;
  if (vexl->options.verbosity >= 1)
    std::fprintf (stderr, "abstraction: %s after %llu iterations, %llu refinements, %.2f s\n",
                  result == VEXL_RESULT_SAT ? "SAT" : result == VEXL_RESULT_UNSAT ? "UNSAT" : "UNKNOWN",
                  (unsigned long long) a->iterations, (unsigned long long) a->refinements,
                  a->solve_time);
  // The solvers are gone: their memory no longer counts against the limit.
  vexl->mem->external_allocated = 0;
  return result;
}

void
vexl_abstraction_release (Vexl *vexl)
{
  VexlAbstraction *a = vexl->abstraction;
  if (!a)
    return;
  release_state (vexl, a);
  vexl_free (vexl->mem, a, sizeof (VexlAbstraction));
  vexl->abstraction = nullptr;
  vexl->mem->external_allocated = 0;
}
